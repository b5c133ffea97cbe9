/*
 * Tests ShowHelpFile, which reads a help file, shows its first lines in a framed and titled box
 * with a shadow, waits for Return, and then paints the pattern over the box. Show first covers the
 * screen with green dots, so every cell the viewer writes differs from the background. It then
 * calls the viewer with light grey text on blue in a cyan frame. Screens().at(0) is the screen
 * when the first key was read, which shows the box as drawn, while the final console shows the
 * screen after closing. Help files are written with WriteBytes under plain relative names while
 * the fixture's ScratchDirectory exists.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "cell_model.h"
#include "headless_backend.h"
#include "scratch_dir.h"
#include "text_helpers.h"
#include "zib.h"

using namespace zib;

using platform::Attr;
using platform::ExtendedKey;
using platform::HeadlessConsole;
using platform::ScreenText;
using testing_support::FileOf;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

namespace {

// Dots is what FillScreenWithDots writes. Pattern is the attribute expected where the viewer
// paints its pattern on closing, and no ShowHelpFile argument supplies it.
constexpr std::uint8_t Dots = Attr(colour::Green, colour::Black);
constexpr std::uint8_t Pattern = Attr(colour::Blue, colour::LightGrey);

// Covers the screen with dots, so that every cell the viewer writes shows.
void FillScreenWithDots() {
  SetTextColour(colour::Green);
  SetBackColour(colour::Black);
  for (int row = 1; row <= ScreenRows; ++row) {
    MoveCursor(1, row);
    // The last row gets one dot fewer, because filling the bottom-right cell would scroll the
    // screen. That cell stays blank, as the error test's row 25 shows.
    WriteText(std::string(row == ScreenRows ? ScreenColumns - 1 : ScreenColumns, '.'));
  }
}

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back("LINE " + std::to_string(n));
  return lines;
}

// The nine side rows of the box, borders included, showing the given lines.
std::string SideRows(const std::vector<std::string>& lines) {
  std::string rows;
  for (std::size_t k = 0; k < 9; ++k) {
    const std::string line = k < lines.size() ? lines[k] : "";
    rows += "║" + line + std::string(42 - line.size(), ' ') + "║" + (k < 8 ? "\n" : "");
  }
  return rows;
}

// One legend letter per cell of a recorded screen: the box's frame, text and red label and
// title on blue, its shadow, and the dots around it.
std::string ColoursIn(const platform::CellModel& screen, int col1, int row1, int col2, int row2) {
  const std::map<std::uint8_t, char> legend = {{Attr(colour::Cyan, colour::Blue), 'F'},
                                               {Attr(colour::LightGrey, colour::Blue), 'T'},
                                               {Attr(colour::Red, colour::Blue), 'R'},
                                               {Attr(colour::LightGrey, colour::Black), 'S'},
                                               {Dots, 'd'}};
  std::string text;
  for (int row = row1; row <= row2; ++row) {
    if (row > row1) text += '\n';
    for (int col = col1; col <= col2; ++col) {
      const auto found = legend.find(screen.At(col - 1, row - 1).attribute);
      text += found == legend.end() ? '.' : found->second;
    }
  }
  return text;
}

class ShowHelpFileTest : public ::testing::Test {
 protected:
  // Shows "VANDLOCK.HLP" as the lockout list manager does: light grey on blue in a cyan frame.
  int Show(HeadlessConsole& console, const ShortText& title = " Help ",
           const ShortText& name = "VANDLOCK.HLP") {
    // Recording must be on before Run so that screen 0, taken at the first key read, exists.
    console.RecordScreens(true);
    return console.Run([&] {
      FillScreenWithDots();
      ShowHelpFile(name, title, colour::LightGrey, colour::Blue, colour::Cyan);
    });
  }

  ScratchDirectory scratch;
};

}  // namespace

TEST_F(ShowHelpFileTest, DrawsTheTitledBoxWithItsShadowAndReturnLabel) {
  WriteBytes("VANDLOCK.HLP", "ONE\r\nTWO\r\nTHREE\r\n");
  HeadlessConsole console("\r");
  // The frame spans columns 20 to 63 and rows 6 to 16. The right shadow covers columns 64 and 65,
  // and the bottom shadow starts at column 22 on row 17. Only the text cells of each line are
  // light grey ('T'); the padding blanks inside the box are in the frame colour. The title and the
  // Return label are red on blue.
  ASSERT_EQ(Show(console), 0);
  const platform::CellModel& box = console.Screens().at(0);
  EXPECT_EQ(ScreenText(box, 19, 5, 71, 18),
            ".....................................................\n"
            ".╔═╣  Help      ╠═══════════════════════════╗........\n"
            ".║ONE                                       ║░░......\n"
            ".║TWO                                       ║░░......\n"
            ".║THREE                                     ║░░......\n"
            ".║                                          ║░░......\n"
            ".║                                          ║░░......\n"
            ".║                                          ║░░......\n"
            ".║                                          ║░░......\n"
            ".║                                          ║░░......\n"
            ".║                                          ║░░......\n"
            ".╚════════════════════════ Press Return (◄┘)╝░░......\n"
            "...░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░......\n"
            ".....................................................");
  EXPECT_EQ(ColoursIn(box, 19, 5, 71, 18),
            "ddddddddddddddddddddddddddddddddddddddddddddddddddddd\n"
            "dFFFFRRRRRRFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFdddddddd\n"
            "dFTTTFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSSdddddd\n"
            "dFTTTFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSSdddddd\n"
            "dFTTTTTFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSSdddddd\n"
            "dFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSSdddddd\n"
            "dFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSSdddddd\n"
            "dFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSSdddddd\n"
            "dFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSSdddddd\n"
            "dFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSSdddddd\n"
            "dFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSSdddddd\n"
            "dFFFFFFFFFFFFFFFFFFFFFFFFFRRRRRRRRRRRRRRRRRRFSSdddddd\n"
            "dddSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSdddddd\n"
            "ddddddddddddddddddddddddddddddddddddddddddddddddddddd");
}

// Only nine lines are shown and each is cut to 42 characters. A byte 26 ends the data, so "THREE"
// is not shown. A last line without a line end is still shown, and an empty file gives an empty
// box.
TEST_F(ShowHelpFileTest, ShowsTheFirstNineLinesEachCutTo42Characters) {
  const std::string sixty = std::string(42, 'A') + std::string(18, 'B');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> shown;
  } cases[] = {
      {"three lines", "ONE\r\nTWO\r\nTHREE\r\n", {"ONE", "TWO", "THREE"}},
      {"twelve lines", FileOf(NumberedLines(12)), NumberedLines(9)},
      {"a line of 60 characters",
       FileOf({"FIRST", sixty, "THIRD"}),
       {"FIRST", std::string(42, 'A'), "THIRD"}},
      {"an empty file", "", {}},
      {"data ending at a 26", "ONE\r\nTWO\x1A\r\nTHREE\r\n", {"ONE", "TWO"}},
      {"a last line without a line end", "ONE\r\nTWO", {"ONE", "TWO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("VANDLOCK.HLP", c.bytes);
    HeadlessConsole console("\r");
    ASSERT_EQ(Show(console), 0);
    const platform::CellModel& box = console.Screens().at(0);
    EXPECT_EQ(ScreenText(box, 20, 6, 63, 6), "╔═╣  Help      ╠═══════════════════════════╗");
    EXPECT_EQ(ScreenText(box, 20, 7, 63, 15), SideRows(c.shown));
    EXPECT_EQ(ScreenText(box, 20, 16, 63, 16), "╚════════════════════════ Press Return (◄┘)╝");
  }
}

// The title is written from column 24 with no closing bracket. After the title's last cell, the
// border continues with ═ up to the corner at column 63.
TEST_F(ShowHelpFileTest, ATitleLongerThanTheGapRunsOverTheTopBorder) {
  WriteBytes("VANDLOCK.HLP", "ONE\r\n");
  HeadlessConsole console("\r");
  ASSERT_EQ(Show(console, " Lockout List Help "), 0);
  EXPECT_EQ(ScreenText(console.Screens().at(0), 19, 6, 64, 6),
            ".╔═╣  Lockout List Help ════════════════════╗.");
}

TEST_F(ShowHelpFileTest, OnlyReturnClosesTheBoxAndOtherKeysAreDroppedSilently) {
  WriteBytes("VANDLOCK.HLP", "ONE\r\nTWO\r\n");
  // Escape, letters, a blank, Backspace and the extended keys are all consumed without a bell and
  // without changing the screen, until Return closes the box.
  HeadlessConsole console(std::string(1, key::Escape) + "aQ \b" + ExtendedKey(scan::F1) +
                          ExtendedKey(scan::Up) + ExtendedKey(scan::F10) + "\r");
  ASSERT_EQ(Show(console), 0);
  EXPECT_EQ(console.KeysLeft(), 0u);
  ASSERT_EQ(console.Screens().size(), 9u);  // the extended keys' scan codes are read too
  EXPECT_EQ(ScreenText(console.Screens().back(), 1, 1, 80, 25),
            ScreenText(console.Screens().front(), 1, 1, 80, 25));
  EXPECT_EQ(console.Bells(), 0);
}

// After Return the area from columns 20 to 70 and rows 6 to 17 is painted with the medium shade in
// Pattern. Those 51 columns are the 44-column box, its 2-column shadow and 5 more. The cursor ends
// at zero-based (70, 16), just past the last painted cell, with Pattern current.
TEST_F(ShowHelpFileTest, ReturnPaintsThePatternOverTheBoxItsShadowAndFiveMoreColumns) {
  WriteBytes("VANDLOCK.HLP", "ONE\r\nTWO\r\n");
  HeadlessConsole console("\r");
  ASSERT_EQ(Show(console), 0);
  const std::string dots(53, '.');
  std::string expected = dots + "\n";
  for (int row = 6; row <= 17; ++row) {
    std::string line = ".";
    for (int i = 0; i < 51; ++i) line += "▒";
    expected += line + ".\n";
  }
  expected += dots;
  EXPECT_EQ(console.Text(19, 5, 71, 18), expected);
  const std::map<char, std::uint8_t> legend = {{'P', Pattern}, {'d', Dots}};
  for (int row = 6; row <= 17; ++row) {
    EXPECT_EQ(console.Colours(19, row, 71, row, legend), "d" + std::string(51, 'P') + "d")
        << "row " << row;
  }
  EXPECT_EQ(platform::Screen().CursorX(), 70);
  EXPECT_EQ(platform::Screen().CursorY(), 16);
  EXPECT_EQ(platform::Screen().CurrentAttribute(), Pattern);
}

TEST_F(ShowHelpFileTest, KeysTypedDuringThePauseAreKeptAndAReturnThenClosesTheBox) {
  WriteBytes("VANDLOCK.HLP", "ONE\r\n");
  HeadlessConsole console;
  // 'a' arrives after 100 ms and Return after 200 ms. Both keys are read, so keys typed during the
  // viewer's pauses are not lost, and cell (21, 7) shows that the pattern was painted.
  console.AddKeys("a", 100);
  console.AddKeys("\r", 200);
  ASSERT_EQ(Show(console), 0);
  EXPECT_EQ(console.PausedMs(), 500);
  EXPECT_EQ(console.KeysLeft(), 0u);
  EXPECT_EQ(console.At(21, 7).glyph, glyph::MediumShade);
}

TEST_F(ShowHelpFileTest, AFileThatCannotBeOpenedGivesTheMessageOnRow25AndReturnsAtOnce) {
  // A directory named like a help file is the second name that cannot be read as a file.
  ASSERT_EQ(::mkdir("FOLDER.HLP", 0700), 0);
  for (const char* name : {"VANDLOCK.HLP", "FOLDER.HLP"}) {
    SCOPED_TRACE(name);
    // The console has no keys, so the run only ends with 0 if the viewer returns without waiting
    // for a key.
    HeadlessConsole console;  // no keys: waiting for one would end the run
    const int code = console.Run([&] {
      FillScreenWithDots();
      SetTextColour(colour::Yellow);
      SetBackColour(colour::Red);
      ShowHelpFile(name, " Help ", colour::LightGrey, colour::Blue, colour::Cyan);
    });
    ASSERT_EQ(code, 0);
    // The message is written from column 1 of row 25 in the caller's current colours, 58 cells
    // long. The rest of the row keeps its dots and the blank last cell, and rows 1 to 24 are
    // untouched.
    EXPECT_EQ(console.Row(25), "Error #5: Help File Is Missing (Can't Be Found)!          " +
                                   std::string(21, '.') + " ");
    EXPECT_EQ(console.Colours(1, 25, 60, 25, {{'M', Attr(colour::Yellow, colour::Red)}}),
              std::string(58, 'M') + "..");
    EXPECT_EQ(platform::Screen().CursorX(), 58);
    EXPECT_EQ(platform::Screen().CursorY(), 24);
    EXPECT_EQ(console.Text(1, 1, 80, 24).find_first_not_of(".\n"), std::string::npos);
    // No pause is taken on this path.
    EXPECT_EQ(console.PausedMs(), 0);
  }
}

TEST_F(ShowHelpFileTest, OnlyTheLowEightBitsOfTheColoursCount) {
  WriteBytes("VANDLOCK.HLP", "ONE\r\n");
  HeadlessConsole console("\r");
  console.RecordScreens(true);
  // No dots are drawn here. Cell (19, 5) is the top-left corner of the frame at column 20, row 6,
  // and cell (20, 6) is the first text cell.
  const int code = console.Run([] {
    ShowHelpFile("VANDLOCK.HLP", " Help ", colour::Yellow | 0x100, colour::Blue | 0x200,
                 colour::LightCyan | 0x300);
  });
  ASSERT_EQ(code, 0);
  const platform::CellModel& box = console.Screens().at(0);
  EXPECT_EQ(box.At(19, 5).attribute, Attr(colour::LightCyan, colour::Blue));  // no blink
  EXPECT_EQ(box.At(20, 6).attribute, Attr(colour::Yellow, colour::Blue));
}

TEST_F(ShowHelpFileTest, AReadThatFailsAfterTheOpenStopsTheProgram) {
  // The process's own memory opens fine, but reading its first page fails.
  const int probe = ::open("/proc/self/mem", O_RDONLY);
  if (probe < 0) GTEST_SKIP() << "no /proc/self/mem to read";
  ::close(probe);
  HeadlessConsole console("\r");
  // The open succeeds but the read fails, so the run ends with exit code 30 and a run-time error
  // line on output. No box is drawn and no key is read.
  const int code = Show(console, " Help ", "/proc/self/mem");
  EXPECT_EQ(code, 30);
  EXPECT_TRUE(testing_support::IsRunTimeErrorLine(console.Output(), 30))
      << console.Output();
  EXPECT_EQ(console.Text(1, 1, 80, 24).find_first_not_of(".\n"), std::string::npos);
  EXPECT_EQ(console.KeysRead(), 0u);
}
