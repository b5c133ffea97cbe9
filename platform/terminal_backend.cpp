// The terminal backend object: taking the terminal at start-up (or a detached screen that only
// draws), the curses modes every part relies on, the clock and sleeping. Drawing, size, keys and
// giving the terminal back live in the files named in terminal_backend.h.
#include "terminal_backend.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "terminal_checks.h"
#include "terminal_guard.h"

namespace zib::platform {
namespace terminal {
namespace {

constexpr int EscapeDelayMs = 25;

}  // namespace

TerminalBackend::TerminalBackend()
    : decoder_([](int code) -> const char* { return keyname(code); }) {}

// A terminal the programs cannot drive ends the program before anything is drawn, with one line
// that names the program and the reason.
[[noreturn]] static void RefuseToStart(const std::string& problem) {
  const std::string message = StartupMessage(program_invocation_short_name, problem);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::exit(1);
}

void TerminalBackend::Start() {
  std::string problem = StreamProblem(isatty(STDIN_FILENO) != 0, isatty(STDOUT_FILENO) != 0);
  if (problem.empty()) problem = TerminalTypeProblem(std::getenv("TERM"));
  if (!problem.empty()) RefuseToStart(problem);
  escapeDelayMs_ = EscapeDelayFrom(std::getenv("ESCDELAY"), EscapeDelayMs);
  utf8_ = ChooseLocale();
  input_ = InputDecoder(utf8_);
  InstallTerminalGuard();
  SetTerminalTaken(true);
  // Where 24-bit colour is announced, the description's direct-colour variant, when there is one.
  const char* term = std::getenv("TERM");
  const bool direct = term != nullptr && AnnouncesDirectColour(std::getenv("COLORTERM")) &&
                      newterm(DirectColourVariant(term).c_str(), stdout, stdin) != nullptr;
  if (!direct && newterm(nullptr, stdout, stdin) == nullptr) {
    SetTerminalTaken(false);
    const std::string name = term != nullptr ? term : "";
    RefuseToStart("the terminal could not be set up (TERM is \"" + name + "\")");
  }
  SetUpCurses();
  SwitchPasteMode(true);
  std::atexit(LeaveCurses);
}

// Draws into out alone, at 80x25 whatever the terminal type says.
bool TerminalBackend::StartDetached(const char* termType, std::FILE* out, std::FILE* in) {
  utf8_ = ChooseLocale();
  detached_ = newterm(termType, out, in);
  if (detached_ == nullptr) return false;
  resize_term(ScreenRows, ScreenColumns);
  SetUpCurses();
  return true;
}

void TerminalBackend::StopDetached() {
  endwin();
  delscreen(detached_);
  detached_ = nullptr;
}

void TerminalBackend::SetUpCurses() {
  // First of all, so that a signal arriving from here on can undo whatever curses switches on.
  PrepareRestoreBytes();
  PrepareGlyphs();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);
  if (has_colors()) start_color();
  PrepareColours();
  curs_set(1);
  TakeSize(COLS, LINES);
  if (layout_ == Layout::TooSmall) Redraw();
}

// Keys typed meanwhile stay unread; a resize is repainted at once and the sleep goes on. While
// the program is hidden by a window too small, keys are dropped (and Ctrl-C quits) as they come.
void TerminalBackend::Sleep(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point wakeUp = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    HandleResize();
    DropHiddenKeys();
    auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeUp - Clock::now()).count();
    if (left <= 0) return;
    const int keys = layout_ == Layout::TooSmall ? STDIN_FILENO : -1;
    std::array<pollfd, 2> watched = {{{ResizeWakeFd(), POLLIN, 0}, {keys, POLLIN, 0}}};
    poll(watched.data(), watched.size(), static_cast<int>(left));
  }
}

long TerminalBackend::HundredthsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  long seconds = (local.tm_hour * 60L + local.tm_min) * 60L + local.tm_sec;
  return seconds * 100 + now.tv_nsec / 10'000'000;
}

}  // namespace terminal

void StartTerminalConsole() {
  static terminal::TerminalBackend backend;
  backend.Start();
  UseBackend(&backend);
}

}  // namespace zib::platform
