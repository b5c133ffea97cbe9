// The terminal's screen: the glyph each code page 437 code is drawn with in the locale's
// encoding, the colour pair and attributes each attribute byte is drawn with at the terminal's
// colour depth, and the frames, sent through curses as far as they differ from the last one.
// How the 80x25 screen meets the window: whole; 24 of its rows with the hidden one marked; the
// part around the cursor, with the edges that hide cells marked; or not at all, a request for a
// larger window in its place (terminal_view.h). Curses drawing only: it reads no keys
// and takes no terminal modes, so it can draw into any curses screen (the bench's too).
#pragma once

#include <array>
#include <cstdint>

#include "cell_model.h"
#include "terminal_frame_writer.h"  // curses, with its wide characters
#include "terminal_colours.h"
#include "terminal_view.h"

namespace zib::platform::terminal {

// How curses draws one attribute byte: a colour pair and video attributes.
struct Look {
  short pair;
  attr_t attributes;
};

class TerminalScreen {
 public:
  // The glyphs for the locale (utf8, or its own character set) and the terminal's alternate
  // set, and the colours for the terminal's depth: once curses has the terminal and has started
  // its colours.
  void Prepare(bool utf8);

  // The terminal does not decode UTF-8 after all: from now on the glyphs are those of a locale
  // without it (ASCII and the alternate set, as in the C locale). Redraw shows them.
  void UsePlainGlyphs();

  // The layout for a window of this size.
  void TakeSize(int columns, int rows);
  Layout CurrentLayout() const { return layout_; }
  int Top() const { return top_; }    // the screen row (from 0) on the window's first row
  int Left() const { return left_; }  // the screen column (from 0) on its first column

  // Sends what differs from the last frame (the first frame whole); nothing when nothing changed.
  void Show(const CellModel& screen);

  // Draws the whole window afresh: the last frame, or the request for a larger window when the
  // frame does not fit.
  void Redraw();
  // Curses brings the terminal's attributes back in line with its own record after bytes sent
  // past the screen (the question whether the terminal decodes UTF-8); nothing else is drawn.
  void CatchUp();

 private:
  void PrepareGlyphs(bool utf8);
  void PrepareColours();
  Look LookFor(std::uint8_t attribute);
  short Pair(int number, int foreground, int background);
  void PutShown(int x, int y, const Cell* cells, int count);
  void PutCells(int x, int y, const Cell* cells, int count);
  void Flush();
  void Settle();
  void DrawTooSmallMessage();
  bool FollowCursor(int cursorY);
  bool FollowView(int cursorX, int cursorY, Span field);
  void PutHiddenRowMark();
  void PutViewMarks();
  void PutMark(int column, int row, unsigned char arrow);

  std::array<std::array<Cell, ScreenColumns>, ScreenRows> shown_{};
  bool shownValid_ = false;  // whether shown_ holds a frame yet
  int cursorX_ = -1, cursorY_ = -1;
  Layout layout_ = Layout::Whole;
  int top_ = 0;   // the screen row on the window's first row
  int left_ = 0;  // the screen column on the window's first column
  int viewColumns_ = ScreenColumns, viewRows_ = ScreenRows;  // the screen cells the window shows
  std::array<wchar_t, 256> glyphs_{};
  std::array<attr_t, 256> glyphAttributes_{};  // A_ALTCHARSET for glyphs of the alternate set
  std::array<bool, 256> narrow_{};  // whether the glyph takes exactly one column
  bool plainGlyphs_ = false;
  ColourDepth colourDepth_ = ColourDepth::Mono;
  std::array<ColourChoice, 128> colours_{};  // by foreground * 8 + background
  std::array<bool, 129> pairReady_{};
  FrameWriter writer_;
};

}  // namespace zib::platform::terminal
