/*
 * Checks the desktop routines on a headless console: DrawDesktop paints the title row, 23 pattern
 * rows and a blank status row, DrawBars rewrites the two bar texts in place, and the remaining
 * tests cover the colour defaults, positioned writes, waiting for Return and the two close calls.
 * Each test creates its HeadlessConsole first, then calls the toolkit, then reads the cells back.
 * The colour maps give one letter per cell, and '.' stands for any attribute not in the map. The
 * global ColourScheme and platform::Screen() are shared by all tests, so tests that use the scheme
 * form call SetDefaultColours themselves first.
 */
#include <gtest/gtest.h>

#include <string>

#include "headless_backend.h"
#include "text_helpers.h"
#include "zib.h"

using namespace zib;

using platform::Attr;
using testing_support::Repeat;
using platform::HeadlessConsole;

namespace {

// Row renders each cell as text, so a shaded cell compares equal to this glyph string and Repeat
// builds a run of n of them.
const std::string Light = "░";
const std::string Medium = "▒";

// Bar text, pattern and the blank status row in the colours the explicit-form tests use.
constexpr std::uint8_t BarAttr = Attr(colour::Yellow, colour::Magenta);
// The pattern shares the bars' magenta background, so the blank part of the status row shows up as
// 'P' in the colour maps.
constexpr std::uint8_t PatternAttr = Attr(colour::Cyan, colour::Magenta);

// Fixes the explicit form's arguments so that they match BarAttr and PatternAttr: a light shade
// fill, a cyan pattern on magenta, and yellow bar text.
void DrawTestDesktop(const ShortText& title, const ShortText& status) {
  DrawDesktop(title, status, glyph::LightShade, colour::Cyan, colour::Magenta, colour::Yellow);
}

}  // namespace

TEST(DrawDesktop, PaintsPatternTitleAndBlankStatusRow) {
  HeadlessConsole console;
  // Text written beforehand must be covered, so row 1 can only pass if DrawDesktop repaints the
  // whole row.
  WriteText("old screen contents");
  DrawTestDesktop("Title", "Status");

  // 5 title cells plus 75 pattern cells fill the 80 columns.
  EXPECT_EQ(console.Row(1), "Title" + Repeat(Light, 75));
  for (int row = 2; row <= 24; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(console.Row(row), Repeat(Light, 80));
    EXPECT_EQ(console.Colours(1, row, 80, row, {{'P', PatternAttr}}), std::string(80, 'P'));
  }
  // Row 25 holds spaces rather than pattern glyphs behind the status text.
  EXPECT_EQ(console.Row(25), "Status" + std::string(74, ' '));
  const std::map<char, std::uint8_t> legend = {{'T', BarAttr}, {'P', PatternAttr}};
  EXPECT_EQ(console.Colours(1, 1, 80, 1, legend), "TTTTT" + std::string(75, 'P'));
  EXPECT_EQ(console.Colours(1, 25, 80, 25, legend), "TTTTTT" + std::string(74, 'P'));

  // Screen() cursor positions are zero-based: after "Status" fills columns 1 to 6 of row 25, X is
  // 6 and Y is 24.
  EXPECT_EQ(platform::Screen().CursorX(), 6);  // behind the status text
  EXPECT_EQ(platform::Screen().CursorY(), 24);
  EXPECT_EQ(platform::Screen().CurrentAttribute(), BarAttr);
}

// The scheme form copies the fill glyph and colours when it is called. Changing FillChar
// afterwards alters only the next call, which is why row 2 turns from light to medium shade.
TEST(DrawDesktop, SchemeFormReadsTheSchemeAtTheCall) {
  HeadlessConsole console;
  SetDefaultColours();
  ColourScheme.FillChar = glyph::LightShade;
  ColourScheme.DesktopFore = colour::Green;
  ColourScheme.DesktopBack = colour::Cyan;
  ColourScheme.BarFore = colour::White;
  DrawDesktop("T", "S");
  ColourScheme.FillChar = glyph::MediumShade;  // later changes do not touch what was drawn

  EXPECT_EQ(console.Row(2), Repeat(Light, 80));
  const std::map<char, std::uint8_t> legend = {{'T', Attr(colour::White, colour::Cyan)},
                                               {'P', Attr(colour::Green, colour::Cyan)}};
  // The title's first cell is BarFore on DesktopBack (white on cyan), and the pattern is
  // DesktopFore on DesktopBack (green on cyan).
  EXPECT_EQ(console.Colours(1, 1, 4, 1, legend), "TPPP");
  EXPECT_EQ(console.Colours(1, 25, 4, 25, legend), "TPPP");

  DrawDesktop("T", "S");
  EXPECT_EQ(console.Row(2), Repeat(Medium, 80));
}

// An 80-character title ends exactly at the last column of row 1 without scrolling. Writing 80
// characters on row 25 runs past the last cell, so the screen scrolls up one row: the status ends
// up on row 24, row 25 is blank, and row 1 shows the former row 2. An 84-character title puts
// "more" at the start of row 2.
TEST(DrawDesktop, LongAndEmptyTextsFollowTheWrapRule) {
  const std::string title80 = "<" + std::string(78, 't') + ">";
  const std::string status80 = "<" + std::string(78, 's') + ">";
  const struct {
    const char* name;
    std::string title, status;
    std::string row1, row2, row24, row25;
  } cases[] = {
      {"80-character title fills row 1 without a scroll", title80, "S", title80, Repeat(Light, 80),
       Repeat(Light, 80), "S" + std::string(79, ' ')},
      {"80-character status scrolls the title away", "Title", status80, Repeat(Light, 80),
       Repeat(Light, 80), status80, std::string(80, ' ')},
      {"a longer title continues on row 2", title80 + "more", "S", title80,
       "more" + Repeat(Light, 76), Repeat(Light, 80), "S" + std::string(79, ' ')},
      {"empty texts write nothing", "", "", Repeat(Light, 80), Repeat(Light, 80), Repeat(Light, 80),
       std::string(80, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh console, because a scroll in one case would shift the rows of
    // the next.
    HeadlessConsole console;
    DrawTestDesktop(c.title, c.status);
    EXPECT_EQ(console.Row(1), c.row1);
    EXPECT_EQ(console.Row(2), c.row2);
    EXPECT_EQ(console.Row(24), c.row24);
    EXPECT_EQ(console.Row(25), c.row25);
  }
}

TEST(DrawDesktop, StatusRowIsBlankBehindTheStatusText) {
  HeadlessConsole console;
  DrawTestDesktop("", "ESC Quit");
  EXPECT_EQ(console.Row(25), "ESC Quit" + std::string(72, ' '));
  // The 8 status cells are in bar colours and the 72 blanks after them are in the pattern colours.
  EXPECT_EQ(console.Colours(1, 25, 80, 25, {{'T', BarAttr}, {'P', PatternAttr}}),
            std::string(8, 'T') + std::string(72, 'P'));
}

TEST(DrawDesktop, TextsAreCutTo255Characters) {
  HeadlessConsole console;
  // The title is cut to 255 characters, which is 3 × 80 + 15. Rows 1 to 3 are therefore full and
  // row 4 holds 15 'x' followed by 65 shades.
  DrawTestDesktop(std::string(300, 'x'), "");
  EXPECT_EQ(console.Row(4), std::string(15, 'x') + Repeat(Light, 65));  // 3 rows and 15 cells
}

// DrawBars writes only as many cells as each new text has. "New" covers "Lon", leaving "Newg title
// text". In colours that is 3 new cells, the remaining 12 of the 15-character title in the old bar
// colours, then pattern. The third argument is the background and the fourth the text colour, and
// that attribute stays current afterwards.
TEST(DrawBars, RewritesOnlyTheCellsUnderTheTexts) {
  HeadlessConsole console;
  DrawTestDesktop("Long title text", "Long status text");
  DrawBars("New", "Two", colour::Blue, colour::LightRed);

  EXPECT_EQ(console.Row(1), "Newg title text" + Repeat(Light, 65));
  EXPECT_EQ(console.Row(25), "Twog status text" + std::string(64, ' '));
  const std::map<char, std::uint8_t> legend = {
      {'N', Attr(colour::LightRed, colour::Blue)}, {'T', BarAttr}, {'P', PatternAttr}};
  EXPECT_EQ(console.Colours(1, 1, 17, 1, legend), "NNNTTTTTTTTTTTTPP");
  EXPECT_EQ(console.Colours(1, 25, 18, 25, legend), "NNNTTTTTTTTTTTTTPP");
  EXPECT_EQ(platform::Screen().CurrentAttribute(), Attr(colour::LightRed, colour::Blue));
}

TEST(DrawBars, EmptyTextsLeaveTheRowsAsTheyWere) {
  HeadlessConsole console;
  DrawTestDesktop("Title", "Status");
  const std::string row1 = console.Row(1), row25 = console.Row(25);
  // Empty texts change neither the glyphs nor the colours of either bar.
  DrawBars("", "", colour::Black, colour::White);
  EXPECT_EQ(console.Row(1), row1);
  EXPECT_EQ(console.Row(25), row25);
  EXPECT_EQ(console.Colours(1, 1, 5, 1, {{'T', BarAttr}}), "TTTTT");
  EXPECT_EQ(console.Colours(1, 25, 6, 25, {{'T', BarAttr}}), "TTTTTT");
}

TEST(DrawBars, An80CharacterStatusScrollsBeforeTheTitleIsWritten) {
  HeadlessConsole console;
  DrawTestDesktop("Old title", "S");
  const std::string status80(80, 's');
  // The status is written first, and its scroll happens before "Top" is written. "Top" therefore
  // lands on the row that was row 2, and the old title is lost.
  DrawBars("Top", status80, colour::Magenta, colour::Yellow);
  EXPECT_EQ(console.Row(1), "Top" + Repeat(Light, 77));  // row 2 moved up; the old title is gone
  EXPECT_EQ(console.Row(24), status80);
  EXPECT_EQ(console.Row(25), std::string(80, ' '));
}

// The scheme form of DrawBars takes DesktopBack as the background and BarFore as the text colour,
// and it reads them at the call.
TEST(DrawBars, SchemeFormUsesDesktopBackAndBarFore) {
  HeadlessConsole console;
  SetDefaultColours();
  DrawDesktop("", "");
  ColourScheme.DesktopBack = colour::Cyan;
  ColourScheme.BarFore = colour::Brown;
  DrawBars("A", "B");
  EXPECT_EQ(console.At(1, 1).attribute, Attr(colour::Brown, colour::Cyan));
  EXPECT_EQ(console.At(1, 25).attribute, Attr(colour::Brown, colour::Cyan));
}

TEST(SetDefaultColours, SetsSevenFieldsAndKeepsTheOthers) {
  // Every field is first set to a distinct value, so that a field SetDefaultColours leaves alone
  // keeps its marker. Seven fields get defaults and the other six keep their markers.
  ColourScheme = ColourSchemeRecord{11, 12, 13, 14, 15, 16, 17, 18, 19, 'f', 20, 21, 'b'};
  SetDefaultColours();
  EXPECT_EQ(ColourScheme.FillChar, glyph::MediumShade);
  EXPECT_EQ(ColourScheme.DesktopFore, 1);
  EXPECT_EQ(ColourScheme.DesktopBack, 7);
  EXPECT_EQ(ColourScheme.BarFore, 4);
  EXPECT_EQ(ColourScheme.BoxText, 1);
  EXPECT_EQ(ColourScheme.BoxBack, 7);
  EXPECT_EQ(ColourScheme.BoxFrame, 1);
  EXPECT_EQ(ColourScheme.MenuFore, 11);
  EXPECT_EQ(ColourScheme.MenuBack, 12);
  EXPECT_EQ(ColourScheme.HighlightBack, 13);
  EXPECT_EQ(ColourScheme.InputFore, 20);
  EXPECT_EQ(ColourScheme.InputBack, 21);
  EXPECT_EQ(ColourScheme.InputBlank, 'b');
}

TEST(WriteAt, WritesInTheCurrentColoursWithoutChangingThem) {
  HeadlessConsole console;
  SetTextColour(colour::Yellow);
  SetBackColour(colour::Red);
  // "abc" fills columns 78 to 80, and "d" wraps to column 1 of row 3.
  WriteAt(78, 2, "abcd");  // wraps like any output
  EXPECT_EQ(console.Text(78, 2, 80, 2), "abc");
  EXPECT_EQ(console.Text(1, 3, 2, 3), "d ");
  EXPECT_EQ(console.At(1, 3).attribute, Attr(colour::Yellow, colour::Red));
  EXPECT_EQ(platform::Screen().CurrentAttribute(), Attr(colour::Yellow, colour::Red));
}

// WriteHighlightedAt writes in BoxText on HighlightBack and then leaves BoxText on BoxBack
// current. The plain WriteAt that follows is therefore in box colours, while columns 2 and 14 are
// untouched ('.').
TEST(WriteHighlightedAt, WritesOnHighlightBackThenLeavesTheBoxColours) {
  HeadlessConsole console;
  SetDefaultColours();
  ColourScheme.BoxText = colour::Magenta;
  ColourScheme.BoxBack = colour::Cyan;
  ColourScheme.HighlightBack = colour::Green;
  WriteHighlightedAt(3, 2, "Marked");
  WriteAt(9, 2, "plain");
  EXPECT_EQ(console.Text(3, 2, 13, 2), "Markedplain");
  EXPECT_EQ(console.Colours(2, 2, 14, 2,
                            {{'H', Attr(colour::Magenta, colour::Green)},
                             {'B', Attr(colour::Magenta, colour::Cyan)}}),
            ".HHHHHHBBBBB.");
}

TEST(WaitForReturn, DropsEveryOtherKeyIncludingBothPartsOfExtendedKeys) {
  // The script holds 'a', F1 as two keys (a zero and a scan code), Escape, Right as two keys,
  // Return and 'z'. WaitForReturn must take everything up to the Return, so GetKey then gets 'z'
  // and no leftover scan code.
  HeadlessConsole console("a" + platform::ExtendedKey(scan::F1) + "\x1b" +
                          platform::ExtendedKey(scan::Right) + "\rz");
  EXPECT_EQ(console.Run([] {
    WaitForReturn();
    EXPECT_EQ(GetKey(), 'z');
  }),
            0);
  EXPECT_EQ(console.Row(1), std::string(80, ' '));  // nothing echoed
}

// CloseToolkit clears the screen in light grey on black, writes the closing line, and ends the run
// with exit code 0. The zero-based CursorY of 1 means the line end moved the cursor to row 2.
TEST(CloseToolkit, ClearsInLightGreyOnBlackWritesTheClosingLineAndEndsWithZero) {
  HeadlessConsole console;
  DrawTestDesktop("Title", "Status");
  EXPECT_EQ(console.Run([] { CloseToolkit(); }), 0);
  EXPECT_EQ(console.Output(), "Zib Succesfully Closed.\n");
  EXPECT_EQ(console.Row(1), "Zib Succesfully Closed." + std::string(57, ' '));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(console.Row(row), std::string(80, ' '));
  const std::map<char, std::uint8_t> grey = {{'g', Attr(colour::LightGrey, colour::Black)}};
  EXPECT_EQ(console.Colours(1, 1, 80, 1, grey), std::string(80, 'g'));
  EXPECT_EQ(console.Colours(1, 25, 80, 25, grey), std::string(80, 'g'));
  EXPECT_EQ(platform::Screen().CursorY(), 1);  // the closing line ended with a line end
}

TEST(CloseScreen, ClearsInLightGreyOnBlackAndEndsWithZeroSilently) {
  HeadlessConsole console;
  DrawTestDesktop("Title", "Status");
  // CloseScreen clears the same way and ends with 0, but writes no output.
  EXPECT_EQ(console.Run([] { CloseScreen(); }), 0);
  EXPECT_EQ(console.Output(), "");
  const std::map<char, std::uint8_t> grey = {{'g', Attr(colour::LightGrey, colour::Black)}};
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(console.Row(row), std::string(80, ' '));
    EXPECT_EQ(console.Colours(1, row, 80, row, grey), std::string(80, 'g'));
  }
}

// DefineWindow(11, 6, 40, 8) makes columns 11 to 40 and rows 6 to 8 the active window. Both close
// calls clear only that window: the shaded ring from columns 10 to 41 and rows 5 to 9 survives,
// except row 8, which holds the last closing text, and the title on row 1 survives as well.
TEST(CloseToolkit, ClearsOnlyTheActiveWindow) {
  const struct {
    const char* name;
    void (*close)();
  } cases[] = {{"CloseToolkit", [] { CloseToolkit(); }}, {"CloseScreen", [] { CloseScreen(); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console;
    DrawTestDesktop("Title", "Status");
    DefineWindow(11, 6, 40, 8);
    EXPECT_EQ(console.Run(c.close), 0);
    EXPECT_EQ(console.Text(10, 5, 41, 5), Repeat(Light, 32));
    EXPECT_EQ(console.Text(10, 8, 41, 8), Light + std::string(30, ' ') + Light);
    EXPECT_EQ(console.Text(10, 9, 41, 9), Repeat(Light, 32));
    EXPECT_EQ(console.Row(1), "Title" + Repeat(Light, 75));
  }
}
