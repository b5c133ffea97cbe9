// Whether the terminal decodes UTF-8, as the locale says it does: once a frame is on it, the
// terminal is asked (terminfo u7) where writing one multibyte glyph left its cursor. A terminal
// that decodes UTF-8 moves it one cell; one that takes each byte for a character of its own
// (Latin-1, or any other 8-bit set) moves it two or three. The glyph goes into a cell of the
// frame and the frame's own glyph stays there, so a terminal that decodes UTF-8 shows nothing
// new; the cursor goes back where the program had it.
//
// The reply comes with the keys, which take it aside (TerminalKeys::AwaitCursorReport): nothing
// waits for it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace zib::platform {

// How a cursor position report (terminfo u6) numbers rows and columns: from 1 ("\E[%i%d;%dR")
// or from 0 ("\E[%d;%dR"); nothing for any other form, which the keys do not read.
std::optional<int> ReportNumbering(std::string_view u6);

// Where the glyph goes, and which.
struct ProbeSite {
  int row = 0, column = 0;  // from 0, in the window
  char32_t probe = U' ';    // written before the question
  char32_t shown = U' ';    // the frame's glyph there, written back after it when it differs
  friend bool operator==(const ProbeSite&, const ProbeSite&) = default;
};

// The window's cells as the frame shows them, by row and column from 0; 0 for a cell that is not
// one plain character one column wide.
using ShownGlyph = std::function<char32_t(int row, int column)>;

// Chooses the cell, leaving room for the cursor to move three cells, and never on a row whose
// report would name row 1: xterm sends Ctrl-F3 as "CSI 1;5R", which reads as such a report. The
// glyph is the frame's own when at least two of its bytes print as characters in an 8-bit set
// whose bytes 128 to 159 are controls (as xterm's are); otherwise a stand-in that has two such
// bytes goes first, into a cell with a plain ASCII glyph where there is one, and the frame's glyph
// follows it. Nothing when the window has no room.
std::optional<ProbeSite> ChooseProbeSite(const ShownGlyph& shown, int rows, int columns,
                                         int numbering);

// Whether the reply's column says the glyph took one cell (or none), as it does where UTF-8 is
// decoded.
bool TookOneCell(const ProbeSite& site, int numbering, int column);

namespace terminal {

class Utf8Probe {
 public:
  // Asks the terminal through curses' screen, where a frame has just been drawn: once the locale
  // is UTF-8 and the terminal description has u7 and a u6 the keys read. Returns the row the
  // reply will name; nothing when the terminal was not asked.
  std::optional<int> Ask();

  // Whether the reply's column says the terminal decodes UTF-8.
  bool Decoded(int column) const { return TookOneCell(site_, numbering_, column); }

 private:
  ProbeSite site_;
  int numbering_ = 1;
};

}  // namespace terminal
}  // namespace zib::platform
