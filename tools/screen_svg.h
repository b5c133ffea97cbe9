// Pictures of the console: a cell model drawn as SVG, with the glyphs and the VGA text colours the
// screen shows.
#pragma once

#include <string>
#include <string_view>

#include "cell_model.h"

namespace screenshots {

// Size of one cell of the picture in pixels.
constexpr int CellWidth = 9;
constexpr int CellHeight = 17;

// The VGA text-mode colour 0 to 15 as "#RRGGBB".
std::string_view VgaColour(int colour);

// The whole screen as an SVG document: one rectangle per run of equal background colour in a row,
// and one text element per run of equal foreground colour, stretched to its cells so that columns
// line up whatever monospace font shows it. Blinking shows as steady text.
std::string RenderSvg(const zib::platform::CellModel& screen);

}  // namespace screenshots
