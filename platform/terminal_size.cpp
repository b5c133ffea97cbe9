// The terminal backend's size: the window's size is read again after each change, and the whole
// terminal redrawn, with the last frame at the top-left or, when the frame does not fit, a request
// for a larger window in its place.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "terminal_backend.h"
#include "terminal_guard.h"

namespace platform::terminal {

void TerminalBackend::HandleResize() {
  if (!TakeResize()) return;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  resize_term(size.ws_row, size.ws_col);
  fits_ = size.ws_col >= ScreenColumns && size.ws_row >= ScreenRows;
  Redraw();
}

// Draws the whole terminal afresh: the last frame at the top-left, or the request for a larger
// window when the frame does not fit.
void TerminalBackend::Redraw() {
  werase(stdscr);
  clearok(curscr, TRUE);
  if (!fits_) {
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
  const std::array<const char*, 2> lines = {size, "Please make it at least 80x25."};
  int top = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int length = static_cast<int>(std::strlen(lines[i]));
    int left = std::max(0, (COLS - length) / 2);
    mvwaddnstr(stdscr, top + static_cast<int>(i), left, lines[i], COLS - left);
  }
}

}  // namespace platform::terminal
