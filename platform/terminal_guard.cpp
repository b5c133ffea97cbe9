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

namespace platform {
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

constexpr std::array<int, 4> TerminationSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array<int, 5> CrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

bool IsCrashSignal(int sig) {
  return std::find(CrashSignals.begin(), CrashSignals.end(), sig) != CrashSignals.end();
}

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
  RestoreTerminalFromSignal();
  sigaction(sig, &previousActions[static_cast<std::size_t>(sig)], nullptr);
  errno = savedErrno;
  if (IsCrashSignal(sig) && info != nullptr && info->si_code > 0) return;
  raise(sig);
}

void OnResize(int) {
  int savedErrno = errno;
  resizePending = true;
  ssize_t written = write(resizePipe[1], "r", 1);
  static_cast<void>(written);
  errno = savedErrno;
}

// Termination signals that were ignored when we started (nohup) stay ignored.
void InstallFatalHandler(int sig) {
  struct sigaction& previous = previousActions[static_cast<std::size_t>(sig)];
  sigaction(sig, nullptr, &previous);
  bool ignored = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN;
  if (ignored && !IsCrashSignal(sig)) return;
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigaction(sig, &action, nullptr);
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
  for (int sig : TerminationSignals) InstallFatalHandler(sig);
  for (int sig : CrashSignals) InstallFatalHandler(sig);
  InstallResizeHandler();
}

void SetTerminalTaken(bool taken) { terminalTaken = taken; }

bool TerminalTaken() { return terminalTaken; }

void SetRestoreBytes(const std::string& bytes) {
  restoreLength = 0;
  std::size_t length = std::min(bytes.size(), restoreBytes.size());
  std::memcpy(restoreBytes.data(), bytes.data(), length);
  restoreLength = length;
}

int ResizeWakeFd() { return resizePipe[0]; }

bool TakeResize() {
  char drained[64];
  while (resizePipe[0] >= 0 && read(resizePipe[0], drained, sizeof drained) > 0) {
  }
  return resizePending.exchange(false);
}

void NoteResize() { resizePending = true; }

}  // namespace platform
