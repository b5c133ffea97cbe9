/*
 * Checks zib's framed boxes and their erase routines on a headless console. Each test makes a
 * fresh HeadlessConsole, often covers the screen with dots so untouched cells show, draws or
 * erases, and reads text and attributes back through 1-based Text and Colours rectangles. Four-,
 * six- and ten-line boxes are drawn in two forms, one with explicit text, background and frame
 * colours and one using ColourScheme; BoxPicture builds the expected text and colour letters from
 * a width and a line count. Other tests pin how overlong lines, frames past column 80 and a write
 * to the bottom-right cell behave, and that erasing paints the pattern in desktop colours.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "headless_backend.h"
#include "text_helpers.h"
#include "zib.h"

using namespace zib;

using platform::Attr;
using testing_support::Repeat;
using platform::HeadlessConsole;

namespace {

// Shade is the shadow's character. Pattern is what the erase routines paint, code 177 as a later
// test names it.
const std::string Shade = "░";
const std::string Pattern = "▒";

// Dots are dark grey on black, unlike every frame, text and shadow colour used below.
constexpr std::uint8_t DotAttr = Attr(colour::DarkGrey, colour::Black);
constexpr std::uint8_t ShadowAttr = Attr(colour::LightGrey, colour::Black);

// Explicit colours and scheme colours, all different, so that each piece shows whose it is.
constexpr int TextColour = colour::Yellow, BoxBack = colour::Cyan, FrameColour = colour::LightRed;
constexpr int SchemeText = colour::LightMagenta, SchemeBack = colour::Brown,
              SchemeFrame = colour::LightGreen;

// Covers the whole screen with dots, so that every cell a routine leaves alone shows.
void FillWithDots() {
  // Screen().At takes a 0-based column and row, unlike the console's 1-based Text and Colours.
  for (int y = 0; y < ScreenRows; ++y) {
    for (int x = 0; x < ScreenColumns; ++x) platform::Screen().At(x, y) = {'.', DotAttr};
  }
}

void UseSchemeColours() {
  // The defaults come first, and then only the three box colours are overridden.
  SetDefaultColours();
  ColourScheme.BoxText = SchemeText;
  ColourScheme.BoxBack = SchemeBack;
  ColourScheme.BoxFrame = SchemeFrame;
}

// A box's cells as text and as colour letters (F frame, T text, S shadow, '.' untouched dots).
struct Picture {
  // The rows of both strings are joined by newlines, in the form Text and Colours return.
  std::string text, colours;
};

// The picture of a box `width` columns wide with the text lines "Line 1", "Line 2", ..., from one
// cell left of and above its corner to one cell right of and below its shadow.
Picture BoxPicture(int width, int lines) {
  // Worked for width 31 and 4 lines: each row is width + 4 = 35 cells, from one dot left of the
  // corner to one dot right of the two-cell shadow, and the top and bottom frame hold 29 ═ between
  // the corners.
  const std::string inner = Repeat("═", width - 2);
  // The dot row above the box.
  std::vector<std::string> text = {"." + std::string(width + 2, '.') + "."};
  std::vector<std::string> colours = {std::string(width + 4, '.')};
  // The top frame row has no shadow beside it: the right shadow starts one row down.
  text.push_back(".╔" + inner + "╗...");
  colours.push_back("." + std::string(width, 'F') + "...");
  for (int k = 1; k <= lines; ++k) {
    std::string line = "Line " + std::to_string(k);
    text.push_back(".║" + line +
                   std::string(static_cast<std::size_t>(width - 2) - line.size(), ' ') + "║" +
                   Shade + Shade + ".");
    colours.push_back(".F" + std::string(line.size(), 'T') +
                      std::string(static_cast<std::size_t>(width - 1) - line.size(), 'F') + "SS.");
  }
  text.push_back(".╚" + inner + "╝" + Shade + Shade + ".");
  colours.push_back("." + std::string(width, 'F') + "SS.");
  // The bottom shadow strip is as wide as the box but starts two columns right of its left edge.
  text.push_back("..." + Repeat(Shade, width) + ".");
  colours.push_back("..." + std::string(width, 'S') + ".");
  // The closing dot row repeats the opening one.
  text.push_back(text.front());
  colours.push_back(colours.front());
  Picture picture;
  for (std::size_t i = 0; i < text.size(); ++i) {
    picture.text += (i ? "\n" : "") + text[i];
    picture.colours += (i ? "\n" : "") + colours[i];
  }
  return picture;
}

}  // namespace

TEST(FourLineBox, DrawsFrameShadowAndText) {
  HeadlessConsole console;
  SetBackColour(colour::Blue);  // a screen that shows apart from the shadow's light grey on black
  ClearWindow();
  SetDefaultColours();
  // The scheme form: corner 2,3 and default colours.
  FourLineBox("Hello", "", "", "", 2, 3);
  EXPECT_EQ(console.Text(1, 3, 35, 9),
            " ╔═════════════════════════════╗   \n"
            " ║Hello                        ║░░ \n"
            " ║                             ║░░ \n"
            " ║                             ║░░ \n"
            " ║                             ║░░ \n"
            " ╚═════════════════════════════╝░░ \n"
            "   ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░ ");
  // Row 8 is the bottom frame: 31 frame cells in Attr(1, 7), then two shadow cells in Attr(7, 0).
  EXPECT_EQ(console.Colours(1, 8, 35, 8, {{'F', Attr(1, 7)}, {'S', Attr(7, 0)}}),
            ".FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSS.");
}

TEST(Boxes, EachSizeHasItsFrameInteriorTextAndShadow) {
  const auto l = [](int k) { return "Line " + std::to_string(k); };
  const int t = TextColour, b = BoxBack, f = FrameColour;
  // Shadow corners follow from width and line count. A four-line box at 2,3 is 31 wide, so the
  // frame ends at 32,8 and the shadow at 34,9. A six-line box at 5,4 is 48 wide and reaches 54,12.
  // A ten-line box at 10,6 is 59 wide and reaches 70,18.
  const struct {
    const char* name;
    std::function<void()> draw;
    int col, row;
    int lastCol, lastRow;  // of the shadow, as the box's table gives them
    int width, lineCount;
    int text, back, frame;
  } cases[] = {
      {"four-line, explicit", [&] { FourLineBox(l(1), l(2), l(3), l(4), t, b, f, 2, 3); }, 2, 3, 34,
       9, 31, 4, t, b, f},
      {"four-line, scheme", [&] { FourLineBox(l(1), l(2), l(3), l(4), 2, 3); }, 2, 3, 34, 9, 31, 4,
       SchemeText, SchemeBack, SchemeFrame},
      {"six-line, explicit", [&] { SixLineBox(l(1), l(2), l(3), l(4), l(5), l(6), t, b, f, 5, 4); },
       5, 4, 54, 12, 48, 6, t, b, f},
      {"six-line, scheme", [&] { SixLineBox(l(1), l(2), l(3), l(4), l(5), l(6), 5, 4); }, 5, 4, 54,
       12, 48, 6, SchemeText, SchemeBack, SchemeFrame},
      {"ten-line, explicit",
       [&] {
         TenLineBox(l(1), l(2), l(3), l(4), l(5), l(6), l(7), l(8), l(9), l(10), t, b, f, 10, 6);
       },
       10, 6, 70, 18, 59, 10, t, b, f},
      {"ten-line, scheme",
       [&] { TenLineBox(l(1), l(2), l(3), l(4), l(5), l(6), l(7), l(8), l(9), l(10), 10, 6); }, 10,
       6, 70, 18, 59, 10, SchemeText, SchemeBack, SchemeFrame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console;
    FillWithDots();
    // The scheme is set in every case, so the explicit cases show they ignore it.
    UseSchemeColours();
    c.draw();
    const Picture expected = BoxPicture(c.width, c.lineCount);
    // The window reaches one cell beyond the box and its shadow on each side, the same frame
    // BoxPicture draws.
    EXPECT_EQ(console.Text(c.col - 1, c.row - 1, c.lastCol + 1, c.lastRow + 1), expected.text);
    EXPECT_EQ(console.Colours(c.col - 1, c.row - 1, c.lastCol + 1, c.lastRow + 1,
                              {{'T', Attr(c.text, c.back)},
                               {'F', Attr(c.frame, c.back)},
                               {'S', ShadowAttr},
                               {'.', DotAttr}}),
              expected.colours);
    // Both forms leave the current attribute at Attr(Blue, LightGrey), whatever colours the box
    // used.
    EXPECT_EQ(platform::Screen().CurrentAttribute(), Attr(colour::Blue, colour::LightGrey));
  }
}

// The four-line box at 2,3 has 29 interior cells, columns 3 to 31; longer text is not clipped to
// them.
TEST(Boxes, LongTextLinesRunOverBorderAndShadow) {
  const struct {
    const char* name;
    int length;
    std::string row;  // columns 1 to 35 of the box's first side row
  } cases[] = {
      {"29 characters fill the interior", 29,
       ".║" + std::string(29, 'x') + "║" + Shade + Shade + "."},
      {"30 cover the right border", 30, ".║" + std::string(30, 'x') + Shade + Shade + "."},
      {"32 cover the shadow too", 32, ".║" + std::string(32, 'x') + "."},
      {"33 go on over the screen", 33, ".║" + std::string(33, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console;
    FillWithDots();
    FourLineBox(std::string(static_cast<std::size_t>(c.length), 'x'), "", "", "", TextColour,
                BoxBack, FrameColour, 2, 3);
    EXPECT_EQ(console.Text(1, 4, 35, 4), c.row);
    // The last character sits at column 2 + length and keeps the text colour, even over the border
    // or shadow.
    EXPECT_EQ(console.At(2 + c.length, 4).attribute, Attr(TextColour, BoxBack));
    EXPECT_EQ(console.Text(3, 5, 32, 5), std::string(29, ' ') + "║");  // empty line 2
  }
}

TEST(Boxes, TextLinesAreCutTo255Characters) {
  HeadlessConsole console;
  FillWithDots();
  // Corner 1,1 puts the first character at 2,2.
  FourLineBox(std::string(300, 'x'), "", "", "", TextColour, BoxBack, FrameColour, 1, 1);
  // 255 characters from 2,2: 79 on row 2, 80 on rows 3 and 4, 16 on row 5.
  EXPECT_EQ(console.Text(1, 5, 20, 5), std::string(16, 'x') + "    ");
}

TEST(Boxes, FramePastColumn80WrapsAndTheShadowFollowsTheCursor) {
  HeadlessConsole console;
  FillWithDots();
  SetDefaultColours();
  // Corner 50 and width 31 put the right frame corner exactly on column 80.
  FourLineBox("", "", "", "", 50, 3);
  // The frame ends exactly at column 80, so each frame row leaves the cursor at column 1 of the
  // next row. The shadow's moves to column 81 are ignored: its ten cells land from 1,9 on, and
  // its bottom strip wraps two cells onto row 10.
  EXPECT_EQ(console.Text(49, 3, 80, 3), ".╔" + Repeat("═", 29) + "╗");
  EXPECT_EQ(console.Text(49, 4, 80, 4), ".║" + std::string(29, ' ') + "║");
  EXPECT_EQ(console.Text(1, 4, 3, 8), "...\n...\n...\n...\n...");
  EXPECT_EQ(console.Text(1, 9, 12, 9), Repeat(Shade, 10) + "..");
  // The bottom shadow strip itself lands in place, on columns 52 to 80 of row 9.
  EXPECT_EQ(console.Text(50, 9, 80, 9), ".." + Repeat(Shade, 29));
  EXPECT_EQ(console.Text(1, 10, 3, 10), Shade + Shade + ".");
}

TEST(Boxes, AFourLineBoxAt47And17FitsTheFullScreen) {
  HeadlessConsole console;
  FillWithDots();
  SetDefaultColours();
  // The frame covers columns 47 to 77 on rows 17 to 22, the right shadow 78 to 79, and the bottom
  // shadow 49 to 79 on row 23. The last shadow cell is 79,23, so nothing touches 80,25.
  FourLineBox("", "", "", "", 47, 17);
  EXPECT_EQ(console.Text(47, 17, 80, 17), "╔" + Repeat("═", 29) + "╗...");
  EXPECT_EQ(console.Text(47, 22, 80, 22), "╚" + Repeat("═", 29) + "╝" + Shade + Shade + ".");
  EXPECT_EQ(console.Text(46, 23, 80, 23), "..." + Repeat(Shade, 31) + ".");
  EXPECT_EQ(console.Row(24), std::string(80, '.'));
  EXPECT_EQ(console.Text(1, 1, 5, 1), ".....");  // nothing scrolled
}

TEST(Boxes, AShadowEndingInTheBottomRightCellScrollsTheScreen) {
  HeadlessConsole console;
  FillWithDots();
  SetDefaultColours();
  // The frame spans columns 48 to 78 on rows 19 to 24, the right shadow 79 and 80, and the bottom
  // strip on row 25 runs from 50 to 80.
  FourLineBox("one", "two", "three", "four", 48, 19);
  // The shadow's last cell is 80,25: the screen scrolls up one row before the text lines are
  // written at the rows they were meant for, now each one row low in the moved frame.
  EXPECT_EQ(console.Text(48, 18, 80, 18), "╔" + Repeat("═", 29) + "╗..");
  EXPECT_EQ(console.Text(48, 19, 80, 19), "║" + std::string(29, ' ') + "║" + Shade + Shade);
  EXPECT_EQ(console.Text(48, 20, 80, 20), "║one" + std::string(26, ' ') + "║" + Shade + Shade);
  EXPECT_EQ(console.Text(48, 22, 80, 22), "║three" + std::string(24, ' ') + "║" + Shade + Shade);
  EXPECT_EQ(console.Text(48, 23, 80, 23), "╚four" + Repeat("═", 25) + "╝" + Shade + Shade);
  EXPECT_EQ(console.Text(48, 24, 80, 24), ".." + Repeat(Shade, 31));
  // The row scrolled in at the bottom is blank.
  EXPECT_EQ(console.Row(25), std::string(80, ' '));
  EXPECT_EQ(console.Text(1, 1, 5, 1), ".....");  // row 2 moved up
}

TEST(EraseBoxes, PaintTheirAreasWith177InThePatternColours) {
  const struct {
    const char* name;
    std::function<void()> erase;
    int lastCol, lastRow;
    std::uint8_t attribute;
  } cases[] = {
      {"four-line, explicit", [] { EraseFourLineBox(2, 3, colour::Cyan, colour::Magenta); }, 39, 10,
       Attr(colour::Cyan, colour::Magenta)},
      {"four-line, scheme", [] { EraseFourLineBox(2, 3); }, 39, 10,
       Attr(colour::Green, colour::Red)},
      {"six-line, explicit", [] { EraseSixLineBox(2, 3, colour::Cyan, colour::Magenta); }, 51, 12,
       Attr(colour::Cyan, colour::Magenta)},
      {"six-line, scheme", [] { EraseSixLineBox(2, 3); }, 51, 12, Attr(colour::Green, colour::Red)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console;
    FillWithDots();
    SetDefaultColours();
    ColourScheme.FillChar = 'x';  // the erase routines paint 177 whatever it holds
    ColourScheme.DesktopFore = colour::Green;
    ColourScheme.DesktopBack = colour::Red;
    c.erase();
    // The painted area runs from column 2 to lastCol. That is 38 cells over rows 3 to 10 for the
    // four-line erase, and 50 cells over rows 3 to 12 for the six-line one.
    const int width = c.lastCol - 1;
    const std::string painted = "." + Repeat(Pattern, width) + ".";
    // The rows just above and below the area keep their dots.
    EXPECT_EQ(console.Text(1, 2, c.lastCol + 1, 2),
              std::string(static_cast<std::size_t>(width) + 2, '.'));
    EXPECT_EQ(console.Text(1, 3, c.lastCol + 1, 3), painted);
    EXPECT_EQ(console.Text(1, c.lastRow, c.lastCol + 1, c.lastRow), painted);
    EXPECT_EQ(console.Text(1, c.lastRow + 1, c.lastCol + 1, c.lastRow + 1),
              std::string(static_cast<std::size_t>(width) + 2, '.'));
    EXPECT_EQ(console.Colours(1, 3, c.lastCol + 1, 3, {{'P', c.attribute}, {'.', DotAttr}}),
              "." + std::string(static_cast<std::size_t>(width), 'P') + ".");
    // The erase leaves the current attribute at the colours it painted in.
    EXPECT_EQ(platform::Screen().CurrentAttribute(), c.attribute);
  }
}

TEST(EraseBoxes, EachEraseCoversItsBoxAndShadow) {
  HeadlessConsole console;
  FillWithDots();
  SetDefaultColours();
  // Erasing covers 38 by 8 cells for a four-line box and 50 by 10 for a six-line one, from the
  // same corner the box was drawn at.
  FourLineBox("a", "b", "c", "d", 10, 5);
  SixLineBox("e", "f", "g", "h", "i", "j", 10, 12);
  EraseFourLineBox(10, 5);
  // Erased after the four-line area, so row 12 ends up as pattern from both erases.
  EraseSixLineBox(10, 12);
  EXPECT_EQ(console.Text(10, 5, 47, 12),
            Repeat(Repeat(Pattern, 38) + "\n", 7) + Repeat(Pattern, 38));
  EXPECT_EQ(console.Text(10, 12, 59, 21),
            Repeat(Repeat(Pattern, 50) + "\n", 9) + Repeat(Pattern, 50));

  // Both boxes are drawn at one corner, the smaller on top.
  SixLineBox("", "", "", "", "", "", 20, 3);
  FourLineBox("", "", "", "", 20, 3);
  EraseSixLineBox(20, 3);  // also takes a four-line box at the same corner
  EXPECT_EQ(console.Text(20, 3, 69, 12),
            Repeat(Repeat(Pattern, 50) + "\n", 9) + Repeat(Pattern, 50));
}

TEST(EraseBoxes, AnAreaPastColumn80WrapsOntoTheNextRows) {
  HeadlessConsole console;
  FillWithDots();
  SetDefaultColours();
  // Each of rows 17 to 24 gets 38 cells from column 47: 34 up to column 80, and 4 wrapped onto
  // columns 1 to 4 of the next row.
  EraseFourLineBox(47, 17);
  EXPECT_EQ(console.Text(46, 17, 80, 24),
            Repeat("." + Repeat(Pattern, 34) + "\n", 7) + "." + Repeat(Pattern, 34));
  EXPECT_EQ(console.Text(1, 17, 5, 17), ".....");
  for (int row = 18; row <= 25; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(console.Text(1, row, 5, row), Repeat(Pattern, 4) + ".");
  }
  // Row 25 is reached only by the wrap, so from column 46 on it keeps its dots.
  EXPECT_EQ(console.Text(46, 25, 80, 25), std::string(35, '.'));
}

TEST(EraseBoxes, AnAreaThroughTheBottomRightCellScrollsTheScreen) {
  HeadlessConsole console;
  FillWithDots();
  SetDefaultColours();
  // Each of rows 18 to 25 gets 38 cells from column 44: 37 up to column 80, and one wrapped to
  // column 1 of the next row.
  EraseFourLineBox(44, 18);
  // Rows 18 to 25 are painted from column 44, each running one cell onto the next row; writing
  // 80,25 scrolls, and the last cell lands on the new blank row 25.
  EXPECT_EQ(console.Text(1, 16, 1, 16), ".");
  EXPECT_EQ(console.Text(43, 16, 80, 16), std::string(38, '.'));
  for (int row = 17; row <= 24; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(console.Text(43, row, 80, row), "." + Repeat(Pattern, 37));
    EXPECT_EQ(console.Text(1, row + 1, 2, row + 1), Pattern + (row == 24 ? " " : "."));
  }
  EXPECT_EQ(console.Text(1, 17, 2, 17), "..");
  // The scrolled-in row has Attr(Blue, LightGrey) where the pattern did not reach.
  EXPECT_EQ(console.At(3, 25).attribute, Attr(colour::Blue, colour::LightGrey));
}

TEST(EraseBoxes, ErasingTheUpperOfTwoBoxesRestoresThePatternNotTheLowerBox) {
  HeadlessConsole console;
  SetDefaultColours();
  // DrawDesktop fills the screen with the pattern before the boxes go on.
  DrawDesktop("", "");
  FourLineBox("lower box text", "", "", "", 10, 5);
  FourLineBox("upper", "", "", "", 20, 7);
  EXPECT_EQ(console.Text(10, 7, 30, 7), "║         ╔══════════");  // the upper box covers it
  // Erasing the upper box paints its whole area with pattern, also over the lower box's frame and
  // shadow; nothing beneath is redrawn.
  EraseFourLineBox(20, 7);
  EXPECT_EQ(console.Text(10, 6, 42, 6),
            "║lower box text" + std::string(15, ' ') + "║" + Shade + Shade);
  // The lower box's row 7 shows its border and blanks up to column 19, then pattern where the
  // upper box stood.
  EXPECT_EQ(console.Text(10, 7, 21, 7), "║         " + Pattern + Pattern);
  EXPECT_EQ(console.Text(20, 8, 57, 8), Repeat(Pattern, 38));
  // On the lower box's shadow row, columns 12 to 19 keep their shade, while 20 to 42, inside the
  // erased area, turn to pattern.
  EXPECT_EQ(console.Text(10, 11, 19, 11), Pattern + Pattern + Repeat(Shade, 8));
  EXPECT_EQ(console.Text(20, 11, 42, 11), Repeat(Pattern, 23));
}
