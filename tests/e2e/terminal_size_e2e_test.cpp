// The programs in windows smaller than the screen. In 80x24 they show 24 of the 25 rows, always
// with the cursor's row, and an arrow in the corner next to the hidden row; in anything smaller
// down to 60x20 they show the part around the cursor, with arrows on the edges that hide cells;
// below that they are hidden behind a request for a larger window, no key reaches them, and
// Ctrl-C ends them at once with the terminal given back and nothing written.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include <sstream>
#include <vector>

#include "scratch_dir.h"
#include "tmux_session.h"

namespace e2e {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

constexpr struct {
  int columns, rows;
} FloorBelow = {59, 19};

const std::string VandlockStatus = "ESC Exit  Ctrl-H Help │ Select an option from the small box (above).";

// What an 80x24 window should show for a screen captured at 80x25, given which screen row is on
// the window's first row: the 24 rows, with the mark in the corner next to the hidden row.
::testing::AssertionResult ShowsShortened(const CapturedScreen& whole, const CapturedScreen& shortened,
                                          int top) {
  const int markRow = top == 1 ? 1 : 24;
  std::ostringstream wrong;
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ScreenCell& got = shortened.At(col, row);
      if (row == markRow && col == 80) {
        const char32_t arrow = top == 1 ? U'↑' : U'↓';
        if (got.glyph != arrow || got.fg != 15 || got.bg != 4) wrong << "no mark at 80," << row << "\n";
        continue;
      }
      const ScreenCell& want = whole.At(col, row + top);
      if (got.glyph != want.glyph || got.fg != want.fg || got.bg != want.bg) {
        wrong << "cell " << col << "," << row << " differs\n";
      }
    }
  }
  if (wrong.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong.str() << "80x25:\n"
                                       << whole.Text() << "\n80x24:\n"
                                       << shortened.Text();
}

struct ShortCase {
  const char* program;
  std::vector<std::string> keys;  // typed at vandlock's main screen
  const char* shows;              // text on the screen once the keys have acted
  int top;                        // the screen row on the window's first row
};

void PrintTo(const ShortCase& c, std::ostream* out) { *out << c.program << (c.keys.empty() ? "" : " after keys"); }

class ShortWindow : public TmuxTest, public ::testing::WithParamInterface<ShortCase> {};

// The same program with the same keys at 80x25 and at 80x24: the short window shows the same
// cells, shifted by the hidden row, and the cursor on the same cell.
TEST_P(ShortWindow, ShowsTheCursorsRowsAndMarksTheHiddenOne) {
  const ShortCase& c = GetParam();
  TmuxSession whole(ProgramPath(c.program));
  TmuxSession shortened(ProgramPath(c.program), SessionOptions().WithSize(80, 24));
  for (TmuxSession* s : {&whole, &shortened}) {
    for (const std::string& key : c.keys) {
      ASSERT_TRUE(s->WaitForTextAnywhere("Select an option"));
      s->SendKeys({key});
    }
    ASSERT_TRUE(s->WaitForTextAnywhere(c.shows));
  }
  CapturedScreen reference = whole.Capture();
  EXPECT_TRUE(shortened.WaitForScreen(
      [&](const CapturedScreen& screen) {
        reference = whole.Capture();
        return ShowsShortened(reference, screen, c.top);
      },
      "the 80x25 screen less one row"))
      << ShowsShortened(reference, shortened.Capture(), c.top).message();
  TmuxSession::Position cursor = whole.CursorPosition();
  EXPECT_EQ(shortened.CursorPosition(), (TmuxSession::Position{cursor.x, cursor.y - c.top}));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ShortWindow,
    ::testing::Values(ShortCase{"vandlock", {}, "Select an option", 1},
                      ShortCase{"vandlock", {"a"}, "Name of user to lock out of Vandrel:", 1},
                      ShortCase{"zibdemo1", {}, "Demo", 0},
                      ShortCase{"zibdemo2", {}, "Press Return", 1}),
    [](const ::testing::TestParamInfo<ShortCase>& param) {
      return std::string(param.param.program) + (param.param.keys.empty() ? "Start" : "AfterKeys");
    });

// --- Windows smaller than 80x24, down to the floor ---------------------------------------------

// The window's cells are the 80x25 screen's from some origin on, but for the arrows on its edges:
// the origin where they all match, if any.
std::optional<TmuxSession::Position> OriginIn(const CapturedScreen& whole, const CapturedScreen& part, int columns,
                                              int rows) {
  auto isMark = [](char32_t c) { return c == U'↑' || c == U'↓' || c == U'←' || c == U'→'; };
  for (int top = 0; top + rows <= 25; ++top) {
    for (int left = 0; left + columns <= 80; ++left) {
      bool same = true;
      for (int row = 1; row <= rows && same; ++row) {
        for (int col = 1; col <= columns && same; ++col) {
          const ScreenCell& got = part.At(col, row);
          const ScreenCell& want = whole.At(col + left, row + top);
          if (isMark(got.glyph) && got.bg == 4 && (row == rows || col == columns)) continue;
          same = got.glyph == want.glyph && got.fg == want.fg && got.bg == want.bg;
        }
      }
      if (same) return TmuxSession::Position{left, top};
    }
  }
  return std::nullopt;
}

// The lowest n of the viewer's lines "NAMEn" in the window (a mark may end a line); 0 for none.
int FirstName(const CapturedScreen& screen) {
  int first = 0;
  for (int row = 1; row <= screen.Rows(); ++row) {
    std::string line = screen.Row(row);
    for (const std::string mark : {"↑", "↓", "→", "←", " "}) {
      while (line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0) {
        line.erase(line.size() - mark.size());
      }
    }
    const bool name = line.rfind("NAME", 0) == 0 && line.size() > 4 &&
                      line.find_first_not_of("0123456789", 4) == std::string::npos;
    if (!name) continue;
    const int n = std::stoi(line.substr(4));
    if (first == 0 || n < first) first = n;
  }
  return first;
}

struct SmallSize {
  int columns, rows;
  const char* where;  // who starts windows of this size
};

void PrintTo(const SmallSize& size, std::ostream* out) { *out << size.columns << "x" << size.rows; }

class WindowBelow80x24 : public TmuxTest, public ::testing::WithParamInterface<SmallSize> {};

// vandlock's add screen: the field with the typed name is in view, Return adds the name; the
// main screen is the 80x25 one seen through the window, the cursor on its own cell.
TEST_P(WindowBelow80x24, AddsANameWithTheFieldInView) {
  const SmallSize& size = GetParam();
  TempDir dir;
  TmuxSession whole(ProgramPath("vandlock"));
  TmuxSession s(ProgramPath("vandlock"), dir.Path(), SessionOptions().WithSize(size.columns, size.rows));
  ASSERT_TRUE(whole.WaitForTextAnywhere("Select an option"));
  const CapturedScreen reference = whole.Capture();
  std::optional<TmuxSession::Position> origin;
  auto showsMainScreen = [&](const CapturedScreen& screen) {
    return (origin = OriginIn(reference, screen, size.columns, size.rows)).has_value();
  };
  ASSERT_TRUE(s.WaitForScreen(showsMainScreen, "the 80x25 main screen seen through the window"));
  const TmuxSession::Position cursor = whole.CursorPosition();
  EXPECT_EQ(s.CursorPosition(), (TmuxSession::Position{cursor.x - origin->x, cursor.y - origin->y}));
  s.SendText("a");
  ASSERT_TRUE(s.WaitForTextAnywhere("out of Vandrel:"));
  s.SendText("zoe");
  ASSERT_TRUE(s.WaitForTextAnywhere("zoe■■■■"));
  std::string field = "zoe";
  for (int i = 3; i < 40; ++i) field += "■";
  EXPECT_NE(s.Capture().Row(s.CursorPosition().y + 1).find(field), std::string::npos) << s.Capture().Text();
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForScreen(showsMainScreen, "the main screen again"));
  EXPECT_EQ(testing_support::ReadBytes(dir.Path() + "/VANDLOCK.LST"), "ZOE\r\n");
}

// The viewer: its lines are in view, Down scrolls them, X leaves.
TEST_P(WindowBelow80x24, ViewsTheListAndScrollsIt) {
  const SmallSize& size = GetParam();
  TempDir dir;
  std::string list;
  for (int i = 1; i <= 40; ++i) list += "NAME" + std::to_string(i) + "\r\n";
  WriteBytes(dir.Path() + "/VANDLOCK.LST", list);
  TmuxSession s(ProgramPath("vandlock"), dir.Path(), SessionOptions().WithSize(size.columns, size.rows));
  ASSERT_TRUE(s.WaitForTextAnywhere("[L]ist Names on List"));
  s.SendText("l");
  int first = 0;
  ASSERT_TRUE(s.WaitForScreen([&](const CapturedScreen& screen) { return (first = FirstName(screen)) > 0; },
                              "the list's lines"));
  s.SendKeys({"Down"});
  ASSERT_TRUE(s.WaitForScreen([&](const CapturedScreen& screen) { return FirstName(screen) == first + 1; },
                              "the list moved on by a line"));
  s.SendText("x");
  ASSERT_TRUE(s.WaitForTextAnywhere("[L]ist Names on List"));
  EXPECT_FALSE(s.Capture().Contains("NAME2"));
}

// A window shrunk below the floor asks for a larger one; grown back above it, the program is
// drawn again whole, as it was.
TEST_P(WindowBelow80x24, AResizeAcrossTheFloorAndBackRedraws) {
  const SmallSize& size = GetParam();
  TmuxSession s(ProgramPath("vandlock"), SessionOptions().WithSize(size.columns, size.rows));
  ASSERT_TRUE(s.WaitForTextAnywhere("[L]ist Names on List"));
  const CapturedScreen before = s.Capture();
  s.Resize(FloorBelow.columns, FloorBelow.rows);
  ASSERT_TRUE(s.WaitForTextAnywhere("Please make it at least 60x20,"));
  s.Resize(size.columns, size.rows);
  EXPECT_TRUE(s.WaitForScreen([&](const CapturedScreen& screen) { return screen.Text() == before.Text(); },
                              "the window as it was"));
}

// Without UTF-8 the arrows come from the terminal's alternate set, as the other glyphs do: still
// white on red, on the same cells.
class SmallWindowWithoutUtf8 : public TmuxTest {};

TEST_F(SmallWindowWithoutUtf8, TheMarksComeFromTheAlternateSet) {
  TmuxSession s(ProgramPath("vandlock"), SessionOptions().WithSize(71, 22).WithEnvironment({"LANG=C"}));
  ASSERT_TRUE(s.WaitForTextAnywhere("[L]ist Names on List"));
  s.SendText("a");
  ASSERT_TRUE(s.WaitForTextAnywhere("out of Vandrel:"));
  EXPECT_TRUE(s.WaitForScreen(
      [](const CapturedScreen& screen) {
        const ScreenCell& left = screen.At(1, 22);
        const ScreenCell& down = screen.At(71, 22);
        return left.glyph == U'←' && left.bg == 4 && down.glyph == U'↓' && down.bg == 4;
      },
      "← and ↓ in the bottom corners"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowBelow80x24,
                         ::testing::Values(SmallSize{80, 23, "tmux's status line in 80x24"},
                                           SmallSize{71, 22, "kitty's first window"},
                                           SmallSize{70, 23, "cool-retro-term's first window"},
                                           SmallSize{60, 20, "the floor"}),
                         [](const auto& size) {
                           return std::to_string(size.param.columns) + "x" + std::to_string(size.param.rows);
                         });

class SmallWindow : public TmuxTest {};

// Shrinking to 80x24 keeps the status row in sight; growing back shows all 25 rows again.
TEST_F(SmallWindow, ShrinkingTo24RowsKeepsTheProgramUsable) {
  TmuxSession s(ProgramPath("vandlock"));
  ASSERT_TRUE(s.WaitForText(25, VandlockStatus));
  s.Resize(80, 24);
  ASSERT_TRUE(s.WaitForText(24, VandlockStatus));
  EXPECT_EQ(s.Capture().At(80, 1).glyph, U'↑');
  s.SendText("a");
  ASSERT_TRUE(s.WaitForText(5, "Name of user to lock out of Vandrel:"));
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForText(6, "Name of user to lock out of Vandrel:"));
  EXPECT_EQ(s.Capture().Row(1).find("↑"), std::string::npos);
}

// Reset empties the list at once: typed behind the request for a larger window, it must not run.
TEST_F(SmallWindow, KeysTypedWhileTheProgramIsHiddenNeverReachIt) {
  TempDir dir;
  const std::string list = "ALICE\r\nBOB\r\n";
  WriteBytes(dir.Path() + "/VANDLOCK.LST", list);
  TmuxSession s(ProgramPath("vandlock"), dir.Path(), SessionOptions().WithSize(80, 19));
  ASSERT_TRUE(s.WaitForTextAnywhere("The window is too small: 80x19."));
  EXPECT_TRUE(s.Capture().Contains("Please make it at least 60x20,"));
  EXPECT_TRUE(s.Capture().Contains("or press Ctrl-C to quit."));
  s.SendText("R");
  s.SendText("a");
  s.SendKeys({"Enter"});
  s.Resize(59, 20);  // a resize between keys changes nothing
  ASSERT_TRUE(s.WaitForTextAnywhere("The window is too small: 59x20."));
  s.SendText("r");
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForText(25, VandlockStatus));
  EXPECT_EQ(ReadBytes(dir.Path() + "/VANDLOCK.LST"), list);
  // The main screen, not the add screen, and the program still answers.
  EXPECT_FALSE(s.Capture().Contains("Name of user"));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(ReadBytes(dir.Path() + "/VANDLOCK.LST"), list);
}

// zibdemo2's welcome box waits for Return and ignores Escape: hidden, it must not be passed.
TEST_F(SmallWindow, AHiddenWelcomeBoxStaysUntilItIsSeen) {
  TmuxSession s(ProgramPath("zibdemo2"), SessionOptions().WithSize(60, 19));
  ASSERT_TRUE(s.WaitForTextAnywhere("The window is too small: 60x19."));
  s.SendKeys({"Enter"});
  s.SendKeys({"Escape"});
  s.SendText("c");
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForTextAnywhere("Press Return"));
  s.SendKeys({"Enter"});
  EXPECT_TRUE(s.WaitForTextAnywhere("C Cool Display"));
}

// Ctrl-C behind the message ends the program at once, whichever program and whatever it waits
// in: the terminal as it was, nothing written, exit code 1.
TEST_F(SmallWindow, CtrlCEndsAHiddenProgramAtOnceWritingNothing) {
  for (const char* program : {"vandlock", "zibdemo1", "zibdemo2"}) {
    SCOPED_TRACE(program);
    TmuxSession s(ProgramPath(program), SessionOptions().WithSize(59, 25));
    ASSERT_TRUE(s.WaitForTextAnywhere("The window is too small: 59x25."));
    s.SendKeys({"C-c"});
    EXPECT_EQ(s.WaitForExit(), 1);
    EXPECT_TRUE(s.TerminalRestored());
    EXPECT_EQ(s.Capture().Text().find_first_not_of(" \n"), std::string::npos) << s.Capture().Text();
  }
}

}  // namespace
}  // namespace e2e
