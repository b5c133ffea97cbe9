// The signals whose default action ends the process (signal(7)): the termination signals, the
// faults the kernel raises at an instruction, and every real-time signal.
#pragma once

#include <algorithm>
#include <array>
#include <csignal>

namespace platform {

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

}  // namespace platform
