/*
 * Holds the toolkit's low-level drawing steps, each built from cursor moves and single-character
 * writes.
 */
#include "draw_helpers.h"

#include "backend.h"

namespace zib {

namespace zib {

void WriteRun(unsigned char ch, int count) {
  for (int i = 0; i < count; ++i) WriteChar(ch);
}

void WriteFrameRow(unsigned char left, unsigned char fill, unsigned char right, int width) {
  WriteChar(left);
  // A width below 2 writes no fill, but both end characters are still written.
  WriteRun(fill, width - 2);
  WriteChar(right);
}

void PaintPattern(int col, int row, int width, int height, int patternFore, int patternBack) {
  SetTextColour(patternFore);
  SetBackColour(patternBack);
  for (int r = row; r < row + height; ++r) {
    MoveCursor(col, r);
    WriteRun(glyph::MediumShade, width);
  }
}

void WriteTextAt(int col, int row, const ShortText& text) {
  MoveCursor(col, row);
  WriteText(CutText(text, MaxText));
}

void AddClickCells(int col, int row, int width, const ShortText& keys) {
  const platform::CellModel& screen = platform::Screen();
  // Window-relative cells become screen cells: col 3, row 2 in a window at left 10, top 5 gives x
  // from 13 to 12+width on row y 7.
  const int x = screen.WindowLeft() + col;
  const int y = screen.WindowTop() + row;
  AddClickArea(x, y, x + width - 1, y, keys);
}

}  // namespace zib

}  // namespace zib
