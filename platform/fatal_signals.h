// The signals whose default action ends the process (signal(7)): the termination signals, the
// faults the kernel raises at an instruction, and every real-time signal.
#pragma once

#include <algorithm>
#include <array>
#include <csignal>

namespace zib::platform {

inline constexpr std::array<int, 17> TerminationSignals = {
    SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM,
    SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR,  SIGTRAP, SIGXCPU, SIGXFSZ, SIGSYS,
};

// Returning from a handler of one of these makes the fault happen again.
inline constexpr std::array<int, 5> CrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

inline bool IsCrashSignal(int sig) {
  return std::find(CrashSignals.begin(), CrashSignals.end(), sig) != CrashSignals.end();
}

// Calls f(sig) for every signal above.
template <typename F>
void ForEachFatalSignal(F f) {
  for (int sig : TerminationSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
  for (int sig : CrashSignals) f(sig);
}

// Puts `handler` (with SA_SIGINFO, and SA_RESETHAND unless `stays`) in front of whatever handles
// `sig`, which goes to *previous. A signal ignored when we started (nohup) stays ignored, a crash
// signal excepted where `crashesToo`. True when the handler was installed.
inline bool InstallInFront(int sig, void (*handler)(int, siginfo_t*, void*),
                           struct sigaction* previous, bool crashesToo, bool stays = false) {
  sigaction(sig, nullptr, previous);
  const bool ignored = (previous->sa_flags & SA_SIGINFO) == 0 && previous->sa_handler == SIG_IGN;
  if (ignored && !(crashesToo && IsCrashSignal(sig))) return false;
  struct sigaction action {};
  action.sa_sigaction = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | (stays ? 0 : SA_RESETHAND);
  sigaction(sig, &action, nullptr);
  return true;
}

// In a handler installed by InstallInFront, once its own work is done: puts back the handler that
// was there and lets the signal take the course it would have taken. A fault raised by the kernel
// happens again as soon as the handler returns.
inline void TakeCourse(int sig, const siginfo_t* info, const struct sigaction& previous) {
  sigaction(sig, &previous, nullptr);
  if (IsCrashSignal(sig) && info != nullptr && info->si_code > 0) return;
  raise(sig);
}

}  // namespace zib::platform
