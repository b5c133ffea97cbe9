// The terminal backend's size. The window's size is read again after each change (and whenever
// the guard notes one, as after the program is continued), and the whole window redrawn before the
// next key is read:
//   - 80x25 or larger: the screen at the top-left;
//   - 80x24: 24 of the 25 rows, always with the cursor's row. The title row is hidden unless the
//     cursor is on it, then the bottom row; the window keeps showing the same rows while the
//     cursor stays on them. An arrow, white on red, in the right-hand corner next to the hidden
//     row says that one is hidden, and which;
//   - smaller: a request for a larger window. The program is not shown, so no key reaches it:
//     what is typed is read and dropped, and Ctrl-C ends the program at once, the terminal given
//     back and nothing written, with exit code 1.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "console_internal.h"
#include "terminal_backend.h"
#include "terminal_guard.h"

namespace zib::platform::terminal {
namespace {

constexpr int ShortRows = ScreenRows - 1;
constexpr int QuitUnseenExitCode = 1;
constexpr std::uint8_t MarkAttribute = Attr(colour::White, colour::Red);

}  // namespace

void TerminalBackend::TakeSize(int columns, int rows) {
  const Layout before = layout_;
  if (columns < ScreenColumns || rows < ShortRows) {
    layout_ = Layout::TooSmall;
  } else if (rows < ScreenRows) {
    layout_ = Layout::Short;
  } else {
    layout_ = Layout::Whole;
  }
  if (layout_ == Layout::Short && before != Layout::Short) top_ = cursorY_ == 0 ? 0 : 1;
  if (layout_ != Layout::Short) top_ = 0;
}

void TerminalBackend::HandleResize() {
  if (!TakeResize()) return;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  resize_term(size.ws_row, size.ws_col);
  // Keys typed while the program was hidden are dropped before it is shown again.
  if (layout_ == Layout::TooSmall) DropWaitingKeys();
  TakeSize(size.ws_col, size.ws_row);
  Redraw();
}

// In a short window, moves the rows shown so that the cursor's row is among them. True when
// they moved.
bool TerminalBackend::FollowCursor(int cursorY) {
  int top = top_;
  if (cursorY < top) top = cursorY;
  if (cursorY >= top + ShortRows) top = cursorY - ShortRows + 1;
  if (top == top_) return false;
  top_ = top;
  return true;
}

void TerminalBackend::PutHiddenRowMark() {
  const bool above = top_ > 0;
  const unsigned char arrow = above ? glyph::UpArrow : glyph::DownArrow;
  const wchar_t text[2] = {glyphs_[arrow], L'\0'};
  const Look look = LookFor(MarkAttribute);
  cchar_t mark;
  setcchar(&mark, text, look.attributes | glyphAttributes_[arrow], look.pair, nullptr);
  mvwadd_wchnstr(stdscr, above ? 0 : ShortRows - 1, ScreenColumns - 1, &mark, 1);
}

// Draws the whole window afresh: the last frame, or the request for a larger window when the
// frame does not fit.
void TerminalBackend::Redraw() {
  werase(stdscr);
  clearok(curscr, TRUE);
  if (layout_ == Layout::TooSmall) {
    curs_set(0);
    DrawTooSmallMessage();
    wnoutrefresh(stdscr);
    doupdate();
    return;
  }
  curs_set(1);
  if (!shownValid_) {
    wnoutrefresh(stdscr);
    doupdate();
    return;
  }
  for (int y = 0; y < ScreenRows; ++y) {
    PutCells(0, y, shown_[static_cast<std::size_t>(y)].data(), ScreenColumns);
  }
  Flush();
}

void TerminalBackend::DrawTooSmallMessage() {
  char size[64];
  std::snprintf(size, sizeof size, "The window is too small: %dx%d.", COLS, LINES);
  const std::array<const char*, 3> lines = {size, "Please make it at least 80x24,",
                                            "or press Ctrl-C to quit."};
  int top = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int length = static_cast<int>(std::strlen(lines[i]));
    int left = std::max(0, (COLS - length) / 2);
    mvwaddnstr(stdscr, top + static_cast<int>(i), left, lines[i], COLS - left);
  }
}

// While the program is hidden, reads whatever the terminal has sent and drops it; Ctrl-C among it
// ends the program. True when something was dropped.
bool TerminalBackend::DropHiddenKeys() { return layout_ == Layout::TooSmall && DropWaitingKeys(); }

bool TerminalBackend::DropWaitingKeys() {
  TakeWaitingInput();
  const bool quit = std::any_of(pending_.begin(), pending_.end(), [](const InputItem& item) {
    return item.paste == 0 && item.key == Key{key::CtrlC, 0};
  });
  if (quit) QuitUnseen();
  const bool dropped = !pending_.empty();
  ClearPending();
  return dropped;
}

void TerminalBackend::QuitUnseen() {
  EndProgram(QuitUnseenExitCode, "", false);
}

}  // namespace zib::platform::terminal
