/*
 * Draws framed text boxes of four, six or ten lines with a drop shadow, and erases the four- and
 * six-line ones by painting the medium-shade pattern back over them. Each public box passes its
 * lines and a fixed width to DrawFramedBox. Each overload without colour arguments takes its
 * colours from ColourScheme, masked to the low byte.
 */
#include <initializer_list>

#include "draw_helpers.h"

namespace zib {

namespace {

// Draws a framed box of the given width with one text line per side row, in the order the
// screen shows it being built: frame, shadow, then the text lines over both.
void DrawFramedBox(std::initializer_list<const ShortText*> lines, int width, int textColour,
                   int boxBack, int frameColour, int col, int row) {
  // Example: a four-line box of width 31 at (10, 5). The frame fills columns 10 to 40 on rows 5 to
  // 10 and the text sits at column 11 on rows 6 to 9. The shadow takes columns 41 and 42 on rows 6
  // to 10, plus row 11 from column 12 to 42.
  const int lineCount = static_cast<int>(lines.size());
  SetTextColour(frameColour);
  SetBackColour(boxBack);
  MoveCursor(col, row);
  zib::WriteFrameRow(glyph::DoubleTopLeft, glyph::DoubleHorizontal, glyph::DoubleTopRight, width);
  for (int k = 1; k <= lineCount; ++k) {
    MoveCursor(col, row + k);
    zib::WriteFrameRow(glyph::DoubleVertical, glyph::Blank, glyph::DoubleVertical, width);
  }
  MoveCursor(col, row + lineCount + 1);
  zib::WriteFrameRow(glyph::DoubleBottomLeft, glyph::DoubleHorizontal, glyph::DoubleBottomRight,
                     width);

  // The shadow is always light grey on black; its colours do not come from the scheme.
  SetBackColour(colour::Black);
  SetTextColour(colour::LightGrey);
  for (int r = row + 1; r <= row + lineCount + 1; ++r) {
    MoveCursor(col + width, r);
    zib::WriteRun(glyph::LightShade, 2);
  }
  MoveCursor(col + 2, row + lineCount + 2);
  zib::WriteRun(glyph::LightShade, width);

  // The text goes on last, over the blank inner cells the frame rows left, in textColour on
  // boxBack.
  SetBackColour(boxBack);
  SetTextColour(textColour);
  int k = 1;
  for (const ShortText* line : lines) zib::WriteTextAt(col + 1, row + k++, *line);

  // Whatever colours were passed in, the box always ends with blue text on light grey set.
  SetTextColour(colour::Blue);
  SetBackColour(colour::LightGrey);
}

// Scheme fields are masked to their low byte before they are used as colours.
int SchemeText() { return ColourScheme.BoxText & 0xFF; }
int SchemeBack() { return ColourScheme.BoxBack & 0xFF; }
int SchemeFrame() { return ColourScheme.BoxFrame & 0xFF; }

}  // namespace

void FourLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                 const ShortText& line4, int textColour, int boxBack, int frameColour, int col,
                 int row) {
  // Box widths are fixed at 31, 48 and 59 cells including the frame, and the shadow adds two more
  // columns.
  DrawFramedBox({&line1, &line2, &line3, &line4}, 31, textColour, boxBack, frameColour, col, row);
}

void FourLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                 const ShortText& line4, int col, int row) {
  FourLineBox(line1, line2, line3, line4, SchemeText(), SchemeBack(), SchemeFrame(), col, row);
}

void SixLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                const ShortText& line4, const ShortText& line5, const ShortText& line6,
                int textColour, int boxBack, int frameColour, int col, int row) {
  DrawFramedBox({&line1, &line2, &line3, &line4, &line5, &line6}, 48, textColour, boxBack,
                frameColour, col, row);
}

void SixLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                const ShortText& line4, const ShortText& line5, const ShortText& line6, int col,
                int row) {
  SixLineBox(line1, line2, line3, line4, line5, line6, SchemeText(), SchemeBack(), SchemeFrame(),
             col, row);
}

void TenLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                const ShortText& line4, const ShortText& line5, const ShortText& line6,
                const ShortText& line7, const ShortText& line8, const ShortText& line9,
                const ShortText& line10, int textColour, int boxBack, int frameColour, int col,
                int row) {
  DrawFramedBox({&line1, &line2, &line3, &line4, &line5, &line6, &line7, &line8, &line9, &line10},
                59, textColour, boxBack, frameColour, col, row);
}

void TenLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                const ShortText& line4, const ShortText& line5, const ShortText& line6,
                const ShortText& line7, const ShortText& line8, const ShortText& line9,
                const ShortText& line10, int col, int row) {
  TenLineBox(line1, line2, line3, line4, line5, line6, line7, line8, line9, line10, SchemeText(),
             SchemeBack(), SchemeFrame(), col, row);
}

void EraseFourLineBox(int col, int row, int patternFore, int patternBack) {
  // The area is 38 columns by 8 rows from (col, row). It covers the 33 columns and 7 rows that a
  // four-line box and its shadow use.
  zib::PaintPattern(col, row, 38, 8, patternFore, patternBack);
}

void EraseFourLineBox(int col, int row) {
  // Without colour arguments, the pattern is painted in the scheme's desktop colours.
  EraseFourLineBox(col, row, ColourScheme.DesktopFore & 0xFF, ColourScheme.DesktopBack & 0xFF);
}

void EraseSixLineBox(int col, int row, int patternFore, int patternBack) {
  // The area is 50 columns by 10 rows. It covers the 50 columns and 9 rows that a six-line box and
  // its shadow use.
  zib::PaintPattern(col, row, 50, 10, patternFore, patternBack);
}

void EraseSixLineBox(int col, int row) {
  EraseSixLineBox(col, row, ColourScheme.DesktopFore & 0xFF, ColourScheme.DesktopBack & 0xFF);
}

}  // namespace zib
