#include <gtest/gtest.h>

#include <array>
#include <string>

#include "demos.h"
#include "golden.h"
#include "headless_backend.h"
#include "zib.h"

using platform::Attr;
using platform::ExtendedKey;
using platform::HeadlessConsole;
using testing_support::MatchesGolden;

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
  EXPECT_NE(title.back(), ' ') << "the title leaves no pattern cell on row 1";
  EXPECT_EQ(console.Colours(1, 1, 80, 1, {{'R', RedBar}}), std::string(80, 'R'));
  EXPECT_EQ(console.Row(25), CommandStatus + std::string(56, ' '));
  EXPECT_EQ(console.Colours(1, 25, 80, 25, {{'R', RedBar}, {'P', Pattern}}),
            std::string(24, 'R') + std::string(56, 'P'));

  EXPECT_EQ(console.Text(25, 13, 55, 13), "╚════════ Press Return ════════╝");
  EXPECT_EQ(console.Colours(33, 13, 48, 13,
                            {{'F', BoxColours}, {'L', Attr(colour::Red, colour::LightGrey)}}),
            "FLLLLLLLLLLLLLLF");
}
