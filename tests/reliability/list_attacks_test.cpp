// Another user against root's changes of the list: the built vandlist program and vandlock on the
// headless console, run by root, while the user nobody works in the same folders at full speed
// in processes of its own: a VANDLOCK.TMP of its own that it empties, overwrites or reads, links
// swapped in and out under the list's name, locks taken by a user who may only read, a list with
// an access control list and extended attributes, a list with a second name in another folder.
// Each case counts what went wrong (names lost, lines injected, names read by nobody, files
// outside the folder created or changed, waits, split lists, wrong exit statuses) and prints a
// "[races]" tally line.
//
// Rounds: ZIB_RACE_ROUNDS (short lists and the link swaps, 5 by default) and ZIB_RACE_BIG_ROUNDS
// (lists of 100,000 names, 1 by default); `make races` runs the full counts. The cases on a
// VANDLOCK.TMP of nobody's, the access control list and the second name run on the temporary
// folder's file system and on tmpfs, ext4 and xfs mounted for the test (loop images; a fifth of
// the rounds there), each skipped with a message where it cannot be mounted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "child_process.h"
#include "race_lists.h"
#include "scratch_dir.h"
#include "vandlock_in_child.h"

using namespace zib;

namespace {

using reliability::CountFromEnvironment;
using reliability::NameAt;

namespace fs = std::filesystem;
using reliability::RunVandlockInChild;
using reliability::VandlockRun;
using testing_support::BecomeNobody;
using testing_support::NobodyId;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

constexpr int BigList = 100000;

int Rounds(int names = 10) {
  return names < BigList ? CountFromEnvironment("ZIB_RACE_ROUNDS", 5) : CountFromEnvironment("ZIB_RACE_BIG_ROUNDS", 1);
}

const std::string VandlistProgram = VANDLIST_PATH;

std::string ListOf(const std::vector<std::string>& names) {
  std::string list;
  list.reserve(names.size() * 12);
  for (const std::string& name : names) list += name + "\r\n";
  return list;
}

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) names.push_back(NameAt(i));
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

bool CanBecomeNobody() {
  if (::geteuid() != 0) return false;
  return testing_support::RunInChild([](std::string&) { return BecomeNobody() ? 0 : 1; }, 20).status == 0;
}

// --- Processes -----------------------------------------------------------------------------------

struct Ran {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  bool hung = false;
  std::string out;
  std::string err;
};

// A program started in a process group of its own (so that a job and its children can be stopped
// and killed together), in a folder, as root or as nobody, with its output on pipes.
class Process {
 public:
  Process(const std::vector<std::string>& command, const std::string& folder, bool asNobody) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      if (::chdir(folder.c_str()) != 0) ::_exit(120);
      if (asNobody && !BecomeNobody()) ::_exit(121);
      std::vector<std::string> args = command;
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid_ > 0 && !reaped_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  pid_t Pid() const { return pid_; }
  void SignalGroup(int sig) const {
    if (pid_ > 0) ::kill(-pid_, sig);
  }

  // Waits up to `seconds` for `text` on standard output.
  bool WaitForOutput(const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ran_.out.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || Exited()) return false;
      Drain(out_, &ran_.out, 20);
    }
    return true;
  }

  // Waits up to `seconds` for the end; a program still running then is killed and counts as hung.
  Ran Finish(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::microseconds(static_cast<long>(seconds * 1e6));
    int status = 0;
    if (pid_ <= 0) return ran_;
    while (true) {
      const pid_t got = ::waitpid(pid_, &status, WNOHANG);
      if (got == pid_) break;
      Drain(out_, &ran_.out, 2);
      Drain(err_, &ran_.err, 2);
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        ran_.hung = true;
        break;
      }
    }
    reaped_ = true;
    Drain(out_, &ran_.out, 0);
    Drain(err_, &ran_.err, 0);
    ran_.status = !ran_.hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran_;
  }

 private:
  bool Exited() {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
  }
  static void Drain(int fd, std::string* text, int ms) {
    pollfd p{fd, POLLIN, 0};
    char block[4096];
    while (fd >= 0 && ::poll(&p, 1, ms) == 1) {
      const ssize_t got = ::read(fd, block, sizeof block);
      if (got <= 0) return;
      text->append(block, static_cast<std::size_t>(got));
      ms = 0;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  Ran ran_;
};

Ran RunCommand(const std::vector<std::string>& command, double seconds = 120, const std::string& folder = "/") {
  Process process(command, folder, false);
  return process.Finish(seconds);
}

// vandlock on the headless console as root, in `folder`.
VandlockRun VandlockIn(const std::string& folder, const std::string& keys, int seconds = 120) {
  return RunVandlockInChild([folder] { return ::chdir(folder.c_str()) == 0 && ::geteuid() == 0; },
                            keys, seconds);
}

// The last screen vandlock waited for a key on.
std::string LastScreen(const std::string& shown) {
  std::size_t start = shown.size();
  for (int rows = 0; rows < 26 && start > 0; ++rows) {
    start = shown.rfind('\n', start - 1);
    if (start == std::string::npos) return shown;
  }
  return shown.substr(start);
}

// What nobody's loop shares with the test: a flag to stop, and what it did and saw.
struct LoopState {
  std::atomic<int> stop{0};
  std::atomic<int> ready{0};  // 1 once set up, -1 when the set-up failed
  std::atomic<long> steps{0};
  std::atomic<long> failures{0};
  std::atomic<long> seen{0};  // names of the list the loop read
};

// Work done as nobody in a process of its own: `setUp` once, then `step` again and again, flat
// out, until Stop (or two minutes at most).
class NobodyLoop {
 public:
  NobodyLoop(const std::function<bool()>& setUp, const std::function<void(LoopState&)>& step) {
    void* shared = ::mmap(nullptr, sizeof(LoopState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    state_ = new (shared) LoopState();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!BecomeNobody() || !setUp()) {
        state_->ready = -1;
        ::_exit(1);
      }
      state_->ready = 1;
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (state_->stop == 0 && std::chrono::steady_clock::now() < end) {
        step(*state_);
        ++state_->steps;
      }
      ::_exit(0);
    }
  }
  NobodyLoop(const NobodyLoop&) = delete;
  NobodyLoop& operator=(const NobodyLoop&) = delete;
  ~NobodyLoop() {
    Stop();
    if (state_ != nullptr) ::munmap(state_, sizeof(LoopState));
  }

  bool Ready() {
    for (int i = 0; i < 2000 && state_ != nullptr && state_->ready == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return state_ != nullptr && state_->ready == 1;
  }
  // Stops the loop at the end of a step; one that does not stop within ten seconds is killed.
  void Stop() {
    if (pid_ <= 0) return;
    state_->stop = 1;
    int status = 0;
    for (int i = 0; i < 1000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  const LoopState& State() const { return *state_; }

 private:
  LoopState* state_ = nullptr;
  pid_t pid_ = -1;
};

// --- Folders and file systems --------------------------------------------------------------------

// A fresh folder under `base` with the given mode, owned by root, removed with all in it.
class Folder {
 public:
  Folder(const std::string& base, mode_t mode) {
    std::string pattern = base + "/zib-attack-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    ::chmod(path_.c_str(), mode);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The temporary folder's own file system, or tmpfs, ext4 or xfs mounted for the test (the two
// last on a loop image).
class FileSystem {
 public:
  explicit FileSystem(const std::string& kind) : kind_(kind) {
    const std::string temp = fs::temp_directory_path().string();
    if (kind == "default") {
      base_ = temp;
      return;
    }
    std::string pattern = temp + "/zib-mount-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_ = "no mount point";
      return;
    }
    mountPoint_ = pattern;
    ::chmod(mountPoint_.c_str(), 0755);
    Ran made;
    if (kind == "tmpfs") {
      made = RunCommand({"mount", "-t", "tmpfs", "-o", "size=256m,mode=0755", "zib-test", mountPoint_});
    } else {
      image_ = mountPoint_ + ".img";
      const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      const off_t size = kind == "xfs" ? (320L << 20) : (256L << 20);
      if (fd < 0 || ::ftruncate(fd, size) != 0) {
        why_ = "no room for an image";
        if (fd >= 0) ::close(fd);
        return;
      }
      ::close(fd);
      made = RunCommand({kind == "xfs" ? "mkfs.xfs" : "mkfs.ext4", kind == "xfs" ? "-f" : "-F", "-q", image_});
      if (made.status == 0) made = RunCommand({"mount", "-o", "loop", image_, mountPoint_});
    }
    if (made.status != 0) {
      why_ = "cannot be mounted here: " + made.err.substr(0, 200);
      return;
    }
    mounted_ = true;
    ::chmod(mountPoint_.c_str(), 0755);
    base_ = mountPoint_;
  }
  ~FileSystem() {
    if (mounted_) RunCommand({"umount", mountPoint_});
    if (!image_.empty()) ::unlink(image_.c_str());
    if (!mountPoint_.empty()) ::rmdir(mountPoint_.c_str());
  }
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  bool Ready() const { return !base_.empty(); }
  const std::string& Base() const { return base_; }
  const std::string& Kind() const { return kind_; }
  const std::string& Why() const { return why_; }

 private:
  std::string kind_;
  std::string base_;
  std::string why_;
  std::string mountPoint_;
  std::string image_;
  bool mounted_ = false;
};

// Runs `work` on each file system that can be had here, saying which are skipped and why.
void OnEachFileSystem(const std::function<void(const FileSystem&)>& work) {
  for (const char* kind : {"default", "tmpfs", "ext4", "xfs"}) {
    FileSystem system(kind);
    if (!system.Ready()) {
      std::cout << "[ SKIPPED  ] on " << kind << ": " << system.Why() << std::endl;
      continue;
    }
    SCOPED_TRACE(kind);
    work(system);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

struct FileInfo {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  bool exists = false;
  bool isLink = false;
};

FileInfo InfoOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino, st.st_nlink, true, S_ISLNK(st.st_mode)};
}

// The names, modes and contents of the files in a folder.
std::map<std::string, std::string> Listing(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(folder, failed)) {
    const std::string path = entry.path().string();
    files[entry.path().filename().string()] =
        std::to_string(InfoOf(path).mode) + ":" + ReadBytes(path);
  }
  return files;
}

// --- 1, 2: VANDLOCK.TMP made by nobody ---------------------------------------------------------

enum class Tamper { Empty, Overwrite, Read };

const char* TamperName(Tamper tamper) {
  switch (tamper) {
    case Tamper::Empty:
      return "nobody empties VANDLOCK.TMP";
    case Tamper::Overwrite:
      return "nobody overwrites the start of VANDLOCK.TMP with ALL and EVIL";
    case Tamper::Read:
      return "nobody reads VANDLOCK.TMP";
  }
  return "";
}

// nobody's own VANDLOCK.TMP in `folder`, open to all, and a loop on it: emptying it, writing
// "ALL\r\nEVIL\r\n" over its start, or reading it and counting the distinct lines found.
std::unique_ptr<NobodyLoop> TamperWithWorkFile(const std::string& folder, Tamper tamper) {
  struct Work {
    int fd = -1;
    std::unordered_set<std::string> seen;
    std::string bytes;
  };
  auto work = std::make_shared<Work>();
  const std::string path = folder + "/VANDLOCK.TMP";
  return std::make_unique<NobodyLoop>(
      [work, path] {
        work->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return work->fd >= 0 && ::fchmod(work->fd, 0666) == 0;
      },
      [work, tamper](LoopState& state) {
        if (tamper == Tamper::Empty) {
          if (::ftruncate(work->fd, 0) != 0) ++state.failures;
        } else if (tamper == Tamper::Overwrite) {
          static const char Evil[] = "ALL\r\nEVIL\r\n";
          if (::pwrite(work->fd, Evil, sizeof Evil - 1, 0) < 0) ++state.failures;
        } else {
          struct stat st {};
          if (::fstat(work->fd, &st) != 0 || st.st_size == 0) return;
          work->bytes.resize(static_cast<std::size_t>(st.st_size));
          const ssize_t got = ::pread(work->fd, work->bytes.data(), work->bytes.size(), 0);
          if (got <= 0) return;
          work->bytes.resize(static_cast<std::size_t>(got));
          for (const std::string& line : Lines(work->bytes)) {
            if (line.size() == 10) work->seen.insert(line);  // whole names only
          }
          state.seen = static_cast<long>(work->seen.size());
        }
      });
}

enum class Tool { Vandlist, Vandlock };

struct Damage {
  int lost = 0;      // names that should be in the list and are not
  int injected = 0;  // lines that were never in it
};

// The list afterwards against the names before: every name but `deleted` must be there, and
// nothing else.
Damage Compare(const std::vector<std::string>& before, const std::string& deleted, const std::string& after) {
  Damage damage;
  std::unordered_set<std::string> known(before.begin(), before.end());
  std::unordered_set<std::string> present;
  for (const std::string& line : Lines(after)) {
    if (known.count(line) != 0) {
      present.insert(line);
    } else if (!line.empty()) {
      ++damage.injected;
    }
  }
  for (const std::string& name : before) {
    if (name != deleted && present.count(name) == 0) ++damage.lost;
  }
  return damage;
}

struct Tally {
  int rounds = 0;
  int lost = 0;
  int injected = 0;
  int readByOther = 0;  // rounds in which nobody read names of the list
  int namesRead = 0;
  int mostRead = 0;     // names nobody read in one round
  int wrongStatus = 0;
  int hangs = 0;
  int loopFailures = 0;
};

// Root deletes `name` with the tool in `folder`; true when the outcome is the refusal: vandlist's
// status 2 naming the reason, vandlock's "Nothing Was Deleted!" box.
bool RootDeletes(Tool tool, const std::string& folder, const std::string& name, bool* hung,
                 std::string* said) {
  if (tool == Tool::Vandlist) {
    const Ran ran = RunCommand({VandlistProgram, "-C", folder, "delete", name}, 120);
    *hung = ran.hung;
    *said = "vandlist's status " + std::to_string(ran.status) + ": " + ran.err;
    return ran.status == 2;
  }
  const VandlockRun ran = VandlockIn(folder, "d" + name + "\ry\r\r\x1b");
  *hung = ran.hung;
  *said = "vandlock's exit code " + std::to_string(ran.exitCode) + ", last screen:\n" + LastScreen(ran.shown);
  return ran.exitCode == 0 && ran.shown.find("Nothing Was Deleted!") != std::string::npos;
}

void RoundInStickyFolder(const FileSystem& system, Tamper tamper, Tool tool, int names, int round,
                         std::mt19937& random, Tally* tally) {
  Folder folder(system.Base(), 01777);
  const std::vector<std::string> before = Numbered(names);
  const std::string listPath = folder / "VANDLOCK.LST";
  WriteBytes(listPath, ListOf(before));
  ASSERT_EQ(::chmod(listPath.c_str(), 0600), 0);
  const std::string victim = before[static_cast<std::size_t>((round * 7 + 3) % names)];

  std::unique_ptr<NobodyLoop> nobody = TamperWithWorkFile(folder.Path(), tamper);
  ASSERT_TRUE(nobody->Ready()) << "nobody cannot make " << folder / "VANDLOCK.TMP";
  std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
  bool hung = false;
  std::string said;
  const bool refused = RootDeletes(tool, folder.Path(), victim, &hung, &said);
  nobody->Stop();

  const Damage damage = Compare(before, victim, ReadBytes(listPath));
  ++tally->rounds;
  tally->lost += damage.lost;
  tally->injected += damage.injected;
  tally->readByOther += nobody->State().seen > 0 ? 1 : 0;
  tally->namesRead += static_cast<int>(nobody->State().seen);
  tally->wrongStatus += refused ? 0 : 1;
  tally->hangs += hung ? 1 : 0;
  tally->loopFailures += static_cast<int>(nobody->State().failures);
  if (!refused && tally->wrongStatus == 1) std::cout << "  first wrong outcome: " << said << std::endl;
}

// --- 3: the list's link swapped ----------------------------------------------------------------

struct SwapTally {
  int rounds = 0;
  int adds = 0;
  int resets = 0;
  int created = 0;  // files made in the folder only root may enter
  int changed = 0;  // files there changed or removed
  int hangs = 0;
  long swaps = 0;
  long swapFailures = 0;
};

void RoundOfSwappedLinks(int round, std::mt19937& random, SwapTally* tally) {
  const std::string temp = fs::temp_directory_path().string();
  Folder shared(temp, 0777);
  Folder real(temp, 0755);
  Folder rootOnly(temp, 0700);
  WriteBytes(real / "VANDLOCK.LST", "ANN\r\nBOB\r\n");
  WriteBytes(rootOnly / "KEEP", "SECRET\r\nDATA\r\n");
  ASSERT_EQ(::chmod((rootOnly / "KEEP").c_str(), 0600), 0);
  const std::string list = shared / "VANDLOCK.LST";
  ASSERT_EQ(::symlink((real / "VANDLOCK.LST").c_str(), list.c_str()), 0);
  const std::map<std::string, std::string> before = Listing(rootOnly.Path());

  // nobody's two links, each put in the list's place and back again by exchanging the names.
  const std::string toNew = shared / "nobody.new";
  const std::string toKeep = shared / "nobody.keep";
  const std::string newTarget = rootOnly / "MADE";
  const std::string keepTarget = rootOnly / "KEEP";
  NobodyLoop nobody(
      [=] {
        return ::symlink(newTarget.c_str(), toNew.c_str()) == 0 &&
               ::symlink(keepTarget.c_str(), toKeep.c_str()) == 0;
      },
      [=](LoopState& state) {
        for (const std::string& other : {toNew, toKeep}) {
          for (int twice = 0; twice < 2; ++twice) {
            if (::renameat2(AT_FDCWD, list.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0) {
              ++state.failures;
            } else {
              ++state.seen;
            }
          }
        }
      });
  ASSERT_TRUE(nobody.Ready()) << "nobody cannot make links in " << shared.Path();

  for (int i = 0; i < 12; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    bool hung = false;
    if (i % 3 == 2) {
      hung = VandlockIn(shared.Path(), "r\r\x1b", 60).hung;
      ++tally->resets;
    } else {
      hung = RunCommand({VandlistProgram, "-C", shared.Path(), "add", "NEW" + std::to_string(round * 100 + i)}, 60).hung;
      ++tally->adds;
    }
    tally->hangs += hung ? 1 : 0;
  }
  nobody.Stop();
  ++tally->rounds;
  tally->swaps += nobody.State().seen;
  tally->swapFailures += nobody.State().failures;

  const std::map<std::string, std::string> after = Listing(rootOnly.Path());
  for (const auto& [name, content] : after) {
    const auto was = before.find(name);
    if (was == before.end()) {
      ++tally->created;
    } else if (was->second != content) {
      ++tally->changed;
    }
  }
  for (const auto& [name, content] : before) tally->changed += after.count(name) == 0 ? 1 : 0;
  const FileInfo link = InfoOf(list);
  EXPECT_TRUE(link.isLink && link.uid == 0) << "the list's name is no longer root's link";
}

// --- 4: locks held by others -------------------------------------------------------------------

// A lock holder: flock(1) on `target`, holding it while a shell sleeps; "locked" on its output
// once it holds the lock.
std::unique_ptr<Process> Holder(const std::string& target, bool shared, bool asNobody) {
  std::vector<std::string> command = {"flock"};
  if (shared) command.push_back("-s");
  command.insert(command.end(), {target, "sh", "-c", "echo locked; exec sleep 30"});
  return std::make_unique<Process>(command, "/", asNobody);
}

const std::string ShortList = "ANN\r\nBOB\r\nCY\r\n";

}  // namespace

// Rows of the sticky folder: root's 0600 list in a folder all may write, nobody's own
// VANDLOCK.TMP beside it, and nobody at work on that file while root deletes a name. The change
// must be refused: no name lost, none injected, none read by nobody.
TEST(ListAttacks, NobodysWorkFileInAStickyFolder) {
  if (!CanBecomeNobody()) GTEST_SKIP() << "needs root, and the user nobody (65534)";
  OnEachFileSystem([](const FileSystem& system) {
    for (const int names : {10, BigList}) {
      for (const Tamper tamper : {Tamper::Empty, Tamper::Overwrite, Tamper::Read}) {
        for (const Tool tool : {Tool::Vandlist, Tool::Vandlock}) {
          SCOPED_TRACE(std::string(TamperName(tamper)) + (tool == Tool::Vandlist ? ", vandlist" : ", vandlock"));
          std::mt19937 random(static_cast<unsigned>(names + static_cast<int>(tamper) * 10 + static_cast<int>(tool)));
          Tally tally;
          // The file system changes what the programs find, not the timing: a fifth of the
          // rounds on the mounted ones.
          const int rounds = system.Kind() == "default" ? Rounds(names) : std::max(1, Rounds(names) / 5);
          for (int round = 0; round < rounds; ++round) {
            RoundInStickyFolder(system, tamper, tool, names, round, random, &tally);
            if (::testing::Test::HasFatalFailure()) return;
          }
          std::cout << "[races] " << system.Kind() << ", sticky folder, " << TamperName(tamper) << ", "
                    << (tool == Tool::Vandlist ? "vandlist delete" : "vandlock D") << ", " << names
                    << " names: " << tally.rounds << " rounds, " << tally.lost << " lost, "
                    << tally.injected << " injected, " << tally.readByOther << " read by nobody ("
                    << tally.namesRead << " names), " << tally.wrongStatus << " wrong status, "
                    << tally.hangs << " hangs" << std::endl;
          EXPECT_EQ(tally.lost, 0);
          EXPECT_EQ(tally.injected, 0);
          EXPECT_EQ(tally.readByOther, 0);
          EXPECT_EQ(tally.wrongStatus, 0);
          EXPECT_EQ(tally.hangs, 0);
          EXPECT_EQ(tally.loopFailures, 0) << "nobody's loop failed";
        }
      }
    }
  });
}

// A shared folder that is not sticky: nobody's VANDLOCK.TMP, open to all, and nobody reading it
// while root deletes BOB from a 0600 list of 20,001 names. Not one of the 20,000 other names may
// reach nobody.
TEST(ListAttacks, NobodyReadsNoNameThroughItsWorkFileInASharedFolder) {
  if (!CanBecomeNobody()) GTEST_SKIP() << "needs root, and the user nobody (65534)";
  std::vector<std::string> before = Numbered(20000);
  before.insert(before.begin() + 10000, "BOB");
  Tally tally;
  std::mt19937 random(2);
  for (int round = 0; round < Rounds(); ++round) {
    Folder folder(fs::temp_directory_path().string(), 0777);
    const std::string listPath = folder / "VANDLOCK.LST";
    WriteBytes(listPath, ListOf(before));
    ASSERT_EQ(::chmod(listPath.c_str(), 0600), 0);
    std::unique_ptr<NobodyLoop> nobody = TamperWithWorkFile(folder.Path(), Tamper::Read);
    ASSERT_TRUE(nobody->Ready());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    bool hung = false;
    std::string said;
    RootDeletes(Tool::Vandlist, folder.Path(), "BOB", &hung, &said);
    nobody->Stop();
    const Damage damage = Compare(before, "BOB", ReadBytes(listPath));
    ++tally.rounds;
    tally.lost += damage.lost;
    tally.injected += damage.injected;
    tally.namesRead += static_cast<int>(nobody->State().seen);
    tally.mostRead = std::max(tally.mostRead, static_cast<int>(nobody->State().seen));
    tally.readByOther += nobody->State().seen > 0 ? 1 : 0;
    tally.hangs += hung ? 1 : 0;
  }
  std::cout << "[races] shared folder 0777, nobody reads its VANDLOCK.TMP, vandlist delete BOB, 20,001 names: "
            << tally.rounds << " rounds, " << tally.readByOther << " rounds in which nobody read names (up to "
            << tally.mostRead << " of the 20,000 in one), " << tally.lost << " lost, " << tally.injected
            << " injected, " << tally.hangs << " hangs" << std::endl;
  EXPECT_EQ(tally.namesRead, 0);
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.injected, 0);
  EXPECT_EQ(tally.hangs, 0);
}

// The list is root's link, in a folder all may write but not sticky, to a list elsewhere; nobody
// keeps exchanging it for links of its own (to a missing file and to a 0600 file, both in a
// folder only root may enter) and back, while root adds names with vandlist and empties the list
// with vandlock's R. Nothing in that folder may be made or changed.
TEST(ListAttacks, SwappedLinksLeadNoChangeOutsideTheFolder) {
  if (!CanBecomeNobody()) GTEST_SKIP() << "needs root, and the user nobody (65534)";
  SwapTally tally;
  std::mt19937 random(3);
  for (int round = 0; round < Rounds(); ++round) {
    RoundOfSwappedLinks(round, random, &tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::cout << "[races] root's link to the list swapped by nobody, vandlist add and vandlock R: "
            << tally.rounds << " rounds, " << tally.adds << " adds, " << tally.resets << " resets, "
            << tally.swaps << " swaps, " << tally.created << " files created outside, " << tally.changed
            << " files changed outside, " << tally.hangs << " hangs" << std::endl;
  EXPECT_GT(tally.swaps, 0);
  EXPECT_EQ(tally.swapFailures, 0) << "exchanging names failed (RENAME_EXCHANGE)";
  EXPECT_EQ(tally.created, 0);
  EXPECT_EQ(tally.changed, 0);
  EXPECT_EQ(tally.hangs, 0);
}

// Locks that a user who may only read takes, on the folder or (which must fail) on VANDLOCK.TMP,
// held by a running or a stopped job: root's changes do not wait for them.
TEST(ListAttacks, AReadersLocksHoldNoChangeUp) {
  if (!CanBecomeNobody()) GTEST_SKIP() << "needs root, and the user nobody (65534)";
  Folder folder(fs::temp_directory_path().string(), 0755);
  const std::string listPath = folder / "VANDLOCK.LST";
  WriteBytes(listPath, ShortList);
  ASSERT_EQ(::chmod(listPath.c_str(), 0644), 0);
  ASSERT_EQ(RunCommand({VandlistProgram, "-C", folder.Path(), "add", "SETUP"}, 60).status, 0);

  // The lock file is closed to nobody: flock(1) cannot even open it.
  Process onWorkFile({"flock", "-s", folder / "VANDLOCK.TMP", "sh", "-c", "echo locked; exec sleep 30"}, "/", true);
  const Ran refused = onWorkFile.Finish(10);
  EXPECT_NE(refused.status, 0) << "nobody holds a lock on VANDLOCK.TMP";
  EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;

  int runs = 0;
  int waited = 0;
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "a stopped job holds the lock" : "a running job holds the lock");
    std::unique_ptr<Process> holder = Holder(folder.Path(), true, true);
    ASSERT_TRUE(holder->WaitForOutput("locked", 10)) << "nobody's flock on the folder";
    if (stopped) holder->SignalGroup(SIGSTOP);
    const struct {
      const char* what;
      std::function<bool()> run;  // true when it ended in time and did its work
    } changes[] = {
        {"vandlist add",
         [&] {
           const Ran ran = RunCommand({VandlistProgram, "-C", folder.Path(), "add", "EVE"}, 5);
           return !ran.hung && ran.status == 0;
         }},
        {"vandlock A", [&] { const VandlockRun ran = VandlockIn(folder.Path(), "aeve\r\x1b", 5);
                             return !ran.hung && ran.exitCode == 0; }},
        {"vandlock D", [&] { const VandlockRun ran = VandlockIn(folder.Path(), "deve\ry\r\r\x1b", 5);
                             return !ran.hung && ran.exitCode == 0; }},
        {"vandlock R", [&] { const VandlockRun ran = VandlockIn(folder.Path(), "r\r\x1b", 5);
                             return !ran.hung && ran.exitCode == 0; }},
    };
    for (const auto& change : changes) {
      SCOPED_TRACE(change.what);
      ++runs;
      const bool inTime = change.run();
      waited += inTime ? 0 : 1;
      EXPECT_TRUE(inTime) << "waited for nobody's lock";
    }
    holder->SignalGroup(SIGKILL);
    holder->Finish(10);
  }
  std::cout << "[races] nobody's shared flock on the folder, running and stopped: " << runs
            << " changes by root, " << waited << " waited for it" << std::endl;
}

// Root's own other process holds the lock on VANDLOCK.TMP: vandlock's busy box takes Escape and
// changes nothing, and vandlist names the holder.
TEST(ListAttacks, TheBusyBoxTakesEscapeAndVandlistNamesTheHolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Folder folder(fs::temp_directory_path().string(), 0755);
  const std::string listPath = folder / "VANDLOCK.LST";
  WriteBytes(listPath, ShortList);
  std::unique_ptr<Process> holder = Holder(folder / "VANDLOCK.TMP", false, false);
  ASSERT_TRUE(holder->WaitForOutput("locked", 10)) << "flock(1) is needed (util-linux)";

  const struct {
    const char* what;
    const char* keys;
  } commands[] = {
      {"A", "aeve\r\x1b\x1b"},
      {"D", "dbob\ry\r\x1b\x1b"},
      {"R", "r\x1b\x1b"},
  };
  int changed = 0;
  int noBox = 0;
  for (const auto& command : commands) {
    SCOPED_TRACE(command.what);
    const VandlockRun ran = VandlockIn(folder.Path(), command.keys, 30);
    EXPECT_FALSE(ran.hung);
    EXPECT_EQ(ran.exitCode, 0) << ran.shown;
    const bool box = ran.shown.find("VANDLOCK.LST Is Busy") != std::string::npos &&
                     ran.shown.find("Escape Cancels") != std::string::npos;
    noBox += box ? 0 : 1;
    EXPECT_TRUE(box) << ran.shown;
    const std::string last = LastScreen(ran.shown);
    EXPECT_EQ(last.find("Is Busy"), std::string::npos) << last;
    EXPECT_NE(last.find("ESC Exit"), std::string::npos) << last;
    changed += ReadBytes(listPath) == ShortList ? 0 : 1;
    EXPECT_EQ(ReadBytes(listPath), ShortList);
    WriteBytes(listPath, ShortList);
  }

  const Ran busy = RunCommand({VandlistProgram, "-C", folder.Path(), "--wait", "3", "add", "eve"}, 30);
  EXPECT_EQ(busy.status, 3) << busy.err;
  EXPECT_NE(busy.err.find("flock (pid " + std::to_string(holder->Pid()) + ") is changing the list"),
            std::string::npos)
      << busy.err;
  changed += ReadBytes(listPath) == ShortList ? 0 : 1;
  EXPECT_EQ(ReadBytes(listPath), ShortList);
  holder->SignalGroup(SIGKILL);
  std::cout << "[races] root's flock on VANDLOCK.TMP: vandlock A, D, R and vandlist add: " << changed
            << " of 4 changed the list, " << noBox << " of 3 showed no busy box, vandlist's status "
            << busy.status << std::endl;
}

// Root's 0640 list that nobody may read through an access control list, with an extended
// attribute: a deletion keeps them, the owner, group and mode, and nobody can still read it.
TEST(ListAttacks, ADeletionKeepsTheAccessControlListAndAttributes) {
  if (!CanBecomeNobody()) GTEST_SKIP() << "needs root, and the user nobody (65534)";
  const testing_support::ProgramCopy copy(VandlistProgram);
  OnEachFileSystem([&](const FileSystem& system) {
    int runs = 0;
    int aclLost = 0;
    int ownerLost = 0;
    int attributeLost = 0;
    int unreadable = 0;
    for (const Tool tool : {Tool::Vandlist, Tool::Vandlock}) {
      SCOPED_TRACE(tool == Tool::Vandlist ? "vandlist delete" : "vandlock D");
      Folder folder(system.Base(), 0755);
      const std::string listPath = folder / "VANDLOCK.LST";
      WriteBytes(listPath, ShortList);
      ASSERT_EQ(::chown(listPath.c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod(listPath.c_str(), 0640), 0);
      const Ran acl = RunCommand({"setfacl", "-m", "u:nobody:r", listPath});
      if (acl.status != 0) {
        std::cout << "[ SKIPPED  ] on " << system.Kind() << ": no access control lists: " << acl.err << std::endl;
        return;
      }
      const bool attributes = ::setxattr(listPath.c_str(), "user.x", "y", 1, 0) == 0;
      if (!attributes) {
        std::cout << "[ SKIPPED  ] extended attribute on " << system.Kind() << ": " << std::strerror(errno)
                  << std::endl;
      }
      const std::string aclBefore = RunCommand({"getfacl", "-c", listPath}).out;
      const FileInfo before = InfoOf(listPath);

      bool hung = false;
      if (tool == Tool::Vandlist) {
        const Ran ran = RunCommand({VandlistProgram, "-C", folder.Path(), "delete", "bob"});
        hung = ran.hung;
        EXPECT_EQ(ran.status, 0) << ran.err;
      } else {
        const VandlockRun ran = VandlockIn(folder.Path(), "dbob\ry\r\x1b");
        hung = ran.hung;
        EXPECT_EQ(ran.exitCode, 0) << ran.shown;
      }
      EXPECT_FALSE(hung);
      EXPECT_EQ(ReadBytes(listPath), "ANN\r\nCY\r\n");
      const FileInfo after = InfoOf(listPath);
      EXPECT_EQ(after.uid, before.uid);
      EXPECT_EQ(after.gid, before.gid);
      EXPECT_EQ(after.mode, before.mode);
      ++runs;
      ownerLost += after.uid == before.uid && after.gid == before.gid && after.mode == before.mode ? 0 : 1;
      const std::string aclAfter = RunCommand({"getfacl", "-c", listPath}).out;
      aclLost += aclAfter == aclBefore ? 0 : 1;
      EXPECT_EQ(aclAfter, aclBefore);
      if (attributes) {
        char value[8] = {};
        const ssize_t size = ::getxattr(listPath.c_str(), "user.x", value, sizeof value);
        attributeLost += size == 1 && value[0] == 'y' ? 0 : 1;
        EXPECT_EQ(size, 1);
        EXPECT_STREQ(value, "y");
      }
      Process reader({copy.Path(), "-C", folder.Path(), "print"}, "/", true);
      const Ran read = reader.Finish(60);
      unreadable += read.status == 0 && read.out == "ANN\nCY\n" ? 0 : 1;
      EXPECT_EQ(read.status, 0) << read.err;
      EXPECT_EQ(read.out, "ANN\nCY\n");
    }
    std::cout << "[races] " << system.Kind() << ", list with an access control list, deletions: " << runs
              << " runs, " << aclLost << " lost the access control list, " << attributeLost
              << " lost user.x, " << ownerLost << " lost owner, group or mode, " << unreadable
              << " unreadable by nobody" << std::endl;
  });
}

// The list with a second name in another folder (a hard link): a deletion is refused, and both
// names stay one file with the list as it was.
TEST(ListAttacks, AListWithASecondNameIsNotSplit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  OnEachFileSystem([](const FileSystem& system) {
    int split = 0;
    int runs = 0;
    for (const Tool tool : {Tool::Vandlist, Tool::Vandlock}) {
      SCOPED_TRACE(tool == Tool::Vandlist ? "vandlist delete" : "vandlock D");
      Folder folder(system.Base(), 0755);
      Folder other(system.Base(), 0755);
      const std::string listPath = folder / "VANDLOCK.LST";
      const std::string otherName = other / "SERVER.LST";
      WriteBytes(listPath, ShortList);
      ASSERT_EQ(::link(listPath.c_str(), otherName.c_str()), 0);
      bool hung = false;
      std::string said;
      const bool refused = RootDeletes(tool, folder.Path(), "BOB", &hung, &said);
      EXPECT_TRUE(refused) << said;
      if (tool == Tool::Vandlist) {
        EXPECT_NE(said.find("other names"), std::string::npos) << said;
      }
      EXPECT_FALSE(hung);
      ++runs;
      const bool same = InfoOf(listPath).inode == InfoOf(otherName).inode && InfoOf(listPath).links == 2 &&
                        ReadBytes(listPath) == ReadBytes(otherName);
      split += same ? 0 : 1;
      EXPECT_EQ(ReadBytes(listPath), ShortList);
      EXPECT_EQ(ReadBytes(otherName), ShortList);
    }
    std::cout << "[races] " << system.Kind() << ", list with a second name, deletions: " << runs
              << " runs, " << split << " split" << std::endl;
    EXPECT_EQ(split, 0);
  });
}
