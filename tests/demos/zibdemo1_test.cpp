/*
 * Drives zibdemo1 on the headless console with scripted keys and checks the screen once the script
 * runs out: the menu bar, its two pull-down menus, the about box, the movable box and the ways the
 * program ends. Each test builds a HeadlessConsole from a key string, runs the demo through Play,
 * then compares the text and colours of screen regions, some against stored golden screens. Colour
 * checks go through Colours with a legend that turns each attribute into a letter, so one string
 * shows a whole region. The key constants are made once from scan codes and joined with + into
 * scripts.
 */
#include <gtest/gtest.h>

#include <string>

#include "demos.h"
#include "golden.h"
#include "headless_backend.h"
#include "text_helpers.h"
#include "zib.h"

using namespace zib;

using platform::Attr;
using testing_support::Repeat;
using platform::ExtendedKey;
using platform::HeadlessConsole;
using testing_support::MatchesGolden;

namespace {

const std::string Home = ExtendedKey(scan::Home);
const std::string Up = ExtendedKey(scan::Up);
const std::string Down = ExtendedKey(scan::Down);
const std::string Left = ExtendedKey(scan::Left);
const std::string Right = ExtendedKey(scan::Right);
const std::string End = ExtendedKey(scan::End);
const std::string F1 = ExtendedKey(scan::F1);
const std::string F10 = ExtendedKey(scan::F10);
const std::string Return = "\r";
const std::string Escape = "\x1b";

// Key sequences from the start screen.
const std::string OpenRunDemo = Right + Return;
// Return on Run Demo's first entry starts the movable box, the state most of the box tests build
// on.
const std::string OpenMovableBox = OpenRunDemo + Return;

constexpr std::uint8_t Selected = Attr(colour::Blue, colour::Green);  // MenuFore on MenuBack
constexpr std::uint8_t Item = Attr(colour::Blue, colour::LightGrey);  // BoxText on BoxBack
constexpr std::uint8_t WhiteBar = Attr(colour::White, colour::LightGrey);
constexpr std::uint8_t RedBar = Attr(colour::Red, colour::LightGrey);
constexpr std::uint8_t Pattern = Attr(colour::Blue, colour::LightGrey);

const std::map<char, std::uint8_t> MenuBarLegend = {{'S', Selected}, {'I', Item}, {'W', WhiteBar}};

// Runs zibdemo1 on the keys; the screen then stands as it was when the program asked for one
// key more.
void Play(HeadlessConsole& console) {
  // ScriptRanOut shows the demo was still waiting for keys, so no script played through here may
  // end the program.
  EXPECT_EQ(console.Run(RunDemoOne), HeadlessConsole::ScriptRanOut);
}

int CountGlyph(const HeadlessConsole& console, unsigned char glyph) {
  int count = 0;
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int col = 1; col <= ScreenColumns; ++col) count += console.At(col, row).glyph == glyph;
  }
  return count;
}

// The column and row of the movable box's top-left corner, or 0,0 when no such corner shows.
std::pair<int, int> BoxCorner(const HeadlessConsole& console) {
  // The last corner found is kept, and a second corner fails the check below, which catches an
  // earlier place of the box left unerased.
  std::pair<int, int> corner{0, 0};
  int found = 0;
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int col = 1; col <= ScreenColumns; ++col) {
      if (console.At(col, row).glyph != glyph::DoubleTopLeft) continue;
      corner = {col, row};
      ++found;
    }
  }
  EXPECT_LE(found, 1) << "more than one box corner";
  return corner;
}

}  // namespace

TEST(ZibDemo1, StartScreen) {
  HeadlessConsole console;
  Play(console);
  EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo1_start"));
  EXPECT_EQ(console.Text(1, 1, 16, 1), " = " + std::string(6, ' ') + " Demo  ");
  // Fifteen cells: = selected at columns 1 to 3, the gap at 4 to 9 and Demo at 10 to 15, then 65
  // white-on-grey cells to column 80.
  EXPECT_EQ(console.Colours(1, 1, 80, 1, MenuBarLegend), "SSSWWWWWWIIIIII" + std::string(65, 'W'));
  EXPECT_EQ(console.Row(25), "ESC Quit  F1 Help  F10 Menu " + std::string(52, ' '));
  EXPECT_EQ(console.Colours(1, 25, 80, 25, {{'W', WhiteBar}, {'P', Pattern}}),
            std::string(28, 'W') + std::string(52, 'P'));
  // Rows 2 to 24 are 23 rows: 22 ending in a line break and a last one without, the form Colours
  // gives for a region.
  EXPECT_EQ(console.Colours(1, 2, 80, 24, {{'P', Pattern}}),
            Repeat(std::string(80, 'P') + "\n", 22) + std::string(80, 'P'));
}

TEST(ZibDemo1, MenuBarSelectionMovesBothWays) {
  // Item 1 is = and item 2 is Demo. With two items, Left from item 1 wraps to item 2 and Right
  // from item 2 wraps back. In the mixed case m, K and M each move once: 1 to 2 to 1 to 2.
  const std::string item1 = "SSSWWWWWWIIIIII";
  const std::string item2 = "IIIWWWWWWSSSSSS";
  const struct {
    const char* name;
    std::string keys;
    std::string colours;
  } cases[] = {
      {"Right selects item 2", Right, item2},
      {"Left on item 1 selects item 2", Left, item2},
      {"Right on item 2 selects item 1", Right + Right, item1},
      {"Left on item 2 selects item 1", Right + Left, item1},
      {"m and k in either case", "m" + std::string("K") + "M", item2},
      {"Home selects item 1", Right + Home, item1},
      {"g and G select item 1", Right + "g" + Right + "G", item1},
      {"other keys do nothing", F1 + F10 + Up + End + "x\x11", item1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(c.keys);
    Play(console);
    EXPECT_EQ(console.Colours(1, 1, 15, 1, MenuBarLegend), c.colours);
    EXPECT_EQ(console.Text(1, 1, 16, 1), " = " + std::string(6, ' ') + " Demo  ");
  }
}

TEST(ZibDemo1, InformationMenuOpensOnItemOne) {
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {{"Return", Return},
               {"p", "p"},
               {"P", "P"},
               {"Down", Down},
               {"after a round trip", Right + Left + Return}};
  // Plain p and P open the menu just as Down and Return do.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(c.keys);
    Play(console);
    EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo1_information"));
    EXPECT_EQ(console.Text(2, 2, 19, 5),
              "╒══════════════╕▒▒\n"
              "│ Information  │░░\n"
              "╘══════════════╛░░\n"
              "▒▒░░░░░░░░░░░░░░░░");
    // On columns 3 to 17 of row 3, the highlight covers columns 4 to 14, leaving one item-coloured
    // cell before it and three after.
    EXPECT_EQ(console.Colours(3, 3, 17, 3, {{'H', Selected}, {'F', Item}}), "FHHHHHHHHHHHFFF");
  }
}

TEST(ZibDemo1, InformationMenuClosesOnlyOnCapitalMOrK) {
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {{"Right", Right}, {"Left", Left}, {"M", "M"}, {"K", "K"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every key before c.keys is taken without closing the menu. KeysLeft of 0 shows the whole
    // script was read, and the start screen shows that the last key closed the menu.
    HeadlessConsole console(Return + "mkpx" + Escape + Up + Down + F10 + c.keys);
    Play(console);
    EXPECT_EQ(console.KeysLeft(), 0u);
    EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo1_start"));  // item 1 still selected
  }
}

TEST(ZibDemo1, AboutBoxShowsUntilReturnAndTheMenuStaysOpen) {
  HeadlessConsole console(Return + Return);
  Play(console);
  EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo1_about"));
  EXPECT_EQ(console.Text(26, 9, 54, 12),
            "This is a demo of Zib 1.0    \n"
            "                             \n"
            "                             \n"
            "Zib toolkit demonstration    ");
  EXPECT_EQ(console.At(26, 9).attribute, Item);

  // In the about box only Return counts: x, Escape, F10 and Right are taken without effect, and
  // the final Return leaves the Information menu open again.
  HeadlessConsole again(Return + Return + "x" + Escape + F10 + Right + Return);
  Play(again);
  EXPECT_EQ(again.KeysLeft(), 0u);
  EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo1_information"));
}

TEST(ZibDemo1, RunDemoMenuMovesItsHighlightWithUpAndDown) {
  // Row 3's highlight spans 8 of the 12 cells, columns 11 to 18, while row 4's spans all 12.
  const std::string runDemoOnly = "HHHHHHHHFFFF\nFFFFFFFFFFFF";
  const std::string exitOnly = "FFFFFFFFFFFF\nHHHHHHHHHHHH";
  const struct {
    const char* name;
    std::string keys;
    std::string colours;  // columns 11 to 22 of rows 3 and 4
  } cases[] = {
      {"opened", "", runDemoOnly},
      {"Down", Down, exitOnly},
      {"Down, Down", Down + Down, runDemoOnly},
      {"Up", Up, exitOnly},
      {"Down, Up", Down + Up, runDemoOnly},
      {"lower-case and other keys do nothing", "hpx\x11" + Escape + F10 + F1, runDemoOnly},
  };
  // With two entries, Up from Run Demo wraps to Exit and a second Down wraps back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(OpenRunDemo + c.keys);
    Play(console);
    EXPECT_EQ(console.Text(9, 2, 26, 6),
              "╒══════════════╕▒▒\n"
              "│ Run Demo     │░░\n"
              "│ Exit  Ctrl-Q │░░\n"
              "╘══════════════╛░░\n"
              "▒▒░░░░░░░░░░░░░░░░");
    EXPECT_EQ(console.Colours(11, 3, 22, 4, {{'H', Selected}, {'F', Item}}), c.colours);
  }
}

TEST(ZibDemo1, RunDemoMenuClosesOnCapitalMOrK) {
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {{"Right", Right}, {"Left", Left}, {"M", "M"}, {"K", "K"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(OpenRunDemo + Down + c.keys);
    Play(console);
    EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo1_start"));
    // The menu closed after Down still leaves item 2, Demo, selected on the bar.
    EXPECT_EQ(console.Colours(1, 1, 15, 1, MenuBarLegend), "IIIWWWWWWSSSSSS");
  }
}

TEST(ZibDemo1, MovableBoxStartsAtColumn2Row3WithItsStatusText) {
  HeadlessConsole console(OpenMovableBox);
  Play(console);
  EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo1_movable_box"));
  EXPECT_EQ(console.Row(25),
            "Arrw. Keys Move Window  F10 Return to Main Environment" + std::string(26, ' '));
  // The red reaches column 75 although the status text is 54 characters long; only the last five
  // cells keep the pattern.
  EXPECT_EQ(console.Colours(1, 25, 80, 25, {{'R', RedBar}, {'P', Pattern}}),
            std::string(75, 'R') + std::string(5, 'P'));
  EXPECT_EQ(console.Colours(1, 1, 15, 1, MenuBarLegend), "IIIWWWWWWSSSSSS");  // row 1 kept
  EXPECT_EQ(BoxCorner(console), std::make_pair(2, 3));
  EXPECT_EQ(console.Text(3, 4, 31, 7),
            "Use the arrow keys to move   \n"
            "the window around the        \n"
            "screen.  F10 returns you     \n"
            "back to the main environment.");
}

TEST(ZibDemo1, MovableBoxMovesToEachBoundAndStaysThere) {
  const struct {
    const char* name;
    std::string keys;
    int col, row;
  } cases[] = {
      {"one step right", Right, 3, 3},
      {"one step down", Down, 2, 4},
      {"right edge", Repeat(Right, 50), 47, 3},
      {"bottom edge", Repeat(Down, 20), 2, 17},
      {"bottom right", Repeat(Right, 50) + Repeat(Down, 20), 47, 17},
      {"back to the left edge", Repeat(Right, 10) + Repeat(Left, 20), 2, 3},
      {"back to the top edge", Repeat(Down, 10) + Repeat(Up, 20), 2, 3},
      {"letters with a 0 before them", Repeat(ExtendedKey('m'), 3) + ExtendedKey('p'), 5, 4},
  };
  // The corner stops at column 47 and row 17. From 2,3, fifty Rights would reach column 52, so the
  // last five are absorbed, and twenty Downs stop at row 17 instead of row 23. Extended m three
  // times moves the corner right from 2 to 5, and extended p once moves it down from 3 to 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(OpenMovableBox + c.keys);
    Play(console);
    EXPECT_EQ(BoxCorner(console), std::make_pair(c.col, c.row));
    EXPECT_EQ(console.Text(c.col + 1, c.row + 4, c.col + 29, c.row + 4),
              "back to the main environment.");
    // The shadow's bottom row is c.row + 6, starting two columns right of the corner and 31 cells
    // long.
    EXPECT_EQ(console.Text(c.col + 2, c.row + 6, c.col + 32, c.row + 6), Repeat("░", 31));
    // The erases leave nothing of the box's earlier places: one frame, one shadow.
    EXPECT_EQ(CountGlyph(console, glyph::DoubleHorizontal), 2 * 29);
    // The frame's top and bottom hold 29 double lines each. The light shade counts two cells on
    // each of five rows at the right, plus the 31-cell bottom row.
    EXPECT_EQ(CountGlyph(console, glyph::LightShade), 5 * 2 + 31);
  }
}

TEST(ZibDemo1, ErasingTheBoxAtTheBottomRightWrapsOntoTheStatusRow) {
  const struct {
    const char* name;
    std::string keys;
    int wrapped;  // cells of the status row painted over
  } cases[] = {
      {"column 43", Repeat(Right, 41) + Repeat(Down, 14), 0},
      {"column 44", Repeat(Right, 42) + Repeat(Down, 14), 1},
      {"column 47", Repeat(Right, 45) + Repeat(Down, 14), 4},
  };
  const std::string status = "Arrw. Keys Move Window  F10 Return to Main Environment";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(OpenMovableBox + c.keys);
    Play(console);
    // All three cases end at row 17 and differ only in the column. The painted cells number column
    // minus 43, so 43 gives 0, 44 gives 1 and 47 gives 4, leaving 6 - wrapped red cells among the
    // first six.
    const std::size_t wrapped = static_cast<std::size_t>(c.wrapped);
    EXPECT_EQ(console.Text(1, 25, 54, 25), Repeat("▒", c.wrapped) + status.substr(wrapped));
    EXPECT_EQ(console.Colours(1, 25, 6, 25, {{'P', Pattern}, {'R', RedBar}}),
              std::string(wrapped, 'P') + std::string(6 - wrapped, 'R'));
  }
}

TEST(ZibDemo1, F10LeavesTheBoxErasedAndReopensTheMenu) {
  HeadlessConsole console(OpenMovableBox + Right + Down + F10);
  Play(console);
  EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo1_box_closed"));
  // 0,0 means no corner is on screen: F10 erased the box, and the Run Demo menu reopens with its
  // first entry highlighted.
  EXPECT_EQ(BoxCorner(console), std::make_pair(0, 0));
  EXPECT_EQ(console.Colours(11, 3, 22, 4, {{'H', Selected}, {'F', Item}}),
            "HHHHHHHHFFFF\nFFFFFFFFFFFF");
  EXPECT_EQ(console.Colours(1, 1, 15, 1, MenuBarLegend), "IIIWWWWWWSSSSSS");
  EXPECT_EQ(console.Row(25).substr(0, 22), "Arrw. Keys Move Window");  // not restored
}

TEST(ZibDemo1, PlainDLeavesTheBoxDrawn) {
  for (const std::string key : {"d", "D"}) {
    SCOPED_TRACE(key);
    HeadlessConsole console(OpenMovableBox + Right + key);
    Play(console);
    EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo1_box_left_drawn"));
    // d or D ends with the box still drawn where the Right moved it, at 3,3.
    EXPECT_EQ(BoxCorner(console), std::make_pair(3, 3));
  }
}

TEST(ZibDemo1, OtherScanCodesLeaveTheBoxErasedUntilTheNextArrow) {
  HeadlessConsole console(OpenMovableBox + F1);
  Play(console);
  // F1 erases the box. Home, Escape and x then leave it erased, and Left redraws it, held at
  // column 2.
  EXPECT_EQ(BoxCorner(console), std::make_pair(0, 0));

  HeadlessConsole again(OpenMovableBox + F1 + Home + Escape + "x" + Left);
  Play(again);
  EXPECT_EQ(BoxCorner(again), std::make_pair(2, 3));
  EXPECT_EQ(again.KeysLeft(), 0u);
}

TEST(ZibDemo1, DownFirstInTheReopenedMenuShowsBothItemsHighlighted) {
  const struct {
    const char* name;
    std::string keys;
    std::string colours;  // columns 11 to 22 of rows 3 and 4
  } cases[] = {
      {"Down", Down, "HHHHHHHHFFFF\nHHHHHHHHHHHH"},
      {"Down, Up", Down + Up, "HHHHHHHHFFFF\nFFFFFFFFFFFF"},
      {"Down, Down", Down + Down, "HHHHHHHHFFFF\nFFFFFFFFFFFF"},
      {"Up", Up, "FFFFFFFFFFFF\nHHHHHHHHHHHH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(OpenMovableBox + F10 + c.keys);
    Play(console);
    // After F10, a first Down lights Exit without clearing Run Demo's highlight. A second key
    // leaves one entry lit, and Up alone lights only Exit.
    EXPECT_EQ(console.Colours(11, 3, 22, 4, {{'H', Selected}, {'F', Item}}), c.colours);
  }
}

TEST(ZibDemo1, MovableBoxRunsAgainFromItsStartPlace) {
  HeadlessConsole console(OpenMovableBox + Right + Down + F10 + Return);
  Play(console);
  // The box starts again at 2,3 however far it was moved before F10.
  EXPECT_EQ(BoxCorner(console), std::make_pair(2, 3));
}

TEST(ZibDemo1, EscapeOnTheMenuBarAndTheExitEntryEndTheProgram) {
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {
      {"Escape", Escape},
      {"Escape with item 2 selected", Right + Escape},
      {"Exit entry", OpenRunDemo + Down + Return},
      {"Exit entry after the box", OpenMovableBox + F10 + Up + Return},
      {"Escape ignored in menus and the box", Return + Escape + Return + Escape + Return + Right +
                                                  Right + Return + Escape + Return + Escape + F10 +
                                                  Escape + Left + Escape},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "left over" is nine characters, so KeysLeft of 9 shows that nothing after the ending key was
    // read.
    HeadlessConsole console(c.keys + "left over");
    EXPECT_EQ(console.Run(RunDemoOne), 0);
    EXPECT_EQ(console.KeysLeft(), 9u);
    EXPECT_EQ(console.Output(), "Zib Succesfully Closed.\n");
    // The closing message stands on row 1, padded to 80 columns, and row 25 is cleared to light
    // grey on black.
    EXPECT_EQ(console.Row(1), "Zib Succesfully Closed." + std::string(57, ' '));
    EXPECT_EQ(console.Row(25), std::string(80, ' '));
    EXPECT_EQ(console.At(1, 25).attribute, Attr(colour::LightGrey, colour::Black));
  }
}

TEST(ZibDemo1, CtrlCEndsWith255Anywhere) {
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {
      {"menu bar", ""},
      {"Information menu", Return},
      {"about box", Return + Return},
      {"Run Demo menu", OpenRunDemo},
      {"movable box", OpenMovableBox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // After Ctrl-C the Escape stays unread, so KeysLeft is 1, and the exit code is 255 in each of
    // the five states.
    HeadlessConsole console(c.keys + "\x03" + Escape);
    EXPECT_EQ(console.Run(RunDemoOne), 255);
    EXPECT_EQ(console.KeysLeft(), 1u);
  }
}
