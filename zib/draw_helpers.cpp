#include "draw_helpers.h"

namespace zib {

namespace zib {

void WriteRun(unsigned char ch, int count) {
  for (int i = 0; i < count; ++i) WriteChar(ch);
}

void WriteFrameRow(unsigned char left, unsigned char fill, unsigned char right, int width) {
  WriteChar(left);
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

}  // namespace zib

}  // namespace zib
