/*
 * Drives ViewTextFile and CountLines through a headless console fed with scripted keystrokes, then
 * checks the screens recorded after each key. Each test writes its file into a scratch directory.
 * View sets up the window as the lockout list manager does before calling the viewer, so rows 3 to
 * 24 form a 22-row text window. Shown, Lines and Padded turn a recorded screen and an expected
 * range of lines into lists of 22 trimmed rows that can be compared. The last test injects a file
 * failure at each operation in turn to reach the runtime error path.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "cell_model.h"
#include "headless_backend.h"
#include "io_faults.h"
#include "scratch_dir.h"
#include "text_helpers.h"
#include "zib.h"

using namespace zib;

using platform::Attr;
using platform::CellModel;
using platform::ExtendedKey;
using platform::HeadlessConsole;
using platform::ScreenText;
using testing_support::FileOf;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

namespace {

// The height of screen rows 3 to 24; Lines and Padded pad or cut every expected list to this many
// rows.
constexpr int WindowRows = 22;
constexpr std::uint8_t HeaderColours = Attr(colour::Black, colour::LightGrey);
constexpr std::uint8_t TextColours = Attr(colour::LightGrey, colour::Blue);

const std::string Home = ExtendedKey(scan::Home);
const std::string Up = ExtendedKey(scan::Up);
const std::string PageUp = ExtendedKey(scan::PageUp);
const std::string End = ExtendedKey(scan::End);
const std::string Down = ExtendedKey(scan::Down);
const std::string PageDown = ExtendedKey(scan::PageDown);
const std::string F1 = ExtendedKey(scan::F1);

std::string Numbered(int n) { return "LINE " + std::to_string(n); }

std::string NumberedFile(int count) {
  std::string bytes;
  // Each line ends in CR LF because CountLines treats a lone LF as no line end.
  for (int n = 1; n <= count; ++n) bytes += Numbered(n) + "\r\n";
  return bytes;
}

// The text window as rows 1 to 22, each without its trailing blanks.
std::vector<std::string> Shown(const CellModel& screen) {
  std::vector<std::string> rows;
  for (int row = 3; row <= 24; ++row) {
    std::string text = ScreenText(screen, 1, row, 80, row);
    // For an all-blank row, find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // row is erased and matches an empty expected row.
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

// Lines first to last from row 1 down, then empty rows.
std::vector<std::string> Lines(int first, int last) {
  std::vector<std::string> rows;
  for (int n = first; n <= last; ++n) rows.push_back(Numbered(n));
  // resize both pads with empty rows and drops anything past row 22.
  rows.resize(WindowRows);
  return rows;
}

std::vector<std::string> Padded(std::vector<std::string> rows) {
  rows.resize(WindowRows);
  return rows;
}

// The cursor's row in the text window (screen row 3 is row 1).
int CursorRow(const CellModel& screen) { return screen.CursorY() - 1; }

// Runs the viewer as the lockout list manager does: its window is columns 1 to 80 of rows 2 to
// 24, cleared in blue, so the header lands on row 2. Screens()[k] shows the screen after k keys.
int View(HeadlessConsole& console, const std::string& name = "VIEW.TXT") {
  // Switched on before Run so that screen 0 is the first page, drawn before any key is handled.
  console.RecordScreens(true);
  return console.Run([&] {
    DefineWindow(1, 2, 80, 24);
    SetTextColour(colour::LightGrey);
    SetBackColour(colour::Blue);
    ClearWindow();
    ViewTextFile(name);
  });
}

class ViewTextFileTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
};

}  // namespace

TEST_F(ViewTextFileTest, WritesTheHeaderOnTheCallersFirstRowRunningIntoTheTextWindow) {
  WriteBytes("VIEW.TXT", "");
  HeadlessConsole console("X");
  ASSERT_EQ(View(console), 0);
  // The header is written in black on light grey on row 2, and it is longer than 80 columns, so
  // its last three blanks run on into row 3.
  EXPECT_EQ(console.Row(2),
            "Movement: Up ↑  Down ↓  PageUp  PageDown  Home  End -  X or RETURN  Done        ");
  EXPECT_EQ(console.Colours(1, 2, 80, 2, {{'H', HeaderColours}}), std::string(80, 'H'));
  // The last three blanks wrap onto the text window's first row; an empty file leaves them.
  EXPECT_EQ(console.Colours(1, 3, 6, 3, {{'H', HeaderColours}, {'T', TextColours}}), "HHHTTT");
  EXPECT_EQ(console.Text(1, 3, 3, 3), "   ");
}

TEST_F(ViewTextFileTest, TheFirstPageShowsUpTo21LinesAboveTheCursorRow) {
  std::string everyThirdEmpty;
  for (int n = 1; n <= 30; ++n) everyThirdEmpty += (n % 3 == 0 ? "" : Numbered(n)) + "\r\n";
  std::vector<std::string> nonEmpty;
  for (int n = 1; n <= 21; ++n) {
    if (n % 3 != 0) nonEmpty.push_back(Numbered(n));
  }
  const std::string line80(80, 'W');
  const std::string line300 = std::string(255, 'L') + std::string(45, 'R');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
    int cursorRow;
  } cases[] = {
      {"a file of 0 bytes", "", Padded({}), 1},
      {"one line", NumberedFile(1), Lines(1, 1), 2},
      {"21 lines", NumberedFile(21), Lines(1, 21), 22},
      {"22 lines", NumberedFile(22), Lines(1, 21), 22},
      {"60 lines", NumberedFile(60), Lines(1, 21), 22},
      {"empty lines use up steps", everyThirdEmpty, Padded(nonEmpty), 15},
      {"a line of 80 characters", FileOf({"ONE", line80, "THREE"}),
       Padded({"ONE", line80, "", "THREE"}), 5},
      {"a line over 255 characters", FileOf({line300, "TWO"}),
       Padded({std::string(80, 'L'), std::string(80, 'L'), std::string(80, 'L'),
               std::string(15, 'L'), "TWO"}),
       6},
      {"a 26 ends the data", "ONE\r\nTWO\x1A\r\nTHREE\r\n", Padded({"ONE", "TWO"}), 3},
      {"a last line without a line end", "ONE\r\nTWO", Padded({"ONE", "TWO"}), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("VIEW.TXT", c.bytes);
    HeadlessConsole console("X");
    ASSERT_EQ(View(console), 0);
    const CellModel& first = console.Screens().at(0);
    EXPECT_EQ(Shown(first), c.rows);
    EXPECT_EQ(CursorRow(first), c.cursorRow);
  }
}

TEST_F(ViewTextFileTest, LinesAppearInLightGreyOnBlue) {
  WriteBytes("VIEW.TXT", NumberedFile(3));
  HeadlessConsole console("X");
  ASSERT_EQ(View(console), 0);
  EXPECT_EQ(console.Colours(1, 3, 8, 6, {{'T', TextColours}}),
            "TTTTTTTT\nTTTTTTTT\nTTTTTTTT\nTTTTTTTT");
}

TEST_F(ViewTextFileTest, DownShowsTheNextLineAndStopsAtTheTotal) {
  WriteBytes("VIEW.TXT", NumberedFile(22));
  HeadlessConsole console(Down + Down + "X");
  ASSERT_EQ(View(console), 0);
  EXPECT_EQ(Shown(console.Screens().at(1)), Lines(2, 22));
  EXPECT_EQ(Shown(console.Screens().at(2)), Lines(2, 22));
  EXPECT_EQ(CursorRow(console.Screens().at(2)), 22);

  WriteBytes("VIEW.TXT", NumberedFile(21));
  HeadlessConsole shorter(Down + "X");
  ASSERT_EQ(View(shorter), 0);
  EXPECT_EQ(Shown(shorter.Screens().at(1)), Lines(1, 21));
}

TEST_F(ViewTextFileTest, EachKeyShowsItsPage) {
  WriteBytes("VIEW.TXT", NumberedFile(60));
  const struct {
    const char* name;
    std::string keys;
    int first, last, cursorRow;
  } cases[] = {
      {"Down", Down, 2, 22, 22},
      {"Down twice", Down + Down, 3, 23, 22},
      {"Home", Down + Down + Home, 1, 20, 21},
      {"Down after Home fills row 21", Home + Down, 1, 21, 22},
      {"Up near the top", Up, 1, 20, 21},
      {"Up after Downs", Down + Down + Down + Up, 4, 23, 21},
      {"Up twice", Down + Down + Down + Up + Up, 3, 22, 21},
      {"PageDown", PageDown, 23, 43, 22},
      {"Up after PageDown", PageDown + Up, 23, 42, 21},
      {"PageDown twice reaches the end", PageDown + PageDown, 44, 60, 18},
      {"PageUp near the top", Down + PageUp, 1, 21, 22},
      {"PageUp after one PageDown", PageDown + PageUp, 1, 21, 22},
      {"PageUp after two PageDowns", PageDown + PageDown + PageUp, 18, 38, 22},
      {"PageUp twice", PageDown + PageDown + PageUp + PageUp, 1, 21, 22},
      {"End", End, 40, 60, 22},
      {"End after Home", Home + End, 40, 60, 22},
      {"Up after End", End + Up, 40, 59, 21},
      {"PageUp after End", End + PageUp, 18, 38, 22},
      {"Home after End", End + Home, 1, 20, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(c.keys + "X");
    ASSERT_EQ(View(console), 0);
    const CellModel& last = console.Screens().back();
    EXPECT_EQ(Shown(last), Lines(c.first, c.last));
    EXPECT_EQ(CursorRow(last), c.cursorRow);
    // None of these keys rings the bell.
    EXPECT_EQ(console.Bells(), 0);
  }
}

TEST_F(ViewTextFileTest, PastTheEndPageDownLeavesTheWindowEmptyAndOtherKeysBringLinesBack) {
  WriteBytes("VIEW.TXT", NumberedFile(22));
  HeadlessConsole console(PageDown + PageDown + Down + Home + End + PageDown + "X");
  ASSERT_EQ(View(console), 0);
  const auto& screens = console.Screens();
  EXPECT_EQ(Shown(screens.at(1)), Lines(22, 22));
  EXPECT_EQ(Shown(screens.at(2)), Padded({}));
  EXPECT_EQ(CursorRow(screens.at(2)), 1);
  EXPECT_EQ(Shown(screens.at(3)), Padded({}));  // Down finds nothing more
  EXPECT_EQ(Shown(screens.at(4)), Lines(1, 20));
  EXPECT_EQ(Shown(screens.at(5)), Lines(2, 22));
  EXPECT_EQ(Shown(screens.at(6)), Padded({}));  // the counter stands above the total after End
}

TEST_F(ViewTextFileTest, EndShowsEmptyLinesAndAShortFileFromRowOne) {
  std::vector<std::string> withGap;
  for (int n = 1; n <= 25; ++n) withGap.push_back(n == 10 ? "" : Numbered(n));
  WriteBytes("VIEW.TXT", FileOf(withGap));
  HeadlessConsole gap(End + "X");
  ASSERT_EQ(View(gap), 0);
  std::vector<std::string> lastPage(withGap.begin() + 4, withGap.end());
  EXPECT_EQ(Shown(gap.Screens().at(1)), Padded(lastPage));

  WriteBytes("VIEW.TXT", NumberedFile(5));
  HeadlessConsole shortFile(End + "X");
  ASSERT_EQ(View(shortFile), 0);
  EXPECT_EQ(Shown(shortFile.Screens().at(1)), Lines(1, 5));
  EXPECT_EQ(CursorRow(shortFile.Screens().at(1)), 22);
}

TEST_F(ViewTextFileTest, EmptyLinesArePassedOverWithoutRaisingTheCounter) {
  // Lines 3, 6, 9, ... are empty: each page loses one step in three.
  std::string bytes;
  for (int n = 1; n <= 60; ++n) bytes += (n % 3 == 0 ? "" : Numbered(n)) + "\r\n";
  WriteBytes("VIEW.TXT", bytes);
  HeadlessConsole console(Down + Home + "X");
  ASSERT_EQ(View(console), 0);
  auto nonEmpty = [](int first, int last) {
    std::vector<std::string> rows;
    for (int n = first; n <= last; ++n) {
      if (n % 3 != 0) rows.push_back(Numbered(n));
    }
    return Padded(rows);
  };
  EXPECT_EQ(Shown(console.Screens().at(1)), nonEmpty(1, 22));
  EXPECT_EQ(Shown(console.Screens().at(2)), nonEmpty(1, 20));

  // Lines 2 to 5 empty: after the first page and four Downs the counter is 22, not 26, so Up
  // starts from the top again.
  std::vector<std::string> gap;
  for (int n = 1; n <= 30; ++n) gap.push_back(n >= 2 && n <= 5 ? "" : Numbered(n));
  WriteBytes("VIEW.TXT", FileOf(gap));
  HeadlessConsole up(Down + Down + Down + Down + Up + "X");
  ASSERT_EQ(View(up), 0);
  auto lineOneAnd = [](int first, int last) {
    std::vector<std::string> rows = {Numbered(1)};
    for (int n = first; n <= last; ++n) rows.push_back(Numbered(n));
    return Padded(rows);
  };
  EXPECT_EQ(Shown(up.Screens().at(4)), lineOneAnd(6, 25));
  EXPECT_EQ(Shown(up.Screens().at(5)), lineOneAnd(6, 20));
}

TEST_F(ViewTextFileTest, AFileOfMoreThan32767LinesPagesToItsEnd) {
  WriteBytes("VIEW.TXT", NumberedFile(40000));
  EXPECT_EQ(CountLines("VIEW.TXT"), 40000);
  HeadlessConsole console(End + Up + End + PageUp + End + Down + "X");
  ASSERT_EQ(View(console), 0);
  const auto& screens = console.Screens();
  EXPECT_EQ(Shown(screens.at(1)), Lines(39980, 40000));
  EXPECT_EQ(Shown(screens.at(2)), Lines(39980, 39999));
  EXPECT_EQ(Shown(screens.at(4)), Lines(39958, 39978));
  EXPECT_EQ(Shown(screens.at(6)), Lines(39980, 40000));
}

TEST_F(ViewTextFileTest, XReturnAndADoubleZeroEndTheViewing) {
  WriteBytes("VIEW.TXT", NumberedFile(30));
  const struct {
    const char* name;
    std::string key;
  } cases[] = {{"X", "X"}, {"x", "x"}, {"Return", "\r"}, {"0 then 0", std::string(2, '\0')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first key may be read; the leftover text stays unread. Two NUL bytes count as a
    // single key read, like X, x and Return.
    HeadlessConsole console(c.key + "left over");
    ASSERT_EQ(View(console), 0);
    EXPECT_EQ(console.KeysRead(), 1u);
    EXPECT_EQ(console.Bells(), 0);
  }
}

TEST_F(ViewTextFileTest, UnknownExtendedKeysRingAndOtherCharactersDoNothing) {
  WriteBytes("VIEW.TXT", NumberedFile(30));
  const struct {
    const char* name;
    std::string keys;
    int bells;
  } cases[] = {
      {"Escape, letters, digits, Backspace, Tab", std::string(1, key::Escape) + "aQ9 \b\t", 0},
      {"Left, Right, F2, Alt-X, Alt-F1, Ctrl-Home",
       ExtendedKey(scan::Left) + ExtendedKey(scan::Right) + ExtendedKey(scan::F2) +
           ExtendedKey(scan::AltX) + ExtendedKey(scan::AltF1) + ExtendedKey(scan::CtrlHome),
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessConsole console(c.keys + "X");
    ASSERT_EQ(View(console), 0);
    EXPECT_EQ(console.Bells(), c.bells);
    EXPECT_EQ(console.KeysLeft(), 0u);
    EXPECT_EQ(Shown(console.Screens().back()), Lines(1, 21));
    EXPECT_EQ(CursorRow(console.Screens().back()), 22);
  }
}

TEST_F(ViewTextFileTest, F1WritesTheHintOnRow25AndTheKeysAfterItGoOn) {
  WriteBytes("VIEW.TXT", NumberedFile(60));
  HeadlessConsole console(F1 + Down + Home + F1 + Down + End + F1 + PageDown + "X");
  const int code = console.Run([&] {
    // Recording starts inside Run here, before the row 25 setup, yet the indices below still count
    // keys: F1, Down, Home, F1, Down, End, F1, PageDown are screens 1 to 8.
    console.RecordScreens(true);
    SetTextColour(colour::Yellow);
    SetBackColour(colour::Black);
    // Row 25 is filled first with 79 yellow-on-black dots to show how far the hint reaches: it
    // overwrites 70 columns in the text colours, and column 80, never written, maps to a dot.
    MoveCursor(1, 25);
    WriteText(std::string(79, '.'));
    DefineWindow(1, 2, 80, 24);
    SetTextColour(colour::LightGrey);
    SetBackColour(colour::Blue);
    ClearWindow();
    ViewTextFile("VIEW.TXT");
  });
  ASSERT_EQ(code, 0);
  const auto& screens = console.Screens();
  const std::string hint =
      "Use arrow keys, Home, Page Down\\UP, End, and Home to move; X for Done ";
  EXPECT_EQ(ScreenText(screens.at(1), 1, 25, 80, 25), hint + "......... ");
  EXPECT_EQ(console.Colours(1, 25, 80, 25,
                            {{'T', TextColours}, {'y', Attr(colour::Yellow, colour::Black)}}),
            std::string(70, 'T') + std::string(9, 'y') + ".");
  // F1 leaves the page as it was, and the keys after it act as they would without it.
  EXPECT_EQ(Shown(screens.at(1)), Lines(1, 21));
  EXPECT_EQ(Shown(screens.at(2)), Lines(2, 22));
  EXPECT_EQ(CursorRow(screens.at(2)), 22);
  EXPECT_EQ(Shown(screens.at(5)), Lines(1, 21));  // Home, F1, then Down fills row 21
  EXPECT_EQ(Shown(screens.at(6)), Lines(40, 60));
  EXPECT_EQ(Shown(screens.at(7)), Lines(40, 60));
  EXPECT_EQ(CursorRow(screens.at(7)), 22);
  EXPECT_EQ(Shown(screens.at(8)), Padded({}));
  EXPECT_EQ(console.Bells(), 0);
}

TEST_F(ViewTextFileTest, ReturnsWithTheWholeScreenAsWindowTheCursorHomeAndTheTextColours) {
  WriteBytes("VIEW.TXT", NumberedFile(30));
  // Both after a plain X and after F1, the viewer restores the whole-screen window, moves the
  // cursor to 0,0 and leaves light grey on blue current.
  for (const std::string& keys : std::vector<std::string>{"X", F1 + "X"}) {
    HeadlessConsole console(keys);
    ASSERT_EQ(View(console), 0);
    const CellModel& screen = platform::Screen();
    EXPECT_EQ(screen.WindowLeft(), 0);
    EXPECT_EQ(screen.WindowTop(), 0);
    EXPECT_EQ(screen.WindowRight(), 79);
    EXPECT_EQ(screen.WindowBottom(), 24);
    EXPECT_EQ(screen.CursorX(), 0);
    EXPECT_EQ(screen.CursorY(), 0);
    EXPECT_EQ(screen.CurrentAttribute(), TextColours);
  }
}

TEST_F(ViewTextFileTest, AFileThatCannotBeOpenedShowsOnlyTheHeader) {
  // A file that cannot be opened still gets the header and a restored window. CountLines reports 0
  // for it, against 1 for an empty file.
  HeadlessConsole console;  // no keys: waiting for one would end the run
  ASSERT_EQ(View(console, "NOFILE.TXT"), 0);
  EXPECT_EQ(console.Row(2).substr(0, 13), "Movement: Up ");
  EXPECT_EQ(Shown(platform::Screen()), Padded({}));
  EXPECT_EQ(platform::Screen().WindowTop(), 0);
  EXPECT_EQ(platform::Screen().WindowBottom(), 24);
  EXPECT_EQ(platform::Screen().CursorY(), 0);
  EXPECT_EQ(CountLines("NOFILE.TXT"), 0);
}

TEST_F(ViewTextFileTest, CountLinesCountsWhatTheViewerReads) {
  const struct {
    const char* name;
    std::string bytes;
    std::int32_t lines;
  } cases[] = {
      {"0 bytes", "", 1},
      {"one line", "ONE\r\n", 1},
      {"one line without a line end", "ONE", 1},
      {"a last line without a line end", "ONE\r\nTWO", 2},
      {"empty lines", "\r\n\r\n\r\n", 3},
      {"a 26 ends the data", "ONE\r\nTWO\r\n\x1AZ\r\nZ\r\n", 2},
      {"a 10 alone is no line end", "ONE\nTWO\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("COUNT.TXT", c.bytes);
    // The file is written as COUNT.TXT but counted as count.txt, so the test expects CountLines to
    // find it whatever the case of the name.
    EXPECT_EQ(CountLines("count.txt"), c.lines);
  }
}

// The file cannot be opened again for the new start behind Home (it was taken away meanwhile):
// an injected failure at each file operation in turn finds the reopen, which stops the program.
// (FIFOs cannot stand in for the file: the file layer refuses anything but a plain file.)
TEST_F(ViewTextFileTest, ANewStartThatFailsStopsTheProgramWithTheRuntimeError) {
  bool reopenFailed = false;
  // Each run fails the step-th file operation with AccessDenied, from step 1 upwards, until one of
  // them lands on the reopen behind Home.
  for (long step = 1; step <= 40 && !reopenFailed; ++step) {
    SCOPED_TRACE("failure at file operation " + std::to_string(step));
    WriteBytes("GONE.TXT", "ONE\r\n");
    HeadlessConsole console(Home + "X");
    InjectIoFailure(step, io::AccessDenied);
    const int code = View(console, "GONE.TXT");
    // The failure is switched off after every run, whatever its outcome, so the next step starts
    // with no failure set.
    InjectIoFailure(0, io::Ok);
    LastIoResult();
    // A run whose output lacks this error text failed some other operation and is skipped.
    if (console.Output().find("at 0001:0010.") == std::string::npos) continue;
    reopenFailed = true;
    // The program stops with exit code 5 and a runtime error 5 line. Only the first page, showing
    // ONE, was recorded, because the run ends before Home's screen.
    EXPECT_EQ(code, 5);
    EXPECT_TRUE(testing_support::IsRunTimeErrorLine(console.Output(), 5))
        << console.Output();
    ASSERT_EQ(console.Screens().size(), 1u);
    EXPECT_EQ(Shown(console.Screens()[0]), Padded({"ONE"}));
  }
  EXPECT_TRUE(reopenFailed);
}
