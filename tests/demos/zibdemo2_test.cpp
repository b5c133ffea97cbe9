#include <gtest/gtest.h>

#include <array>
#include <string>

#include "demos.h"
#include "golden.h"
#include "headless_backend.h"
#include "zib.h"

using namespace zib;

using platform::Attr;
using platform::ExtendedKey;
using platform::HeadlessConsole;
using testing_support::MatchesGolden;

// Its own namespace: zibdemo1's tests name their keys, colours and Play the same.
namespace demo_two {
namespace {

const std::string Return = "\r";
const std::string Escape = "\x1b";
const std::string CommandStatus = "ESC Exit  C Cool Display";
const std::string DisplayStatus = "Pressing a Key Stops Output & Returns to Main Environment";

constexpr std::uint8_t RedBar = Attr(colour::Red, colour::LightGrey);
constexpr std::uint8_t Pattern = Attr(colour::Blue, colour::LightGrey);
constexpr std::uint8_t BoxColours = Attr(colour::Blue, colour::LightGrey);
constexpr std::uint8_t Shadow = Attr(colour::LightGrey, colour::Black);

// Runs zibdemo2 until it asks for a key the script no longer holds.
void Play(HeadlessConsole& console) {
  EXPECT_EQ(console.Run(RunDemoTwo), HeadlessConsole::ScriptRanOut);
}

struct Corner {
  int col, row;
};

// The corners, in window positions, at which a display pass draws its six-, four- and ten-line
// boxes: the pass seeds the random numbers from the clock, then draws each column before its
// row. Must run before the test's own console exists, since it sets up a console of its own.
std::array<Corner, 3> PassCorners(int pass) {
  HeadlessConsole scratch;
  Pause(125 * (pass - 1));  // the virtual clock when the pass seeds
  SeedRandomFromClock();
  std::array<Corner, 3> corners{};
  const int ranges[3][2] = {{30, 16}, {45, 17}, {25, 13}};
  for (std::size_t box = 0; box < 3; ++box) {
    corners[box].col = RandomBelow(ranges[box][0]);
    corners[box].row = RandomBelow(ranges[box][1]);
  }
  return corners;
}

std::string Line(const platform::CellModel& screen, int col, int row, int length) {
  return platform::ScreenText(screen, col, row, col + length - 1, row);
}

}  // namespace

TEST(ZibDemo2, WelcomeScreen) {
  HeadlessConsole console("C" + Escape + ExtendedKey(scan::F9) + "\x11");
  Play(console);
  EXPECT_EQ(console.KeysLeft(), 0u);  // only Return leaves it
  EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo2_welcome"));
  const std::string title = console.Row(1);
  EXPECT_EQ(title.substr(0, 10), "Zib Demo 2");
  EXPECT_EQ(title.find("▒"), std::string::npos) << "the title covers the whole row";
  EXPECT_EQ(console.Colours(1, 1, 80, 1, {{'R', RedBar}}), std::string(80, 'R'));
  EXPECT_EQ(console.Row(25), CommandStatus + std::string(56, ' '));
  EXPECT_EQ(console.Colours(1, 25, 80, 25, {{'R', RedBar}, {'P', Pattern}}),
            std::string(24, 'R') + std::string(56, 'P'));

  EXPECT_EQ(console.Text(25, 13, 55, 13), "╚════════ Press Return ═══════╝");
  EXPECT_EQ(console.Colours(33, 13, 48, 13,
                            {{'F', BoxColours}, {'L', Attr(colour::Red, colour::LightGrey)}}),
            "F" + std::string(14, 'L') + "F");
}

TEST(ZibDemo2, ReturnTakesTheWelcomeBoxAwayAndShowsTheCommandBox) {
  HeadlessConsole console(Return + "x" + ExtendedKey(scan::F1) + ExtendedKey(scan::Up) + "\x11");
  Play(console);
  EXPECT_EQ(console.KeysLeft(), 0u);
  EXPECT_EQ(console.PausedMs(), 0);  // none of these keys ran the display
  EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo2_command"));
  EXPECT_EQ(console.Text(26, 9, 54, 12),
            " Press C or ESC              \n"
            " C Cool Display              \n"
            " ESC Exit                    \n"
            "                             ");
  const std::map<char, std::uint8_t> legend = {{'F', Attr(colour::Red, colour::Green)},
                                               {'T', Attr(colour::Magenta, colour::Green)},
                                               {'S', Shadow},
                                               {'P', Pattern}};
  EXPECT_EQ(console.Colours(24, 9, 58, 9, legend),
            "PF" + std::string(16, 'T') + std::string(14, 'F') + "SSP");
  EXPECT_EQ(console.Colours(24, 13, 58, 14, legend),
            "P" + std::string(31, 'F') + "SSP\nPPP" + std::string(31, 'S') + "P");
  // The scheme is back to its defaults once the command box stands.
  EXPECT_EQ(ColourScheme.BoxText, 1);
  EXPECT_EQ(ColourScheme.BoxBack, 7);
  EXPECT_EQ(ColourScheme.BoxFrame, 1);
}

TEST(ZibDemo2, DisplayPilesBoxesUpBetweenTheTitleAndStatusRows) {
  const std::array<Corner, 3> corners = PassCorners(1);
  HeadlessConsole console(Return + "C");
  console.AddKeys("x", 125);  // arrives as the first pass pauses
  console.RecordScreens(true);
  Play(console);
  EXPECT_EQ(console.PausedMs(), 125);
  ASSERT_EQ(console.Screens().size(), 3u);
  const platform::CellModel& display = console.Screens()[2];  // when the stopping key came
  EXPECT_TRUE(MatchesGolden(display, "zibdemo2_display"));
  EXPECT_EQ(display.WindowTop(), 1);
  EXPECT_EQ(display.WindowBottom(), 23);
  EXPECT_EQ(Line(display, 1, 25, 80), DisplayStatus + std::string(23, ' '));
  EXPECT_EQ(Line(display, 1, 1, 80), console.Row(1));  // the title, rewritten

  // The ten-line box of the pass lies on top, its corner given in window positions.
  const Corner ten = corners[2];
  ASSERT_GE(ten.col, 1);
  ASSERT_GE(ten.row, 1);
  ASSERT_LE(ten.row, 11) << "the box would scroll the window";
  EXPECT_EQ(display.At(ten.col - 1, ten.row).glyph, glyph::DoubleTopLeft);
  const int textCol = ten.col + 1, firstRow = ten.row + 2;  // screen row of text line 1
  EXPECT_EQ(Line(display, textCol, firstRow + 3, 27), "Press a key to stop output.");
  EXPECT_EQ(Line(display, textCol, firstRow + 4, 6), "Line 5");
  EXPECT_EQ(Line(display, textCol, firstRow + 9, 7), "Line 10");
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    std::string credit = Line(display, textCol, firstRow + k, 29);
    for (char& ch : credit) ch = static_cast<char>(UpperCase(static_cast<unsigned char>(ch)));
    EXPECT_NE(credit.find("ZIB"), std::string::npos) << credit;  // names the toolkit or program
  }
  EXPECT_EQ(display.At(textCol - 1, firstRow - 1).attribute, BoxColours);

  // Afterwards the screen is whole again: desktop, command box, whole-screen window.
  EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo2_command"));
  EXPECT_EQ(platform::Screen().WindowTop(), 0);
  EXPECT_EQ(platform::Screen().WindowBottom(), 24);
}

TEST(ZibDemo2, AKeyStopsTheDisplayOnlyAfterThePassItArrivesIn) {
  const struct {
    const char* name;
    long keyAtMs;
    int passes;
  } cases[] = {
      {"before the first pause ends", 1, 1},
      {"as the first pause ends", 125, 1},
      {"just after it", 126, 2},
      {"during the fourth pass", 450, 4},
      {"after eight passes", 1000, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<Corner, 3> corners = PassCorners(c.passes);
    HeadlessConsole console(Return + "C");
    console.AddKeys("x", c.keyAtMs);
    console.RecordScreens(true);
    Play(console);
    EXPECT_EQ(console.PausedMs(), 125L * c.passes);
    EXPECT_EQ(console.KeysLeft(), 0u);
    ASSERT_EQ(console.Screens().size(), 3u);
    // The last pass drew all three of its boxes: its ten-line box's text lies on top.
    const Corner ten = corners[2];
    ASSERT_TRUE(ten.col >= 1 && ten.row >= 1 && ten.row <= 11) << "a pass whose box lies clear";
    EXPECT_EQ(Line(console.Screens()[2], ten.col + 1, ten.row + 11, 7), "Line 10");
  }
}

TEST(ZibDemo2, BoxesScrollOnlyTheWindowBetweenTheTitleAndStatusRows) {
  HeadlessConsole console(Return + "C");
  console.AddKeys("x", 40 * 125);
  console.RecordScreens(true);
  Play(console);
  ASSERT_EQ(console.Screens().size(), 3u);
  const platform::CellModel& display = console.Screens()[2];
  EXPECT_EQ(Line(display, 1, 1, 80), console.Row(1));
  EXPECT_EQ(Line(display, 1, 25, 80), DisplayStatus + std::string(23, ' '));
  EXPECT_EQ(display.At(0, 24).attribute, RedBar);
}

TEST(ZibDemo2, TheStoppingKeyIsReadNextByTheCommandLoop) {
  {
    SCOPED_TRACE("Escape ends the program after the repaint");
    HeadlessConsole console(Return + "C");
    console.AddKeys(Escape + "left", 300);
    EXPECT_EQ(console.Run(RunDemoTwo), 0);
    EXPECT_EQ(console.PausedMs(), 375);
    EXPECT_EQ(console.KeysLeft(), 4u);
    EXPECT_EQ(console.Output(), "Zib Succesfully Closed.\n");
    // Cleared with the whole screen as window again: the title and status rows went too.
    EXPECT_EQ(console.Row(1), "Zib Succesfully Closed." + std::string(57, ' '));
    EXPECT_EQ(console.Row(25), std::string(80, ' '));
  }
  {
    SCOPED_TRACE("C starts the display again");
    HeadlessConsole console(Return + "c");
    console.AddKeys("C", 300);
    console.AddKeys(ExtendedKey(scan::F9), 600);
    console.AddKeys("x", 800);
    Play(console);
    EXPECT_EQ(console.PausedMs(), 375 + 250 + 250);
    EXPECT_EQ(console.KeysLeft(), 0u);
    EXPECT_TRUE(MatchesGolden(platform::Screen(), "zibdemo2_command"));
  }
}

TEST(ZibDemo2, EscapeInTheCommandLoopEndsWithZero) {
  HeadlessConsole console(Return + "x" + Escape + "left");
  EXPECT_EQ(console.Run(RunDemoTwo), 0);
  EXPECT_EQ(console.KeysLeft(), 4u);
  EXPECT_EQ(console.Output(), "Zib Succesfully Closed.\n");
  EXPECT_EQ(console.At(1, 25).attribute, Attr(colour::LightGrey, colour::Black));
}

TEST(ZibDemo2, CtrlCEndsWith255) {
  const struct {
    const char* name;
    std::string keys;
    long atMs;
  } cases[] = {
      {"welcome box", "", 0},
      {"command loop", Return, 0},
      {"display", Return + "C", 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(c.keys);
    console.AddKeys("\x03" + Escape, c.atMs);
    EXPECT_EQ(console.Run(RunDemoTwo), 255);
    EXPECT_EQ(console.KeysLeft(), 1u);
  }
}

}  // namespace demo_two
