#include "terminal_guard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "fatal_signals.h"
#include "pending_files.h"
#include "safe_file.h"

namespace zib::platform {
namespace {

// Everything a handler touches is set up before the handler can run, and only read there.
struct termios savedModes;
bool modesSaved = false;
std::atomic<bool> terminalTaken{false};
std::array<char, 256> restoreBytes{};
std::atomic<std::size_t> restoreLength{0};
std::array<struct sigaction, NSIG> previousActions{};

int resizePipe[2] = {-1, -1};
std::atomic<bool> resizePending{false};

std::array<char, 256> resumeBytes{};
std::atomic<std::size_t> resumeLength{0};

// Standard error, while it is the terminal the program draws on, is held in a memory file: a
// message written there meanwhile (a failed assert, an uncaught exception, a library's warning)
// would land on the program's screen and vanish with it. Once the terminal is given back, what
// was held is written out after all.
int realStandardError = -1;  // the terminal, while standard error is held
int heldStandardError = -1;  // the memory file

bool SameTerminal(int fd, int other) {
  struct stat first {}, second {};
  return isatty(fd) == 1 && fstat(fd, &first) == 0 && fstat(other, &second) == 0 &&
         first.st_rdev == second.st_rdev;
}

void HoldStandardError() {
  if (realStandardError >= 0 || !SameTerminal(STDERR_FILENO, STDOUT_FILENO)) return;
  if (heldStandardError < 0) heldStandardError = memfd_create("zib-stderr", MFD_CLOEXEC);
  if (heldStandardError < 0) return;
  realStandardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (realStandardError < 0) return;
  if (dup2(heldStandardError, STDERR_FILENO) < 0) {
    close(realStandardError);
    realStandardError = -1;
  }
}

// Async-signal-safe.
void ReleaseStandardError() {
  if (realStandardError < 0) return;
  dup2(realStandardError, STDERR_FILENO);
  close(realStandardError);
  realStandardError = -1;
  std::array<char, 4096> bytes;
  ssize_t got;
  off_t at = 0;
  int error = 0;
  while ((got = pread(heldStandardError, bytes.data(), bytes.size(), at)) > 0 &&
         safe_file::WriteAll(STDERR_FILENO, bytes.data(), static_cast<std::size_t>(got), &error)) {
    at += got;
  }
  if (ftruncate(heldStandardError, 0) == 0) lseek(heldStandardError, 0, SEEK_SET);
}

// Async-signal-safe: the saved modes, then one write of the restore bytes, then what standard
// error held meanwhile.
void RestoreTerminalFromSignal() {
  if (terminalTaken.exchange(false)) {
    if (modesSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
    std::size_t length = restoreLength;
    if (length > 0) {
      ssize_t written = write(STDOUT_FILENO, restoreBytes.data(), length);
      static_cast<void>(written);
    }
  }
  ReleaseStandardError();
}

// A handler of the program's own, not the default action nor "ignore".
bool ProgramHandles(const struct sigaction& action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// Gives the terminal back, then lets the signal take the course it would have taken without us.
// A fault raised by the kernel happens again as soon as the handler returns. A termination
// signal the program handles itself goes to its handler with the terminal still taken: the
// program decides whether it goes on (and draws on) or gives the terminal back and ends.
void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  int savedErrno = errno;
  const struct sigaction& previous = previousActions[static_cast<std::size_t>(sig)];
  if (!IsCrashSignal(sig) && ProgramHandles(previous)) {
    errno = savedErrno;
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(sig, info, context);
    } else {
      previous.sa_handler(sig);
    }
    return;
  }
  RemovePendingFiles();
  RestoreTerminalFromSignal();
  errno = savedErrno;
  TakeCourse(sig, info, previous);
}

void WakeForRedraw() {
  resizePending = true;
  ssize_t written = write(resizePipe[1], "r", 1);
  static_cast<void>(written);
}

void OnResize(int) {
  int savedErrno = errno;
  WakeForRedraw();
  errno = savedErrno;
}

void InstallStopHandler();

// Ctrl-Z reaches the program as a key (the terminal is raw); a SIGTSTP sent from outside stops
// it with the terminal given back, and takes the terminal again when it goes on. Whatever
// stopped it, the size is read again and the screen redrawn before the next key.
void OnStop(int) {
  int savedErrno = errno;
  struct termios programModes {};
  const bool haveModes = tcgetattr(STDIN_FILENO, &programModes) == 0;
  const bool wasTaken = terminalTaken;
  RestoreTerminalFromSignal();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t unblock, previous;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, &previous);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  InstallStopHandler();
  if (wasTaken) {
    if (haveModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &programModes);
    std::size_t length = resumeLength;
    if (length > 0) {
      ssize_t written = write(STDOUT_FILENO, resumeBytes.data(), length);
      static_cast<void>(written);
    }
    terminalTaken = true;
    HoldStandardError();
  }
  WakeForRedraw();
  errno = savedErrno;
}

void OnContinue(int) {
  int savedErrno = errno;
  WakeForRedraw();
  errno = savedErrno;
}

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

void InstallContinueHandler() {
  struct sigaction action {};
  action.sa_handler = OnContinue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &action, nullptr);
}

// Termination signals that were ignored when we started (nohup) stay ignored. The handler stays
// in place for a termination signal, which a program's own handler may let it survive; a crash
// signal meets the default action if it comes again while the handler runs.
void InstallFatalHandler(int sig) {
  InstallInFront(sig, OnFatalSignal, &previousActions[static_cast<std::size_t>(sig)], true,
                 !IsCrashSignal(sig));
}

void InstallResizeHandler() {
  if (pipe2(resizePipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

}  // namespace

void InstallTerminalGuard() {
  modesSaved = tcgetattr(STDIN_FILENO, &savedModes) == 0;
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer's report ends the process without a signal: give the terminal back, and the
  // report with it, just before.
  __sanitizer_set_death_callback([] { RestoreTerminalFromSignal(); });
#endif
  ForEachFatalSignal(InstallFatalHandler);
  InstallResizeHandler();
  struct sigaction stop {};
  sigaction(SIGTSTP, nullptr, &stop);
  if (stop.sa_handler != SIG_IGN) InstallStopHandler();
  InstallContinueHandler();
}

void SetTerminalTaken(bool taken) {
  terminalTaken = taken;
  if (taken) {
    HoldStandardError();
  } else {
    ReleaseStandardError();
  }
}

void RestoreTerminalNow() { RestoreTerminalFromSignal(); }

bool TerminalTaken() { return terminalTaken; }

void SetRestoreBytes(const std::string& bytes) {
  restoreLength = 0;
  std::size_t length = std::min(bytes.size(), restoreBytes.size());
  std::memcpy(restoreBytes.data(), bytes.data(), length);
  restoreLength = length;
}

void SetResumeBytes(const std::string& bytes) {
  resumeLength = 0;
  std::size_t length = std::min(bytes.size(), resumeBytes.size());
  std::memcpy(resumeBytes.data(), bytes.data(), length);
  resumeLength = length;
}

int ResizeWakeFd() { return resizePipe[0]; }

bool TakeResize() {
  char drained[64];
  while (resizePipe[0] >= 0 && read(resizePipe[0], drained, sizeof drained) > 0) {
  }
  return resizePending.exchange(false);
}

void NoteResize() { resizePending = true; }

}  // namespace zib::platform
