// The mouse in a real terminal: the programs ask for mouse reports only where the terminal
// description names a mouse, and give them up however they end; the reports a terminal sends
// (raw SGR bytes, as the terminal would send them) click and scroll, and never type.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"
#include "tmux_session.h"

namespace e2e::mouse_e2e {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

const std::string MainStatus = "ESC Exit  Ctrl-H Help │ Select an option from the small box (above).";
const std::string AddPrompt = "Name of user to lock out of Vandrel:";

// What a terminal in SGR mode sends: a left click (pressed and let go), a notch of the wheel.
std::string Click(int x, int y) {
  const std::string cell = std::to_string(x) + ";" + std::to_string(y);
  return "\x1b[<0;" + cell + "M\x1b[<0;" + cell + "m";
}
std::string Notches(bool up, int count, int x, int y) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += "\x1b[<" + std::string(up ? "64;" : "65;") + std::to_string(x) + ";" + std::to_string(y) + "M";
  }
  return bytes;
}

// tmux keeps the modes the program set: whether it reports the mouse, and in SGR form.
std::string MouseFlags(const TmuxSession& s) { return s.Query("#{mouse_any_flag}#{mouse_sgr_flag}"); }

struct MouseTerminal {
  const char* term;
  const char* on;   // the bytes that turn reports on, empty for none
  const char* off;  // and off
  const char* flags;  // mouse_any_flag and mouse_sgr_flag while the program runs
};

struct EndCase {
  MouseTerminal terminal;
  bool bySignal;  // SIGTERM, or else Escape
};

class MouseMode : public TmuxTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MouseMode, IsOnWhileTheProgramRunsAndOffOnceItHasEnded) {
  const MouseTerminal& terminal = GetParam().terminal;
  TmuxSession s(ProgramPath("vandlock"), SessionOptions().WithTerm(terminal.term).WithOutputRecorded());
  ASSERT_TRUE(s.WaitForTextAnywhere("Press a letter from the box"));
  EXPECT_EQ(MouseFlags(s), terminal.flags);
  if (GetParam().bySignal) {
    ASSERT_EQ(kill(s.ProgramPid(), SIGTERM), 0);
    EXPECT_EQ(s.WaitForExit(), 128 + SIGTERM);
  } else {
    s.SendKeys({"Escape"});
    EXPECT_EQ(s.WaitForExit(), 0);
  }
  EXPECT_EQ(MouseFlags(s), "00");
  const std::string sent = s.Output();
  if (*terminal.on == '\0') {
    EXPECT_EQ(sent.find("\x1b[?1000"), std::string::npos);
    EXPECT_EQ(sent.find("\x1b[?1006"), std::string::npos);
    return;
  }
  const std::size_t on = sent.find(terminal.on);
  ASSERT_NE(on, std::string::npos);
  EXPECT_NE(sent.find(terminal.off, on), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[?1002"), std::string::npos) << "no motion";
  EXPECT_EQ(sent.find("\x1b[?1003"), std::string::npos) << "no motion";
}

const MouseTerminal Terminals[] = {
    {"xterm-256color", "\x1b[?1006;1000h", "\x1b[?1006;1000l", "11"},
    {"tmux-256color", "\x1b[?1000h", "\x1b[?1000l", "10"},
    {"vt100", "", "", "00"},
    {"ansi", "", "", "00"},
};

std::vector<EndCase> EndCases() {
  std::vector<EndCase> cases;
  for (const MouseTerminal& terminal : Terminals) {
    for (bool bySignal : {false, true}) cases.push_back({terminal, bySignal});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Terminals, MouseMode, ::testing::ValuesIn(EndCases()), [](const auto& param) {
  std::string name = std::string(param.param.terminal.term) + (param.param.bySignal ? "_SIGTERM" : "_Escape");
  for (char& c : name) c = (c == '-') ? '_' : c;
  return name;
});

class Mouse : public TmuxTest {
 protected:
  std::string List() const { return ReadBytes(dir.Path() + "/VANDLOCK.LST"); }
  TempDir dir;
};

// The program's process under a shell (pgrep -P), once it has started.
int ProgramUnder(int shell) {
  for (int tries = 0; tries < 100; ++tries) {
    const CommandResult found = RunCommand({"pgrep", "-P", std::to_string(shell)});
    const int child = std::atoi(found.output.c_str());
    if (child > 0) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Suspended from outside under a shell with job control, then brought back with fg.
TEST_F(Mouse, IsOffWhileTheProgramIsSuspendedAndOnAgainAfter) {
  TmuxSession s("/bin/bash", dir.Path(),
                SessionOptions().WithTerm("xterm-256color").WithArguments(
                    {"-m", "-c", "\"$0\"; read -r line; fg", ProgramPath("vandlock")}));
  ASSERT_TRUE(s.WaitForText(25, MainStatus));
  EXPECT_EQ(MouseFlags(s), "11");
  const int program = ProgramUnder(s.ProgramPid());
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, SIGTSTP), 0);
  ASSERT_TRUE(s.WaitForTextAnywhere("Stopped"));
  EXPECT_EQ(MouseFlags(s), "00");
  s.SendKeys({"Enter"});  // the shell's read ends, and fg brings the program back
  ASSERT_TRUE(s.WaitForText(25, MainStatus));
  EXPECT_EQ(MouseFlags(s), "11");
  s.SendBytes(Click(50, 10));
  EXPECT_TRUE(s.WaitForTextAnywhere("File Missing\\Empty!"));
}

// In many terminals the wheel over a program that does not ask for reports turns into cursor
// keys, which the add field takes as the letters H and P. Reports type nothing.
TEST_F(Mouse, TheWheelOverTheAddFieldTypesNothingAndReturnAddsNothing) {
  WriteBytes(dir.Path() + "/VANDLOCK.LST", "ANN\r\n");
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, MainStatus));
  EXPECT_EQ(MouseFlags(s), "10");
  s.SendText("a");
  ASSERT_TRUE(s.WaitForText(6, AddPrompt));
  s.SendBytes(Notches(true, 6, 50, 6) + Notches(false, 6, 50, 6));
  s.SendBytes(Click(50, 6));
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForTextAnywhere("Name Is Not Valid!"));
  EXPECT_EQ(s.Bells(), 0);
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText(25, MainStatus));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(List(), "ANN\r\n");
}

TEST_F(Mouse, AClickOnACommandRunsItAndTheWheelScrollsTheViewer) {
  std::string names;
  for (int i = 1; i <= 60; ++i) names += "NAME" + std::to_string(i) + "\r\n";
  WriteBytes(dir.Path() + "/VANDLOCK.LST", names);
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, MainStatus));
  s.SendBytes(Click(50, 10));  // "[L]ist Names on List"
  ASSERT_TRUE(s.WaitForText(23, "NAME21"));
  s.SendBytes(Notches(false, 2, 40, 12));  // each notch is Down: one line more
  ASSERT_TRUE(s.WaitForText(23, "NAME23"));
  EXPECT_EQ(s.Bells(), 0);
  s.SendText("x");
  ASSERT_TRUE(s.WaitForText(25, MainStatus));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(List(), names);
}

// In a window of 80x24 the title row is hidden: the window's row 9 shows the screen's row 10.
TEST_F(Mouse, AClickInAShortWindowLandsOnTheCellShownThere) {
  TmuxSession s(ProgramPath("vandlock"), dir.Path(), SessionOptions().WithSize(80, 24));
  ASSERT_TRUE(s.WaitForText(24, MainStatus));
  ASSERT_TRUE(s.WaitForText(9, "[L]ist Names on List"));
  s.SendBytes(Click(50, 9));
  EXPECT_TRUE(s.WaitForTextAnywhere("File Missing\\Empty!"));
}

TEST_F(Mouse, AClickOpensAZibDemo1MenuAndChoosesItsEntry) {
  TmuxSession s(ProgramPath("zibdemo1"), SessionOptions().WithTerm("xterm-256color"));
  ASSERT_TRUE(s.WaitForText(25, "ESC Quit"));
  s.SendBytes(Click(12, 1));  // " Demo "
  ASSERT_TRUE(s.WaitForText(4, "Exit  Ctrl-Q"));
  s.SendBytes(Click(14, 4));
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.Capture().Contains("Zib Succesfully Closed."));
  EXPECT_EQ(MouseFlags(s), "00");
}

}  // namespace
}  // namespace e2e::mouse_e2e
