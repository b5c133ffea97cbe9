#include "terminal_guard.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "fatal_signals.h"
#include "pending_files.h"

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

// Async-signal-safe: the saved modes, then one write of the restore bytes.
void RestoreTerminalFromSignal() {
  if (!terminalTaken.exchange(false)) return;
  if (modesSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
  std::size_t length = restoreLength;
  if (length > 0) {
    ssize_t written = write(STDOUT_FILENO, restoreBytes.data(), length);
    static_cast<void>(written);
  }
}

// Gives the terminal back, then lets the signal take the course it would have taken without us.
// A fault raised by the kernel happens again as soon as the handler returns.
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  RemovePendingFiles();
  RestoreTerminalFromSignal();
  errno = savedErrno;
  TakeCourse(sig, info, previousActions[static_cast<std::size_t>(sig)]);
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

// Termination signals that were ignored when we started (nohup) stay ignored.
void InstallFatalHandler(int sig) {
  InstallInFront(sig, OnFatalSignal, &previousActions[static_cast<std::size_t>(sig)], true);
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
  ForEachFatalSignal(InstallFatalHandler);
  InstallResizeHandler();
  struct sigaction stop {};
  sigaction(SIGTSTP, nullptr, &stop);
  if (stop.sa_handler != SIG_IGN) InstallStopHandler();
  InstallContinueHandler();
}

void SetTerminalTaken(bool taken) { terminalTaken = taken; }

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
