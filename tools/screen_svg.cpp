#include "screen_svg.h"

#include <array>

#include "cp437.h"

using namespace zib;

namespace screenshots {
namespace {

constexpr std::array<std::string_view, 16> VgaPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// The font's size in pixels: a monospace font's advance of about 0.6 em then fills a cell, and
// from this baseline the box-drawing and shade glyphs, about 1.16 em tall, reach just past the
// cell's top and bottom, so that frames and the desktop pattern join from row to row.
constexpr int FontSize = 15;
constexpr int Baseline = 14;

using platform::CellModel;

// Cells whose glyph shows nothing belong to whatever text run surrounds them.
bool ShowsNothing(unsigned char glyph) {
  return glyph == 0 || glyph == glyph::Blank || glyph == 255;
}

std::string EscapedGlyph(unsigned char code) {
  std::string text = Utf8ForCode(code);
  if (text == "&") return "&amp;";
  if (text == "<") return "&lt;";
  if (text == ">") return "&gt;";
  return text;
}

// name="value", with a blank before it.
std::string Attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + value + "\"";
}
std::string Attribute(const char* name, int value) {
  return Attribute(name, std::to_string(value));
}

void AppendRect(std::string& svg, int x, int y, int cells, int background) {
  svg += "<rect" + Attribute("x", x * CellWidth) + Attribute("y", y * CellHeight) +
         Attribute("width", cells * CellWidth) + Attribute("height", CellHeight) +
         Attribute("fill", std::string(VgaColour(background))) + "/>\n";
}

void AppendText(std::string& svg, const CellModel& screen, int x, int y, int cells) {
  const int foreground = platform::ForegroundOf(screen.At(x, y).attribute);
  svg += "<text" + Attribute("x", x * CellWidth) + Attribute("y", y * CellHeight + Baseline) +
         Attribute("fill", std::string(VgaColour(foreground))) +
         Attribute("textLength", cells * CellWidth) +
         Attribute("lengthAdjust", "spacingAndGlyphs") + Attribute("xml:space", "preserve") + ">";
  for (int i = x; i < x + cells; ++i) svg += EscapedGlyph(screen.At(i, y).glyph);
  svg += "</text>\n";
}

void AppendBackgroundRuns(std::string& svg, const CellModel& screen, int y) {
  int start = 0;
  for (int x = 1; x <= ScreenColumns; ++x) {
    const int background = platform::BackgroundOf(screen.At(start, y).attribute);
    if (x < ScreenColumns && platform::BackgroundOf(screen.At(x, y).attribute) == background)
      continue;
    AppendRect(svg, start, y, x - start, background);
    start = x;
  }
}

// A run starts at a visible glyph and takes in the following cells while they show nothing or
// share its foreground; blanks at its end are left out.
void AppendForegroundRuns(std::string& svg, const CellModel& screen, int y) {
  int x = 0;
  while (x < ScreenColumns) {
    if (ShowsNothing(screen.At(x, y).glyph)) {
      ++x;
      continue;
    }
    const int foreground = platform::ForegroundOf(screen.At(x, y).attribute);
    int end = x + 1;
    int lastVisible = x;
    while (end < ScreenColumns) {
      const platform::Cell& cell = screen.At(end, y);
      if (ShowsNothing(cell.glyph)) {
        ++end;
        continue;
      }
      if (platform::ForegroundOf(cell.attribute) != foreground) break;
      lastVisible = end++;
    }
    AppendText(svg, screen, x, y, lastVisible - x + 1);
    x = lastVisible + 1;
  }
}

}  // namespace

std::string_view VgaColour(int colour) { return VgaPalette[static_cast<std::size_t>(colour & 15)]; }

std::string RenderSvg(const CellModel& screen) {
  const int width = ScreenColumns * CellWidth;
  const int height = ScreenRows * CellHeight;
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg" +
      Attribute("xmlns", "http://www.w3.org/2000/svg") + Attribute("width", width) +
      Attribute("height", height) +
      Attribute("viewBox", "0 0 " + std::to_string(width) + " " + std::to_string(height)) +
      ">\n<g" + Attribute("shape-rendering", "crispEdges") + ">\n";
  for (int y = 0; y < ScreenRows; ++y) AppendBackgroundRuns(svg, screen, y);
  svg += "</g>\n<g" + Attribute("font-family", "'DejaVu Sans Mono', Consolas, monospace") +
         Attribute("font-size", std::to_string(FontSize) + "px") + ">\n";
  for (int y = 0; y < ScreenRows; ++y) AppendForegroundRuns(svg, screen, y);
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace screenshots
