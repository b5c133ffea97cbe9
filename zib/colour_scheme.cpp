/*
 * Holds the shared colour scheme and menu-bar texts, and sets the scheme's default colours and
 * fill character.
 */
#include "draw_helpers.h"

namespace zib {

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

}  // namespace zib
