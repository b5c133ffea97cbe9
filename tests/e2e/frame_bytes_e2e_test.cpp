// The bytes a frame costs, and that the fewer bytes show the same: the programs' screens on
// terminal types whose descriptions let the frame writer repeat glyphs (rep), erase in colour (bce
// with ech and el) and wrap from one row to the next, against the same screens on tmux-256color,
// which has none of that.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "pty_session.h"
#include "scratch_dir.h"
#include "tmux_session.h"

namespace e2e {
namespace {

using testing_support::WriteBytes;

using namespace std::chrono_literals;

const std::string VandlockStatus = "Select an option from the small box (above).";

// Over a serial console at 9,600 baud the first frame is the wait before the operator sees
// anything: at most what a dialog-style menu program sends for its first frame (3,132 bytes,
// some 3.3 s), on a terminal that repeats any glyph and erases in colour.
TEST(FrameBytes, VandlocksFirstFrameOnXterm256ColourFitsWhatADialogMenuSends) {
  TempDir dir;
  bench::PtySession s({ProgramPath("vandlock")}, dir.Path(), {"TERM=xterm-256color", "LANG=C.UTF-8"});
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (s.Output().find(VandlockStatus) == std::string::npos && s.Running() &&
         std::chrono::steady_clock::now() < deadline) {
    s.Await(bench::Clock::now(), 1000);
  }
  ASSERT_NE(s.Output().find(VandlockStatus), std::string::npos) << "no main screen";
  s.Await(bench::Clock::now(), 300);  // anything after the status row belongs to the frame too
  // In a UTF-8 locale the frame is followed by the question whether the terminal decodes UTF-8:
  // a move to a cell, its glyph, the cursor position request, the move back. The frame ends where
  // that move begins.
  const std::string output = s.Output();
  const std::size_t frameEnd = bench::BytesBeforeUtf8Question(output);
  EXPECT_LE(frameEnd, 3132u) << "the whole start, question included, is " << output.size()
                             << " bytes";
}

// Where two captures differ: every glyph, and the colours of every cell that shows one. (tmux
// reports no colours for the blanks it erased; the tests in real emulators compare those.)
std::string Differences(const CapturedScreen& shown, const CapturedScreen& wanted, bool colours) {
  std::ostringstream wrong;
  int faults = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ScreenCell& a = shown.At(col, row);
      const ScreenCell& b = wanted.At(col, row);
      const bool blank = b.glyph == U' ';
      const bool differs = a.glyph != b.glyph || (colours && !blank && (a.bg != b.bg || a.fg != b.fg));
      if (differs && faults++ < 6) {
        wrong << "cell " << col << "," << row << ": " << a.fg << " on " << a.bg << ", not " << b.fg
              << " on " << b.bg << "\n";
      }
    }
  }
  if (faults == 0) return "";
  return wrong.str() + "shows:\n" + shown.Text() + "\nshould show:\n" + wanted.Text();
}

struct Step {
  std::vector<std::string> keys;
  int row;           // the step is done when this row holds the text
  std::string text;
};

struct Program {
  const char* name;
  std::vector<Step> steps;
};

std::vector<Program> Programs() {
  return {
      {"vandlock",
       {{{}, 25, VandlockStatus},
        {{"a"}, 6, "Name of user to lock out of Vandrel:"},
        {{"b", "o", "b", "Enter"}, 25, VandlockStatus},
        {{"l"}, 5, "BOB"},
        {{"x"}, 25, VandlockStatus},
        {{"C-h"}, 25, ""},
        {{"Enter"}, 25, VandlockStatus}}},
      {"zibdemo1",
       {{{}, 25, "ESC Quit  F1 Help  F10 Menu"},
        {{"Right", "Down"}, 3, "Run Demo"},
        {{"Enter"}, 4, "Use the arrow keys to move"},
        {{"Right", "Down", "Down"}, 6, "Use the arrow keys to move"}}},
      {"zibdemo2", {{{}, 13, "Press Return"}, {{"Enter"}, 9, "Press C or ESC"}}},
  };
}

struct Terminal {
  std::string term;
  std::string lang;
  bool colours;  // 256 colours, as the reference, so that colours compare too
};

void PrintTo(const Terminal& terminal, std::ostream* out) { *out << terminal.term << " " << terminal.lang; }

class FewerBytes : public TmuxTest, public ::testing::WithParamInterface<Terminal> {};

TEST_P(FewerBytes, EveryScreenShowsAsOnATerminalWithoutRepeatsOrErasing) {
  const Terminal& terminal = GetParam();
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    TempDir referenceDir, testedDir;  // each adds a name to its own list
    for (const TempDir* dir : {&referenceDir, &testedDir}) {
      WriteBytes(dir->Path() + "/VANDLOCK.LST", "ALICE\r\nCAROL\r\n");
      WriteBytes(dir->Path() + "/VANDLOCK.HLP", "The lockout list.\r\nA adds a name, L lists them.\r\n");
    }
    const std::vector<std::string> locale = {"LANG=" + terminal.lang};
    TmuxSession reference(ProgramPath(program.name), referenceDir.Path(),
                          SessionOptions().WithTerm("tmux-256color").WithEnvironment(locale));
    TmuxSession tested(ProgramPath(program.name), testedDir.Path(),
                       SessionOptions().WithTerm(terminal.term).WithEnvironment(locale));
    for (const Step& step : program.steps) {
      SCOPED_TRACE(::testing::PrintToString(step.keys));
      for (const std::string& key : step.keys) {
        reference.SendKeys({key});
        tested.SendKeys({key});
        std::this_thread::sleep_for(50ms);
      }
      ASSERT_TRUE(reference.WaitForText(step.row, step.text));
      std::this_thread::sleep_for(200ms);
      const CapturedScreen wanted = reference.Capture();
      std::string last;
      EXPECT_TRUE(tested.WaitForScreen([&](const CapturedScreen& shown) {
        last = Differences(shown, wanted, terminal.colours);
        return last.empty();
      }, "the reference screen")) << last;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FewerBytes,
    // In UTF-8 only: without it the glyphs come from each description's own alternate set, which
    // differ (tests/terminals compares those screens in xterm with LANG=C and Latin-1).
    ::testing::Values(Terminal{"xterm-256color", "C.UTF-8", true}, Terminal{"xterm", "C.UTF-8", false},
                      Terminal{"xterm-16color", "C.UTF-8", false}, Terminal{"xterm-mono", "C.UTF-8", false},
                      Terminal{"vt100", "C.UTF-8", false}, Terminal{"linux", "C.UTF-8", false}),
    [](const ::testing::TestParamInfo<Terminal>& param) {
      std::string name = param.param.term + "_" + param.param.lang;
      for (char& c : name) {
        if (c == '-' || c == '.') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace e2e
