// The terminal backend: where the session, the screen and the keys meet. The window's size is read
// again after each change (and whenever the guard notes one, as after the program is continued),
// and the whole window redrawn before the next key is read. While the window is too small the
// program is not shown, so no key reaches it: what is typed is read and dropped, and Ctrl-C ends
// the program at once, the terminal given back and nothing written, with exit code 1. A hangup
// ends the program as SIGHUP would, and all the same where SIGHUP is ignored (nohup), instead of
// reading nothing for ever. In a UTF-8 locale the terminal is asked, after the first frame,
// whether it decodes UTF-8; nothing waits for the answer, which comes with the keys. Where it does
// not, the screen turns to plain glyphs and is redrawn, and the session says so on leaving.
#include "terminal_backend.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "console_internal.h"
#include "terminal_guard.h"

namespace zib::platform {
namespace terminal {
namespace {

constexpr int QuitUnseenExitCode = 1;

}  // namespace

TerminalBackend::TerminalBackend()
    : session_([this] { ShowFirstScreen(); }), keys_(input_, [this] { Bell(); }) {}

void TerminalBackend::Start() {
  session_.Start();
}

// Curses has just taken the terminal: the screen gets its glyphs, colours and layout (and, in a
// window too small, says so at once), and the keys the locale's encoding and the Escape delay.
void TerminalBackend::ShowFirstScreen() {
  keys_.Begin(session_.Utf8(), session_.EscapeDelay());
  screen_.Prepare(session_.Utf8());
  screen_.TakeSize(COLS, LINES);
  if (screen_.CurrentLayout() == Layout::TooSmall) screen_.Redraw();
}

// The terminal description's own key sequences, on the first read.
void TerminalBackend::TeachKeysOnce() {
  if (keysTaught_) return;
  keysTaught_ = true;
  for (const auto& [sequence, key] : DescribedKeys()) keys_.Describe(sequence, key);
}

void TerminalBackend::Show(const CellModel& screen) {
  HandleResize();
  screen_.Show(screen);
  if (!mouseReported_) {
    // After the first frame, so that over a slow link the screen comes first.
    mouseReported_ = true;
    SwitchMouseMode(true);
  }
  AskWhetherUtf8Decoded();
}

// Once, after the first frame the window shows.
void TerminalBackend::AskWhetherUtf8Decoded() {
  if (utf8Asked_ || !session_.Utf8() || screen_.CurrentLayout() == Layout::TooSmall) return;
  utf8Asked_ = true;
  if (const std::optional<int> row = utf8Probe_.Ask()) {
    keys_.AwaitCursorReport(*row);
    screen_.CatchUp();
  }
}

// The answer, once the keys have read it.
void TerminalBackend::HeedCursorReport() {
  const std::optional<int> column = keys_.TakeCursorReport();
  if (!column || utf8Probe_.Decoded(*column)) return;
  session_.NoteUtf8NotDecoded();
  screen_.UsePlainGlyphs();
  screen_.Redraw();
}

void TerminalBackend::HandleResize() {
  if (!TakeResize()) return;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  resize_term(size.ws_row, size.ws_col);
  // Keys typed while the program was hidden are dropped before it is shown again.
  if (screen_.CurrentLayout() == Layout::TooSmall) DropWaitingKeys();
  screen_.TakeSize(size.ws_col, size.ws_row);
  screen_.Redraw();
}

// While the program is hidden, reads whatever the terminal has sent and drops it; Ctrl-C among it
// ends the program. True when something was dropped.
bool TerminalBackend::DropHiddenKeys() {
  return screen_.CurrentLayout() == Layout::TooSmall && DropWaitingKeys();
}

bool TerminalBackend::DropWaitingKeys() {
  const TerminalKeys::Dropped dropped = keys_.DropWaiting();
  EndIfHungUp();
  HeedCursorReport();
  if (dropped.ctrlC) QuitUnseen();
  return dropped.any;
}

void TerminalBackend::QuitUnseen() { EndProgram(QuitUnseenExitCode, "", false); }

// The terminal has gone: the program ends as SIGHUP would end it, and ends all the same where
// SIGHUP is ignored (nohup), instead of reading nothing for ever.
void TerminalBackend::EndIfHungUp() {
  if (!keys_.HungUp()) return;
  raise(SIGHUP);
  EndProgram(1, "", false);
}

// A mouse event's cell is on the program's screen: in a short window the rows above the one shown
// first are counted in.
Input TerminalBackend::ReadInput() {
  TeachKeysOnce();
  for (;;) {
    HandleResize();
    DropHiddenKeys();
    HeedCursorReport();
    if (std::optional<Input> input = keys_.Take()) {
      if (input->IsMouse()) {
        input->mouse.x += screen_.Left();
        input->mouse.y += screen_.Top();
      }
      return *input;
    }
    keys_.Wait(-1);
    EndIfHungUp();
  }
}

bool TerminalBackend::KeyReady() {
  TeachKeysOnce();
  HandleResize();
  DropHiddenKeys();
  const bool ready = keys_.KeyReady();
  EndIfHungUp();
  HeedCursorReport();
  return ready;
}

void TerminalBackend::TextEntry(bool reading) {
  keys_.TextEntry(reading);
  EndIfHungUp();
  HeedCursorReport();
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
    const int keys = screen_.CurrentLayout() == Layout::TooSmall ? STDIN_FILENO : -1;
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

void TerminalBackend::End(int, const std::string& lastWords) {
  session_.End(lastWords);
}

}  // namespace terminal

void StartTerminalConsole() {
  static terminal::TerminalBackend backend;
  backend.Start();
  UseBackend(&backend);
}

}  // namespace zib::platform
