// Colours at every depth a terminal may have: 24-bit with the exact VGA values where COLORTERM
// announces it; with 16 or 8 colours every text readable under the standard palettes; on a
// monochrome terminal the highlights (a selected menu item, the input field) stand out.
#include <gtest/gtest.h>

#include <ostream>

#include <sstream>
#include <string>
#include <vector>

#include "colour_contrast.h"
#include "probe_session.h"
#include "tmux_session.h"

namespace e2e {
namespace {

class DirectColour : public TmuxTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DirectColour, ExactVgaValuesWhereTheTerminalAnnouncesThem) {
  ProbeSession probe(SessionOptions().WithEnvironment({std::string("COLORTERM=") + GetParam()}));
  ASSERT_TRUE(probe.Ready());
  EXPECT_EQ(ColourChartMismatches(probe.session.Capture()), "");
  const std::string escapes = probe.session.CaptureEscapes();
  EXPECT_NE(escapes.find("38;2;170;85;0"), std::string::npos);  // brown
  EXPECT_NE(escapes.find("48;2;0;0;170"), std::string::npos);   // blue
  EXPECT_EQ(escapes.find("38;5;"), std::string::npos);
  // Keys still arrive as before.
  ASSERT_TRUE(probe.Press("F1", ScanEcho(zib::scan::F1)));
  ASSERT_TRUE(probe.Press("Home", ScanEcho(zib::scan::Home)));
}

INSTANTIATE_TEST_SUITE_P(Announced, DirectColour, ::testing::Values("truecolor", "24bit"));

// Every cell with a glyph whose colours are unreadable, as "col,row fg/bg" (empty when none).
std::string UnreadableCells(const CapturedScreen& screen, bool eightColours) {
  std::ostringstream wrong;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ScreenCell& cell = screen.At(col, row);
      if (cell.glyph == U' ') continue;
      if (!Readable(cell.fg, cell.bg, eightColours)) {
        wrong << col << "," << row << " " << cell.fg << "/" << cell.bg << "\n";
      }
    }
  }
  return wrong.str();
}

struct ScreenCase {
  const char* name;
  const char* program;
  std::vector<std::string> keys;
  const char* shows;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class FewColours : public TmuxTest, public ::testing::WithParamInterface<ScreenCase> {};

// zibdemo1's bar rows are white on light grey and vandlock's Info box green on brown, which
// xterm's palette shows at 1.26:1 and 1.27:1.
TEST_P(FewColours, EveryTextReadableWithTheStandardPalettes) {
  const ScreenCase& c = GetParam();
  for (const char* term : {"xterm", "xterm-16color"}) {
    SCOPED_TRACE(term);
    const bool eightColours = std::string(term) == "xterm";
    TmuxSession s(ProgramPath(c.program), SessionOptions().WithTerm(term));
    ASSERT_TRUE(s.WaitForTextAnywhere(c.shows));
    for (const std::string& key : c.keys) s.SendKeys({key});
    if (!c.keys.empty()) {
      ASSERT_TRUE(s.WaitForTextAnywhere(c.keys.size() > 1 ? "Run Demo" : "Name of user"));
    }
    EXPECT_TRUE(s.WaitForScreen([&](const CapturedScreen& screen) { return UnreadableCells(screen, eightColours).empty(); },
                                "every text readable"))
        << UnreadableCells(s.Capture(), eightColours);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FewColours,
    ::testing::Values(ScreenCase{"VandlockMain", "vandlock", {}, "Select an option"},
                      ScreenCase{"VandlockAdd", "vandlock", {"a"}, "Select an option"},
                      ScreenCase{"ZibDemo1", "zibdemo1", {}, "ESC Quit"},
                      ScreenCase{"ZibDemo1Menu", "zibdemo1", {"Right", "Down"}, "ESC Quit"},
                      ScreenCase{"ZibDemo2", "zibdemo2", {}, "Press Return"}),
    [](const ::testing::TestParamInfo<ScreenCase>& param) { return std::string(param.param.name); });

class Monochrome : public TmuxTest {};

// How a cell stands out on a monochrome terminal: reverse video and underline (bold alone, which
// many terminals barely show, does not count).
std::string LookOf(const ScreenCell& cell) {
  return std::string(cell.reverse ? "reverse" : "plain") + (cell.underline ? " underlined" : "");
}

TEST_F(Monochrome, TheSelectedMenuItemStandsOut) {
  TmuxSession s(ProgramPath("zibdemo1"), SessionOptions().WithTerm("xterm-mono"));
  ASSERT_TRUE(s.WaitForTextAnywhere("ESC Quit"));
  s.SendKeys({"Right"});
  s.SendKeys({"Down"});
  ASSERT_TRUE(s.WaitForText(4, "Exit  Ctrl-Q"));
  CapturedScreen screen = s.Capture();
  // "Run Demo" (selected) on row 3 and "Exit" on row 4, from column 11; the bar's "Demo" (selected
  // now) and " = " on row 1.
  EXPECT_NE(LookOf(screen.At(11, 3)), LookOf(screen.At(11, 4)));
  EXPECT_NE(LookOf(screen.At(11, 1)), LookOf(screen.At(2, 1)));
}

TEST_F(Monochrome, TheInputFieldStandsOut) {
  TmuxSession s(ProgramPath("vandlock"), SessionOptions().WithTerm("xterm-mono"));
  ASSERT_TRUE(s.WaitForTextAnywhere("Select an option"));
  s.SendText("a");
  ASSERT_TRUE(s.WaitForText(6, "Name of user to lock out of Vandrel:"));
  CapturedScreen screen = s.Capture();
  const std::string field = LookOf(screen.At(41, 6));
  ASSERT_EQ(screen.At(41, 6).glyph, U'■');
  // Unlike the prompt before it and the work area between them.
  EXPECT_NE(field, LookOf(screen.At(5, 6)));
  EXPECT_NE(field, LookOf(screen.At(39, 6)));
}

}  // namespace
}  // namespace e2e
