/*
 * Runs measured programs in an 80x25 pseudo-terminal and times their output. The constructor
 * spawns the program in a new session with the terminal as its standard input, output and error.
 * ReadFor is the one place that reads the master side: it appends to output_, stamps lastByte_ and
 * sets ended_ when the read reports the end. Write drains waiting output before sending keys, so
 * Await, Key, KeyToEnd, BytesWithin and CountBursts count only what follows; Stop, also run by the
 * destructor, ends and reaps the child. RunTimed instead runs a program with its output going to a
 * file and times it to its exit.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace bench {
namespace {

// What every measured program sees: the terminal type and locale fixed unless `changes` says
// otherwise, no Escape delay or window size from outside, and no history file for the pager.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& changes) {
  // Defaults come first so that entries in `changes` can replace them.
  std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LESSHISTFILE=-"};
  // Only these variables pass through from this process's own environment.
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr) environment.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& change : changes) {
    // The name keeps its '=': "TERM=vt100" gives "TERM=", which matches the TERM entry but not one
    // named TERMINFO.
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(name, 0) == 0; });
    environment.push_back(change);
  }
  return environment;
}

// The pointers point into `texts` and stay valid only while it lives unchanged; the list ends with
// a null, as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program with the file actions, in a new session when asked. The program's addresses
// are not randomised, so that its resident memory, which depends on where the shared libraries
// land, repeats from run to run. The child shares the caller's memory until it runs the program
// (posix_spawn), so the start costs the same however large the caller is.
pid_t Spawn(std::vector<std::string> argv, posix_spawn_file_actions_t& actions, bool newSession,
            const std::vector<std::string>& changes = {}) {
  // The flag is set on this process, so the child inherits it, and it stays set here afterwards.
  personality(static_cast<unsigned long>(personality(0xffffffff)) | ADDR_NO_RANDOMIZE);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (newSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> environment = ProgramEnvironment(changes);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = Pointers(environment);
  pid_t pid = -1;
  // posix_spawnp looks args[0] up on the PATH; any failure is reported as pid -1.
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Clamped at 0, because poll treats a negative timeout as a wait with no end.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

PtySession::PtySession(const std::vector<std::string>& argv, const std::string& dir,
                       const std::vector<std::string>& environment) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  // lastByte_ starts at the start, so a time taken before any output measures from the start.
  start_ = Clock::now();
  lastByte_ = start_;
  int terminal = -1;
  // Without a terminal the session counts as ended, and every read returns nothing.
  if (openpty(&master_, &terminal, nullptr, nullptr, &size) != 0) {
    ended_ = true;
    return;
  }
  // Neither end of the terminal is inherited by the child, which opens the terminal again by name.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  // In its new session the program opens the terminal by name, which makes it its controlling
  // terminal, as a login would.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, ptsname(master_), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  pid_ = Spawn(argv, actions, true, environment);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's copy of the terminal side lets a read on the master report the end once
  // the child has closed its own.
  close(terminal);
  if (pid_ < 0) ended_ = true;
}

PtySession::~PtySession() { Stop(); }

void PtySession::Stop() {
  if (pid_ > 0) {
    // The program gets up to 2 s to exit after SIGTERM before SIGKILL; the short reads drain its
    // output meanwhile, so writes to a full terminal do not hold it up.
    if (!ended_) kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      ReadFor(10);
    }
    pid_ = -1;
  }
  if (master_ >= 0) close(master_);
  master_ = -1;
}

// Returns the bytes of one read, up to 64 KiB, or 0 on timeout, interruption or end; only the end
// sets ended_.
std::size_t PtySession::ReadFor(int timeoutMs) {
  if (ended_ || master_ < 0) return 0;
  pollfd watched{master_, POLLIN, 0};
  int ready = poll(&watched, 1, timeoutMs);
  if (ready < 0 && errno == EINTR) return 0;
  if (ready <= 0) return 0;
  std::array<char, 65536> buffer;
  const ssize_t got = read(master_, buffer.data(), buffer.size());
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return 0;
    ended_ = true;  // EIO: the program has closed its side of the terminal
    lastByte_ = Clock::now();
    return 0;
  }
  lastByte_ = Clock::now();
  output_.append(buffer.data(), static_cast<std::size_t>(got));
  return static_cast<std::size_t>(got);
}

Clock::time_point PtySession::Write(const std::string& bytes) {
  // Output already waiting is read with a zero timeout, so the bytes and time that follow belong
  // to these keys alone.
  while (ReadFor(0) > 0) {
  }
  const auto start = Clock::now();
  std::size_t done = 0;
  while (done < bytes.size() && master_ >= 0) {
    const ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  return start;
}

std::string OwnFolder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

std::size_t BytesBeforeUtf8Question(const std::string& output) {
  // ESC [6n asks for the cursor position. The question is taken to start at the cursor move (ESC [
  // ... H) last found at or before that request: for "frame\x1b[1;1H\x1b[6n" the result is 5, the
  // length of "frame". When any part is missing, all the output counts as the frame.
  const std::size_t asked = output.find("\x1b[6n");
  if (asked == std::string::npos) return output.size();
  const std::size_t moved = output.rfind("H\x1b[", asked);
  if (moved == std::string::npos) return output.size();
  const std::size_t start = output.rfind("\x1b[", moved);
  return start == std::string::npos ? output.size() : start;
}

// The deadline counts from `from`, not from the call. It waits for the first byte; then the
// response lasts until QuietMs passes with nothing new, and its time runs to the last byte.
// Nothing before the deadline gives -1 ms.
Response PtySession::Await(Clock::time_point from, int timeoutMs) {
  const auto deadline = from + std::chrono::milliseconds(timeoutMs);
  std::size_t bytes = 0;
  while (bytes == 0 && !ended_) {
    const int left = RemainingMs(deadline);
    if (left == 0) return {-1, 0, ended_};
    bytes += ReadFor(left);
  }
  // got starts at 1 only so that the loop runs at least once.
  for (std::size_t got = 1; got > 0 && !ended_;) {
    got = ReadFor(QuietMs);
    bytes += got;
  }
  return {MsBetween(from, lastByte_), bytes, ended_};
}

Response PtySession::Key(const std::string& bytes, int timeoutMs) {
  return Await(Write(bytes), timeoutMs);
}

// Counts everything that comes within a fixed window after the keys, however long the output
// pauses.
std::size_t PtySession::BytesWithin(const std::string& bytes, int windowMs) {
  const auto deadline = Write(bytes) + std::chrono::milliseconds(windowMs);
  std::size_t got = 0;
  for (int left = windowMs; left > 0 && !ended_; left = RemainingMs(deadline)) got += ReadFor(left);
  return got;
}

// Waits for the program to end; the time runs to the moment the end was seen, or is -1 when the
// program still runs at the deadline.
Response PtySession::KeyToEnd(const std::string& bytes, int timeoutMs) {
  const auto from = Write(bytes);
  const auto deadline = from + std::chrono::milliseconds(timeoutMs);
  std::size_t got = 0;
  for (int left = timeoutMs; left > 0 && !ended_; left = RemainingMs(deadline)) {
    got += ReadFor(left);
  }
  if (!ended_) return {-1, got, false};
  return {MsBetween(from, lastByte_), got, true};
}

// A read that comes gapMs or more after the previous byte starts a new burst. With a gap of 60 and
// the last earlier byte at 0, reads at 10, 20, 200 and 210 ms make one burst, at 200.
int PtySession::CountBursts(int ms, int gapMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  int bursts = 0;
  Clock::time_point previous = lastByte_;
  for (int left = ms; left > 0 && !ended_; left = RemainingMs(deadline)) {
    if (ReadFor(left) == 0) continue;
    if (MsBetween(previous, lastByte_) >= gapMs) ++bursts;
    previous = lastByte_;
  }
  return bursts;
}

// VmHWM is the peak resident memory in kB; -1 when the status file or that line cannot be read.
long PtySession::PeakMemoryKb() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The first field of schedstat is the time spent on the processor, in nanoseconds; -1 when it
// cannot be read.
long long PtySession::CpuNs() const {
  std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
  long long onCpu = -1;
  if (schedstat >> onCpu) return onCpu;
  return -1;
}

double RunTimed(const std::vector<std::string>& argv, const std::string& dir,
                const std::string& outputFile) {
  // An empty name sends the output to /dev/null; only standard output is redirected.
  const std::string target = outputFile.empty() ? "/dev/null" : outputFile;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv, actions, false);
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) return -1;
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const auto end = Clock::now();
  // grep exits 1 when it selected no line; only worse counts as a failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return MsBetween(start, end);
}

// An executable file of that name in any non-empty PATH entry counts; "/usr/bin:/bin" is searched
// when PATH is unset.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace bench
