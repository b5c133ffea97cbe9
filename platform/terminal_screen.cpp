// The terminal's screen (see terminal_screen.h). Only cells that differ from the last frame go to
// curses, in runs of one call per row; an unchanged frame costs no output.
//
// The window's size decides the layout:
//   - 80x25 or larger: the screen at the top-left;
//   - 80x24: 24 of the 25 rows, always with the cursor's row. The title row is hidden unless the
//     cursor is on it, then the bottom row; the window keeps showing the same rows while the
//     cursor stays on them. An arrow, white on red, in the right-hand corner next to the hidden
//     row says that one is hidden, and which;
//   - smaller, down to a floor of 60x20: the part of the screen around the cursor, moved as little
//     as needed to keep the cursor, and the field around it where it fits, in view; arrows on the
//     edges that hide rows or columns (terminal_view.h);
//   - smaller still: a request for a larger window. The program is not shown (the backend drops
//     the keys typed meanwhile).
#include "terminal_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "cp437.h"
#include "terminal_glyphs.h"

namespace zib::platform::terminal {
namespace {

constexpr int ShortRows = ScreenRows - 1;
constexpr std::uint8_t MarkAttribute = Attr(colour::White, colour::Red);

}  // namespace

void TerminalScreen::Prepare(bool utf8) {
  PrepareGlyphs(utf8);
  PrepareColours();
  const bool alternate = std::find(glyphAttributes_.begin(), glyphAttributes_.end(),
                                   static_cast<attr_t>(A_ALTCHARSET)) != glyphAttributes_.end();
  writer_.Prepare(utf8, alternate);
}

namespace {

// Whether the description enters its alternate set as a vt100 does, with the line-drawing set
// in G0 or G1, which is the set terminals of every kind take the checkerboard from. Other ways in
// (the PC font switch of TERM=ansi, for one) are not understood by the terminals that run under
// such a description, which then show the letters themselves.
bool SwitchesToLineDrawingSet() {
  auto text = [](const char* name) {
    const char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<const char*>(-1) ? std::string()
                                                                           : std::string(value);
  };
  const std::string enter = text("smacs");
  return enter == "\x1b(0" ||
         (enter == "\x0e" && text("enacs").find("\x1b)0") != std::string::npos);
}

}  // namespace

// Needs the terminal's description (for its alternate character set), so after curses starts.
void TerminalScreen::PrepareGlyphs(bool utf8) {
  const char* acsc = tigetstr("acsc");
  const bool hasAcsc = acsc != nullptr && acsc != reinterpret_cast<const char*>(-1);
  TerminalCharset charset{utf8, LocaleEncodes, hasAcsc ? acsc : ""};
  if (plainGlyphs_) {
    const bool unicodeLines =
        LinesSentAsUnicode(std::getenv("NCURSES_NO_UTF8_ACS"), tigetnum("U8"), std::getenv("TERM"));
    charset = PlainCharset(unicodeLines ? "" : charset.alternateSet);
  }
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<unsigned char>(code);
    const TerminalGlyph glyph = TerminalGlyphFor(c, charset);
    glyphs_[c] = static_cast<wchar_t>(glyph.ch);
    glyphAttributes_[c] = glyph.alternate ? A_ALTCHARSET : A_NORMAL;
    narrow_[c] = glyph.alternate || wcwidth(glyphs_[c]) == 1;
  }
  // A run of one glyph costs a glyph and a count where the terminal has rep, but only a glyph of
  // one byte can be repeated safely: terminals differ in whether rep repeats a character of
  // several. The desktop's ▒ is the alternate set's checkerboard, a single byte, where the
  // terminal has that and keeps its alternate set in UTF-8 (no U8; curses itself turns the set
  // into UTF-8 where U8 says the terminal needs it).
  const char* rep = tigetstr("rep");
  const bool hasRep = rep != nullptr && rep != reinterpret_cast<const char*>(-1);
  const chtype board = acs_map[static_cast<unsigned char>('a')];
  if (utf8 && hasRep && (board & A_ALTCHARSET) != 0 && (board & A_CHARTEXT) < 0x80 &&
      tigetnum("U8") <= 0 && std::getenv("NCURSES_NO_UTF8_ACS") == nullptr &&
      SwitchesToLineDrawingSet()) {
    glyphs_[glyph::MediumShade] = L'a';
    glyphAttributes_[glyph::MediumShade] = A_ALTCHARSET;
    narrow_[glyph::MediumShade] = true;
  }
}

void TerminalScreen::UsePlainGlyphs() {
  plainGlyphs_ = true;
  PrepareGlyphs(false);
}

// The terminal's colour depth, from its description: 24-bit colour for a direct-colour one.
void TerminalScreen::PrepareColours() {
  const bool pairs = COLOR_PAIRS >= 129;
  if (!has_colors()) {
    colourDepth_ = ColourDepth::Mono;
  } else if (COLORS > 256 && tigetflag("RGB") > 0 && pairs) {
    colourDepth_ = ColourDepth::Direct;
  } else if (COLORS >= 256 && pairs) {
    colourDepth_ = ColourDepth::Indexed256;
  } else if (COLORS >= 16 && pairs) {
    colourDepth_ = ColourDepth::Ansi16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colourDepth_ = ColourDepth::Ansi8;
  } else {
    colourDepth_ = ColourDepth::Mono;
  }
  for (int foreground = 0; foreground < 16; ++foreground) {
    for (int background = 0; background < 8; ++background) {
      colours_[static_cast<std::size_t>(foreground * 8 + background)] =
          ColoursFor(foreground, background, colourDepth_);
    }
  }
}

// Every foreground and background pair has its own curses pair, 1 + fg * 8 + bg, except with 8
// colours: there the pairs are the 64 combinations of the terminal's colours, and pair 0, which
// curses fixes as white on black, serves that combination.
Look TerminalScreen::LookFor(std::uint8_t attribute) {
  const ColourChoice& colours = colours_[static_cast<std::size_t>(ForegroundOf(attribute) * 8 + BackgroundOf(attribute))];
  attr_t attributes = BlinksIn(attribute) ? A_BLINK : A_NORMAL;
  if (colours.bold) attributes |= A_BOLD;
  if (colours.reverse) attributes |= A_REVERSE;
  if (colours.underline) attributes |= A_UNDERLINE;
  switch (colourDepth_) {
    case ColourDepth::Mono:
      return {0, attributes};
    case ColourDepth::Ansi8: {
      const int index = colours.foreground * 8 + colours.background;
      constexpr int WhiteOnBlack = 7 * 8;
      const int number = index == WhiteOnBlack ? 0 : (index < WhiteOnBlack ? index + 1 : index);
      return {Pair(number, colours.foreground, colours.background), attributes};
    }
    default:
      return {Pair(1 + ForegroundOf(attribute) * 8 + BackgroundOf(attribute), colours.foreground,
                   colours.background),
              attributes};
  }
}

short TerminalScreen::Pair(int number, int foreground, int background) {
  auto index = static_cast<std::size_t>(number);
  if (number > 0 && !pairReady_[index]) {
    init_extended_pair(number, foreground, background);
    pairReady_[index] = true;
  }
  return static_cast<short>(number);
}

// Cells of a screen row, as far as the window shows them.
void TerminalScreen::PutShown(int x, int y, const Cell* cells, int count) {
  const int first = std::max(x, left_), end = std::min(x + count, left_ + viewColumns_);
  if (first < end) PutCells(first - left_, y, cells + (first - x), end - first);
}

// A run of cells on one row goes to curses in one call. A glyph that does not take exactly one
// column goes on its own, so that each cell still lands in its own column. A row the window does
// not show is left out.
void TerminalScreen::PutCells(int x, int y, const Cell* cells, int count) {
  const int row = y - top_;
  if (row < 0 || row >= LINES) return;
  std::array<cchar_t, ScreenColumns> drawn;
  int start = 0;  // the first cell not yet handed to curses
  auto handOver = [&](int end) {
    if (end > start) {
      mvwadd_wchnstr(stdscr, row, x + start, &drawn[static_cast<std::size_t>(start)], end - start);
    }
    start = end;
  };
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (i > 0 && cells[i] == cells[i - 1]) {
      drawn[at] = drawn[at - 1];
    } else {
      const wchar_t text[2] = {glyphs_[cells[i].glyph], L'\0'};
      const Look look = LookFor(cells[i].attribute);
      setcchar(&drawn[at], text, look.attributes | glyphAttributes_[cells[i].glyph], look.pair, nullptr);
    }
    if (!narrow_[cells[i].glyph]) {
      handOver(i);
      handOver(i + 1);
    }
  }
  handOver(count);
}

// The frame writer sends what changed; curses' own update runs only for what it left.
void TerminalScreen::Flush() {
  if (layout_ == Layout::Short) PutHiddenRowMark();
  if (layout_ == Layout::Viewport) PutViewMarks();
  wmove(stdscr, cursorY_ - top_, cursorX_ - left_);
  const bool written = writer_.Write();
  wnoutrefresh(stdscr);
  if (written) return;
  doupdate();
  writer_.Updated();
}

// The question ends with curses' plain look, on the way to which curses queues a reset to the
// terminal's own colours (op) in its output: that goes out now, followed by pair 0's colours, which
// curses takes the terminal to show from here on.
void TerminalScreen::CatchUp() {
  wnoutrefresh(stdscr);
  doupdate();
  writer_.FollowColourReset();
  doupdate();
  writer_.Updated();
}

// A clear of the terminal, or the return to it after a suspension, that curses has pending is
// done by curses before the cells of a frame go out, with nothing new to draw yet.
void TerminalScreen::Settle() {
  if (isendwin() || is_cleared(curscr) || is_cleared(newscr)) {
    wnoutrefresh(stdscr);
    doupdate();
    writer_.Updated();
  }
}

// Only cells that differ from the last frame go to curses; an unchanged screen with the cursor
// where it was costs no output at all. When the cursor moves onto the row a short window hides,
// the window shows the other 24 rows instead; a smaller window follows the cursor.
void TerminalScreen::Show(const CellModel& screen) {
  const int cursorRow = std::clamp(screen.CursorY(), 0, ScreenRows - 1);
  const bool moved = (layout_ == Layout::Short && FollowCursor(screen.CursorY())) ||
                     (layout_ == Layout::Viewport &&
                      FollowView(screen.CursorX(), screen.CursorY(),
                                 FieldAround(&screen.At(0, cursorRow), screen.CursorX())));
  const bool drawing = layout_ != Layout::TooSmall && !moved;
  if (drawing) Settle();
  bool changed = !shownValid_;
  for (int y = 0; y < ScreenRows; ++y) {
    auto& shownRow = shown_[static_cast<std::size_t>(y)];
    auto shown = [&](int x) -> Cell& { return shownRow[static_cast<std::size_t>(x)]; };
    if (shownValid_ && std::memcmp(&screen.At(0, y), shownRow.data(), sizeof shownRow) == 0) continue;
    auto differs = [&](int x) { return !shownValid_ || screen.At(x, y) != shown(x); };
    for (int x = 0; x < ScreenColumns;) {
      if (!differs(x)) {
        ++x;
        continue;
      }
      const int start = x;
      for (; x < ScreenColumns && differs(x); ++x) shown(x) = screen.At(x, y);
      changed = true;
      if (drawing) PutShown(start, y, &shown(start), x - start);
    }
  }
  shownValid_ = true;
  if (screen.CursorX() != cursorX_ || screen.CursorY() != cursorY_) changed = true;
  cursorX_ = screen.CursorX();
  cursorY_ = screen.CursorY();
  if (moved) {
    Redraw();
  } else if (changed && drawing) {
    Flush();
  }
}

void TerminalScreen::TakeSize(int columns, int rows) {
  const Layout before = layout_;
  layout_ = LayoutFor(columns, rows);
  viewColumns_ = std::min(columns, ScreenColumns);
  viewRows_ = std::min(rows, ScreenRows);
  if (layout_ == Layout::Short && before != Layout::Short) top_ = cursorY_ == 0 ? 0 : 1;
  if (layout_ == Layout::Viewport) {
    // As with 24 rows, the bottom rows (the status row) are kept unless the cursor is above them.
    // Back from a window too small, the same part as before.
    if (before == Layout::Whole || before == Layout::Short) {
      top_ = cursorY_ < 0 ? ScreenRows - viewRows_ : std::clamp(cursorY_, 0, ScreenRows - viewRows_);
    }
    const int y = std::clamp(cursorY_, 0, ScreenRows - 1);
    const Span field = shownValid_ ? FieldAround(shown_[static_cast<std::size_t>(y)].data(), cursorX_)
                                   : Span{cursorX_, cursorX_};
    left_ = std::clamp(left_, 0, ScreenColumns - viewColumns_);
    top_ = std::clamp(top_, 0, ScreenRows - viewRows_);
    FollowView(cursorX_, cursorY_, field);
  }
  if (layout_ == Layout::Whole) top_ = 0;
  if (layout_ == Layout::Whole || layout_ == Layout::Short) left_ = 0;
}

// In a short window, moves the rows shown so that the cursor's row is among them. True when
// they moved.
bool TerminalScreen::FollowCursor(int cursorY) {
  int top = top_;
  if (cursorY < top) top = cursorY;
  if (cursorY >= top + ShortRows) top = cursorY - ShortRows + 1;
  if (top == top_) return false;
  top_ = top;
  return true;
}

// In a window smaller than 80x24, moves the part shown so that the cursor, and the field around
// it where it fits, are in view. True when it moved.
bool TerminalScreen::FollowView(int cursorX, int cursorY, Span field) {
  const ViewOrigin origin =
      terminal::FollowCursor({left_, top_}, viewColumns_, viewRows_, cursorX, cursorY, field);
  if (origin == ViewOrigin{left_, top_}) return false;
  left_ = origin.left;
  top_ = origin.top;
  return true;
}

void TerminalScreen::PutViewMarks() {
  const std::vector<Mark> marks =
      MarksFor({left_, top_}, viewColumns_, viewRows_, cursorX_ - left_, cursorY_ - top_);
  for (const Mark& mark : marks) {
    PutMark(mark.column, mark.row, mark.glyph);
  }
}

void TerminalScreen::PutMark(int column, int row, unsigned char arrow) {
  const wchar_t text[2] = {glyphs_[arrow], L'\0'};
  const Look look = LookFor(MarkAttribute);
  cchar_t mark;
  setcchar(&mark, text, look.attributes | glyphAttributes_[arrow], look.pair, nullptr);
  mvwadd_wchnstr(stdscr, row, column, &mark, 1);
}

void TerminalScreen::PutHiddenRowMark() {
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
void TerminalScreen::Redraw() {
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
  Settle();
  if (!shownValid_) return;
  for (int y = 0; y < ScreenRows; ++y) {
    PutShown(0, y, shown_[static_cast<std::size_t>(y)].data(), ScreenColumns);
  }
  Flush();
}

void TerminalScreen::DrawTooSmallMessage() {
  char size[64], atLeast[64];
  std::snprintf(size, sizeof size, "The window is too small: %dx%d.", COLS, LINES);
  std::snprintf(atLeast, sizeof atLeast, "Please make it at least %dx%d,", FloorColumns, FloorRows);
  const std::array<const char*, 3> lines = {size, atLeast,
                                            "or press Ctrl-C to quit."};
  int top = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int length = static_cast<int>(std::strlen(lines[i]));
    int left = std::max(0, (COLS - length) / 2);
    mvwaddnstr(stdscr, top + static_cast<int>(i), left, lines[i], COLS - left);
  }
}

}  // namespace zib::platform::terminal
