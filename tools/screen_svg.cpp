#include "screen_svg.h"

#include <array>

#include "cp437.h"

namespace screenshots {
namespace {

constexpr std::array<std::string_view, 16> VgaPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// The font's size in pixels: a monospace font's advance of about 0.6 em then fills a cell, and
// the baseline sits where the box-drawing glyphs reach from the top to the bottom of their cell.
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

void AppendRect(std::string& svg, int x, int y, int cells, int background) {
  svg += "<rect x=\"" + std::to_string(x * CellWidth) + "\" y=\"" + std::to_string(y * CellHeight) +
         "\" width=\"" + std::to_string(cells * CellWidth) + "\" height=\"" +
         std::to_string(CellHeight) + "\" fill=\"" + std::string(VgaColour(background)) + "\"/>\n";
}

void AppendText(std::string& svg, const CellModel& screen, int x, int y, int cells) {
  const int foreground = platform::ForegroundOf(screen.At(x, y).attribute);
  svg += "<text x=\"" + std::to_string(x * CellWidth) + "\" y=\"" +
         std::to_string(y * CellHeight + Baseline) + "\" fill=\"" +
         std::string(VgaColour(foreground)) + "\" textLength=\"" + std::to_string(cells * CellWidth) +
         "\" lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\">";
  for (int i = x; i < x + cells; ++i) svg += EscapedGlyph(screen.At(i, y).glyph);
  svg += "</text>\n";
}

void AppendBackgroundRuns(std::string& svg, const CellModel& screen, int y) {
  int start = 0;
  for (int x = 1; x <= ScreenColumns; ++x) {
    const int background = platform::BackgroundOf(screen.At(start, y).attribute);
    if (x < ScreenColumns && platform::BackgroundOf(screen.At(x, y).attribute) == background) continue;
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
  const std::string width = std::to_string(ScreenColumns * CellWidth);
  const std::string height = std::to_string(ScreenRows * CellHeight);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" +
                    height + "\" viewBox=\"0 0 " + width + " " + height + "\">\n"
                    "<g shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < ScreenRows; ++y) AppendBackgroundRuns(svg, screen, y);
  svg += "</g>\n<g font-family=\"'DejaVu Sans Mono', Consolas, monospace\" font-size=\"" +
         std::to_string(FontSize) + "px\">\n";
  for (int y = 0; y < ScreenRows; ++y) AppendForegroundRuns(svg, screen, y);
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace screenshots
