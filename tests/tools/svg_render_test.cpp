// The SVG pictures of the screen: background runs as rectangles, foreground runs as text, glyphs
// and VGA colours as the console shows them.
#include <gtest/gtest.h>

#include <string>

#include "cell_model.h"
#include "screen_svg.h"

using namespace zib;

using platform::Attr;
using platform::CellModel;
using screenshots::RenderSvg;

namespace {

// Writes the text into row y from column x, one code page 437 byte a cell, in the attribute.
void Put(CellModel& screen, int x, int y, const std::string& text, std::uint8_t attribute) {
  // Each byte becomes one cell's glyph; the unsigned char cast keeps bytes above 127, such as the
  // frame glyphs, from turning negative. There is no bounds check, so the text must fit in the
  // row.
  for (char c : text) {
    screen.At(x, y).glyph = static_cast<unsigned char>(c);
    screen.At(x, y).attribute = attribute;
    ++x;
  }
}

// The search starts again one past each match, so matches that overlap are all counted:
// Count("aaa", "aa") is 2.
int Count(const std::string& text, const std::string& piece) {
  int count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Builds the exact tag the renderer must emit, because tests look for it verbatim. Height 17 is
// one row in pixels, and a cell is 9 pixels wide.
std::string Rect(int x, int y, int width, const char* fill) {
  return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
         std::to_string(width) + "\" height=\"17\" fill=\"" + fill + "\"/>";
}

// The width goes into textLength, so a run of n cells gets n times 9 pixels. y is the baseline, 14
// pixels below the row's top.
std::string Text(int x, int y, int width, const char* fill, const std::string& content) {
  return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" fill=\"" + fill +
         "\" textLength=\"" + std::to_string(width) +
         "\" lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\">" + content + "</text>";
}

}  // namespace

TEST(RenderSvg, BlankScreenIsOneBlackRectangleARowAndNoText) {
  const std::string svg = RenderSvg(CellModel());
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  // The size is 80 columns times 9 pixels (720) by 25 rows times 17 pixels (425).
  EXPECT_NE(svg.find("width=\"720\" height=\"425\" viewBox=\"0 0 720 425\""), std::string::npos);
  EXPECT_NE(svg.find("font-family=\"'DejaVu Sans Mono', Consolas, monospace\""), std::string::npos);
  EXPECT_EQ(Count(svg, "<rect "), 25);
  EXPECT_EQ(Count(svg, "fill=\"#000000\""), 25);
  EXPECT_NE(svg.find(Rect(0, 24 * 17, 720, "#000000")), std::string::npos);
  EXPECT_EQ(Count(svg, "<text "), 0);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(RenderSvg, BackgroundRunsBecomeRectangles) {
  CellModel screen;
  Put(screen, 0, 0, "   ", Attr(colour::White, colour::Blue));
  Put(screen, 3, 0, "  ", Attr(colour::White, colour::Cyan));
  Put(screen, 79, 0, " ", Attr(colour::White, colour::Brown));
  Put(screen, 10, 2, " ", Attr(colour::Black, colour::LightGrey, true));  // blink bit set
  const std::string svg = RenderSvg(screen);
  // Runs traced: columns 0 to 2 are blue, 3 cells or 27 pixels. Columns 3 and 4 are cyan, at x 27.
  // Columns 5 to 78 are the blank screen's black, 74 cells or 666 pixels at x 45. Column 79 is at
  // x 711.
  EXPECT_NE(svg.find(Rect(0, 0, 27, "#0000AA") + "\n" + Rect(27, 0, 18, "#00AAAA") + "\n" +
                     Rect(45, 0, 666, "#000000") + "\n" + Rect(711, 0, 9, "#AA5500") + "\n"),
            std::string::npos);
  EXPECT_NE(svg.find(Rect(90, 34, 9, "#AAAAAA")), std::string::npos);
  // Row 0 has four rectangles and row 2 has three: black, grey at x 90, then black. Each of the
  // other 23 rows has one.
  EXPECT_EQ(Count(svg, "<rect "), 4 + 3 + 23);
}

TEST(RenderSvg, ForegroundRunsBecomeTextWithEscapedGlyphs) {
  CellModel screen;
  // A run goes on across blanks of any colour and stops at a visible glyph of another colour;
  // blanks at its end are left out.
  Put(screen, 0, 0, "A<&>", Attr(colour::Yellow, colour::Blue));
  Put(screen, 4, 0, "  ", Attr(colour::Red, colour::Blue));
  Put(screen, 6, 0, "b  ", Attr(colour::Yellow, colour::Green));
  Put(screen, 9, 0, "C", Attr(colour::LightMagenta, colour::Green));
  const std::string frame = {
      static_cast<char>(glyph::DoubleTopLeft), static_cast<char>(glyph::DoubleHorizontal),
      static_cast<char>(glyph::MediumShade), static_cast<char>(glyph::LeftPointer)};
  Put(screen, 2, 3, frame, Attr(colour::Cyan, colour::Blue, true));
  const std::string svg = RenderSvg(screen);
  // Columns 0 to 6 hold "A<&>  b", 7 cells or 63 pixels; the blanks at 7 and 8 are dropped. The
  // LightMagenta C at column 9 starts a new run at x 81.
  EXPECT_NE(svg.find(Text(0, 14, 63, "#FFFF55", "A&lt;&amp;&gt;  b") + "\n" +
                     Text(81, 14, 9, "#FF55FF", "C") + "\n"),
            std::string::npos);
  // Column 2 gives x 18. The four code page 437 bytes come out as their Unicode box and shade
  // characters.
  EXPECT_NE(svg.find(Text(18, 3 * 17 + 14, 36, "#00AAAA", "╔═▒◄")), std::string::npos);
  EXPECT_EQ(Count(svg, "<text "), 3);
  EXPECT_EQ(Count(svg, "</text>"), 3);
}

TEST(RenderSvg, EveryColourHasItsVgaValue) {
  const struct {
    int colour;
    const char* fill;
  } cases[] = {{0, "#000000"},  {1, "#0000AA"},  {2, "#00AA00"},  {3, "#00AAAA"},
               {4, "#AA0000"},  {5, "#AA00AA"},  {6, "#AA5500"},  {7, "#AAAAAA"},
               {8, "#555555"},  {9, "#5555FF"},  {10, "#55FF55"}, {11, "#55FFFF"},
               {12, "#FF5555"}, {13, "#FF55FF"}, {14, "#FFFF55"}, {15, "#FFFFFF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    CellModel screen;
    // The whole row gets the tested colour as background, so a single rectangle 720 wide shows
    // what it maps to.
    Put(screen, 0, 0, std::string(ScreenColumns, ' '), Attr(colour::White, c.colour));
    // The foreground equals the background here, and the X is still drawn as text in that colour.
    Put(screen, 0, 0, "X", Attr(c.colour, c.colour));
    const std::string svg = RenderSvg(screen);
    EXPECT_NE(svg.find(Text(0, 14, 9, c.fill, "X")), std::string::npos);
    // Only the low three bits of a background count: 8 to 15 give 0 to 7.
    EXPECT_NE(svg.find(Rect(0, 0, 720, cases[c.colour & 7].fill)), std::string::npos);
  }
}
