#include "draw_helpers.h"

ColourSchemeRecord ColourScheme{};
MenuBarItemTexts MenuBarItems{};

void SetDefaultColours() {
  ColourScheme.FillChar = glyph::MediumShade;
  ColourScheme.DesktopFore = colour::Blue;
  ColourScheme.DesktopBack = colour::LightGrey;
  ColourScheme.BarFore = colour::Red;
  ColourScheme.BoxText = colour::Blue;
  ColourScheme.BoxBack = colour::LightGrey;
  ColourScheme.BoxFrame = colour::Blue;
}

namespace zib {

void WriteRun(unsigned char ch, int count) {
  for (int i = 0; i < count; ++i) WriteChar(ch);
}

void WriteTextAt(int col, int row, const ShortText& text) {
  MoveCursor(col, row);
  WriteText(CutText(text, MaxText));
}

}  // namespace zib
