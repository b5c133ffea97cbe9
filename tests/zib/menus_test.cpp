#include <gtest/gtest.h>

#include <string>

#include "headless_backend.h"
#include "zib.h"

using namespace zib;

using platform::Attr;
using platform::HeadlessConsole;

namespace {

constexpr std::uint8_t DotAttr = Attr(colour::DarkGrey, colour::Black);
// Holds only while the fixture leaves BoxText and BoxBack at the values SetDefaultColours gives
// them; a test that changes them must expect other colours.
constexpr std::uint8_t ItemAttr = Attr(colour::Blue, colour::LightGrey);  // BoxText on BoxBack
constexpr std::uint8_t SelectedAttr = Attr(colour::Yellow, colour::Red);  // MenuFore on MenuBack
constexpr std::uint8_t FrameAttr = Attr(colour::LightGreen, colour::LightGrey);  // BoxFrame
constexpr std::uint8_t ShadowAttr = Attr(colour::LightGrey, colour::Black);

// A screen of dots, so that every cell the menus leave alone shows, and a scheme whose colours
// all differ.
class MenusTest : public ::testing::Test {
 protected:
  MenusTest() {
    FillWithDots();
    SetDefaultColours();
    ColourScheme.BoxFrame = colour::LightGreen;
    ColourScheme.MenuFore = colour::Yellow;
    ColourScheme.MenuBack = colour::Red;
    // The bar items are global and outlive each test, so all seven are emptied before two are set
    // again; otherwise an item left by an earlier test would be drawn.
    for (int item = 1; item <= 7; ++item) MenuBarItems[item] = "";
    MenuBarItems[1] = " = ";
    MenuBarItems[2] = " Demo ";
  }

  // Writes through platform::Screen() rather than the console member, which lets it be static; the
  // MenuBox cases call it again so each case starts on a fresh screen.
  static void FillWithDots() {
    for (int y = 0; y < ScreenRows; ++y) {
      for (int x = 0; x < ScreenColumns; ++x) platform::Screen().At(x, y) = {'.', DotAttr};
    }
  }

  std::string BarColours() const {
    return console.Colours(1, 1, 20, 1, {{'I', ItemAttr}, {'S', SelectedAttr}});
  }

  HeadlessConsole console;
};

}  // namespace

TEST_F(MenusTest, DrawMenuBarWritesOnlyTheItemTexts) {
  DrawMenuBar();
  // Item 1 starts at column 1 and item 2 at column 10. The dots left between them show that the
  // bar writes no padding, and the current attribute is left at the item colours.
  EXPECT_EQ(console.Text(1, 1, 20, 1), " = ...... Demo .....");
  EXPECT_EQ(BarColours(), "III......IIIIII.....");
  EXPECT_EQ(platform::Screen().CurrentAttribute(), ItemAttr);
}

TEST_F(MenusTest, DrawMenuBarPlacesSevenItemsAndCutsThemToTenCharacters) {
  const char* texts[] = {"AAAAAAAAAAxx", "BBBBBBBBBBxx", "C", "DD", "", "FFFFFFFFFFFF", "G"};
  for (int item = 1; item <= 7; ++item) MenuBarItems[item] = texts[item - 1];
  DrawMenuBar();
  // Items start at columns 1, 10, 20, 30, 40, 50 and 60, are cut to ten characters and are drawn
  // in order. Item 1's ten As fill columns 1 to 10, then item 2 overwrites column 10, leaving nine
  // As. Empty item 5 leaves columns 32 to 49 as dots.
  EXPECT_EQ(console.Row(1), "AAAAAAAAABBBBBBBBBBC" + std::string(9, '.') + "DD" +
                                std::string(18, '.') + "FFFFFFFFFFG" + std::string(20, '.'));
}

TEST_F(MenusTest, HighlightAndUnhighlightRewriteOnlyTheItem) {
  DrawMenuBar();
  // Highlighting leaves the selected colours current and unhighlighting leaves the item colours
  // current; both rewrite the same text, so the bar's characters never change.
  HighlightMenuItem(1);
  EXPECT_EQ(BarColours(), "SSS......IIIIII.....");
  HighlightMenuItem(2);
  EXPECT_EQ(BarColours(), "SSS......SSSSSS.....");
  EXPECT_EQ(platform::Screen().CurrentAttribute(), SelectedAttr);
  UnhighlightMenuItem(1);
  EXPECT_EQ(BarColours(), "III......SSSSSS.....");
  EXPECT_EQ(platform::Screen().CurrentAttribute(), ItemAttr);
  EXPECT_EQ(console.Text(1, 1, 20, 1), " = ...... Demo .....");
}

TEST_F(MenusTest, HighlightingALongItemMarksItsFirstTenCharacters) {
  MenuBarItems[3] = "0123456789abc";
  HighlightMenuItem(3);
  EXPECT_EQ(console.Text(19, 1, 31, 1), ".0123456789..");
  EXPECT_EQ(console.Colours(19, 1, 31, 1, {{'S', SelectedAttr}}), ".SSSSSSSSSS..");
}

TEST_F(MenusTest, ItemNumbersOutsideOneToSevenDoNothing) {
  DrawMenuBar();
  HighlightMenuItem(2);
  const std::string row = console.Row(1);
  for (int item : {0, 8, -1, 100}) {
    SCOPED_TRACE(item);
    SetTextColour(colour::Cyan);
    SetBackColour(colour::Magenta);
    MoveCursor(40, 12);
    // For each out-of-range number, neither call writes a cell, changes the colours set just
    // before, or moves the cursor. MoveCursor is one-based while CursorX and CursorY are
    // zero-based, hence 39 and 11.
    HighlightMenuItem(item);
    UnhighlightMenuItem(item);
    EXPECT_EQ(console.Row(1), row);
    EXPECT_EQ(BarColours(), "III......SSSSSS.....");
    EXPECT_EQ(platform::Screen().CurrentAttribute(), Attr(colour::Cyan, colour::Magenta));
    EXPECT_EQ(platform::Screen().CursorX(), 39);
    EXPECT_EQ(platform::Screen().CursorY(), 11);
  }
}

TEST_F(MenusTest, HighlightingAnEmptyItemWritesNothingButSetsTheColours) {
  // With no text to write, the call still sets the selected colours and leaves the cursor at the
  // item's start on row 1.
  HighlightMenuItem(4);
  EXPECT_EQ(console.Row(1), std::string(80, '.'));
  EXPECT_EQ(platform::Screen().CurrentAttribute(), SelectedAttr);
  EXPECT_EQ(platform::Screen().CursorX(), 29);  // item 4 starts at column 30
  EXPECT_EQ(platform::Screen().CursorY(), 0);
}

// Each picture starts one cell left of and above the box. The frame spans 16 columns from col, and
// entries start two columns in. The shadow is two columns wide to the right from the second row
// down, plus one row below from col+2 to col+17. F, E and S mark frame, entry and shadow colours.
TEST_F(MenusTest, MenuBoxDrawsFrameShadowAndEntries) {
  const ShortText none;
  const struct {
    const char* name;
    int col, row, items;
    std::string text, colours;  // from one cell left of and above the box
  } cases[] = {
      {"two items at 9,2", 9, 2, 2,
       "...................\n"
       ".╒══════════════╕..\n"
       ".│ First        │░░\n"
       ".│ Second       │░░\n"
       ".╘══════════════╛░░\n"
       "...░░░░░░░░░░░░░░░░\n"
       "...................",
       "...................\n"
       ".FFFFFFFFFFFFFFFF..\n"
       ".FFEEEEEFFFFFFFFFSS\n"
       ".FFEEEEEEFFFFFFFFSS\n"
       ".FFFFFFFFFFFFFFFFSS\n"
       "...SSSSSSSSSSSSSSSS\n"
       "..................."},
      {"one item at 2,2", 2, 2, 1,
       "...................\n"
       ".╒══════════════╕..\n"
       ".│ First        │░░\n"
       ".╘══════════════╛░░\n"
       "...░░░░░░░░░░░░░░░░\n"
       "...................",
       "...................\n"
       ".FFFFFFFFFFFFFFFF..\n"
       ".FFEEEEEFFFFFFFFFSS\n"
       ".FFFFFFFFFFFFFFFFSS\n"
       "...SSSSSSSSSSSSSSSS\n"
       "..................."},
      {"two items placed lower", 30, 10, 2,
       "...................\n"
       ".╒══════════════╕..\n"
       ".│ First        │░░\n"
       ".│ Second       │░░\n"
       ".╘══════════════╛░░\n"
       "...░░░░░░░░░░░░░░░░\n"
       "...................",
       "...................\n"
       ".FFFFFFFFFFFFFFFF..\n"
       ".FFEEEEEFFFFFFFFFSS\n"
       ".FFEEEEEEFFFFFFFFSS\n"
       ".FFFFFFFFFFFFFFFFSS\n"
       "...SSSSSSSSSSSSSSSS\n"
       "..................."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillWithDots();
    // Entries past the item count are passed empty here, because MenuBox would write them anyway,
    // as the last test shows.
    const ShortText second = c.items == 2 ? "Second" : "";
    MenuBox("First", second, none, none, none, none, none, none, c.col, c.row, c.items);
    // For two items at row 2, the frame top is on row 2, the entries on rows 3 and 4, the bottom
    // frame on row 5 and the shadow on row 6, and row 7 is the dot row below: 2 + 2 + 3.
    const int lastRow = c.row + c.items + 3;
    EXPECT_EQ(console.Text(c.col - 1, c.row - 1, c.col + 17, lastRow), c.text);
    EXPECT_EQ(console.Colours(c.col - 1, c.row - 1, c.col + 17, lastRow,
                              {{'F', FrameAttr}, {'E', ItemAttr}, {'S', ShadowAttr}}),
              c.colours);
    EXPECT_EQ(platform::Screen().CurrentAttribute(), ItemAttr);
  }
}

TEST_F(MenusTest, MenuBoxLeavesBoxTextOnBoxBackNotBlueOnLightGrey) {
  // Changing BoxText and BoxBack shows that the attribute MenuBox leaves current follows the
  // scheme rather than a fixed pair.
  ColourScheme.BoxText = colour::Magenta;
  ColourScheme.BoxBack = colour::Cyan;
  MenuBox("a", "", "", "", "", "", "", "", 2, 2, 1);
  EXPECT_EQ(platform::Screen().CurrentAttribute(), Attr(colour::Magenta, colour::Cyan));
}

TEST_F(MenusTest, LongEntriesAndEntriesBeyondTheItemCountAreWrittenAnyway) {
  // All eight entries are written from row+1 down, one row each, at column 11 and without
  // clipping, despite an item count of 2. Entries 3 to 8 land on rows 5 to 10, over the bottom
  // frame, the shadow and the dots. Empty entries 6 and 7 leave their rows alone.
  MenuBox("fourteen chars", "sixteen chars ..", "three", "four", "five", "", "", "eight", 9, 2, 2);
  // The box spans columns 9 to 24, so fourteen characters from column 11 reach column 24 and
  // replace the right border.
  EXPECT_EQ(console.Text(9, 3, 27, 3), "│ fourteen chars░░.");  // over the right border
  EXPECT_EQ(console.Text(9, 4, 27, 4), "│ sixteen chars ...");  // and the shadow strip
  EXPECT_EQ(console.Text(9, 5, 27, 5), "╘═three════════╛░░.");
  EXPECT_EQ(console.Text(8, 6, 27, 6), "...four░░░░░░░░░░░░.");
  EXPECT_EQ(console.Text(8, 7, 27, 7), "...five.............");
  EXPECT_EQ(console.Text(8, 10, 27, 10), "...eight............");
  EXPECT_EQ(console.Colours(9, 6, 16, 6, {{'E', ItemAttr}, {'S', ShadowAttr}}), "..EEEESS");
}
