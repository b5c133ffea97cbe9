// What a real terminal sends besides keys, and how a program meets a terminal it cannot use:
// terminal replies, mouse reports, Alt with sequences, overlong sequences and bytes the encoding
// does not allow are dropped without losing the keys around them; pastes never run commands; a
// hangup ends the program even with SIGHUP ignored; start-up problems are told in one line.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "probe_session.h"
#include "scratch_dir.h"

namespace e2e {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

struct BytesCase {
  const char* name;
  std::string bytes;
};

class TerminalInput : public TmuxTest {};

// Each sequence, then "z": the z must be the first key the probe reads.
TEST_F(TerminalInput, RepliesReportsAndAltSequencesAreDroppedWhole) {
  const BytesCase cases[] = {
      {"Alt-Up from rxvt", "\x1b\x1b[A"},
      {"Alt-F1 from rxvt", "\x1b\x1bOP"},
      {"background colour reply (OSC, ended by ST)", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
      {"OSC ended by BEL", "\x1b]10;rgb:ffff/ffff/ffff\a"},
      {"DCS reply", "\x1bP1$r0;1m\x1b\\"},
      {"APC", "\x1b_Gi=31;OK\x1b\\"},
      {"X10 mouse report holding an R", "\x1b[M R!"},
      {"SGR mouse press and release", "\x1b[<0;82;5M\x1b[<0;82;5m"},
      {"control sequence of 5,000 bytes ending in A", "\x1b[" + std::string(5000, '1') + "A"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeSession probe;
    ASSERT_TRUE(probe.Ready());
    probe.session.SendBytes(c.bytes);
    probe.session.SendText("z");
    EXPECT_TRUE(probe.Echoes("122"));
  }
}

TEST_F(TerminalInput, AByteNotValidUtf8IsDroppedAlone) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  probe.session.SendBytes("a\xe9" "bc");
  EXPECT_TRUE(probe.session.WaitForText(probe::LogRow, "Log: 97 98 99 "));
}

// keypad 5 sends the "begin" key; a vt220's Find and Select keys sit where Home and End are.
class BeginFindSelect : public TmuxTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BeginFindSelect, GiveCentreHomeAndEnd) {
  ProbeSession probe(SessionOptions().WithTerm(GetParam()));
  ASSERT_TRUE(probe.Ready());
  using namespace zib;
  for (const auto& [bytes, code] : {std::pair{"\x1bOE", scan::Centre}, std::pair{"\x1b[E", scan::Centre},
                                    std::pair{"\x1b[1~", scan::Home}, std::pair{"\x1b[4~", scan::End}}) {
    SCOPED_TRACE(bytes + 1);
    probe.session.SendBytes(bytes);
    ASSERT_TRUE(probe.Echoes(ScanEcho(code)));
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, BeginFindSelect, ::testing::Values("xterm", "vt220", "tmux-256color"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// ESCDELAY that is not a number from 0 to 10,000 leaves the short Escape delay in force: an
// Escape and a key sent a while apart stay two keys (with a one-second delay they were Alt-Y).
TEST_F(TerminalInput, BadEscapeDelaysAreIgnored) {
  for (const char* value : {"ESCDELAY=abc", "ESCDELAY=-5", "ESCDELAY=", "ESCDELAY=99999"}) {
    SCOPED_TRACE(value);
    ProbeSession probe(SessionOptions().WithEnvironment({value}));
    ASSERT_TRUE(probe.Ready());
    probe.session.SendKeys({"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    probe.session.SendKeys({"y"});
    EXPECT_TRUE(probe.session.WaitForText(probe::LogRow, "Log: 27 121 "));
  }
}

// --- Pastes ---------------------------------------------------------------------------------

const std::string Status = "ESC Exit  Ctrl-H Help │ Select an option from the small box (above).";
const std::string AddPrompt = "Name of user to lock out of Vandrel:";

class Pastes : public TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    if (IsSkipped()) return;
    WriteBytes(dir.Path() + "/VANDLOCK.LST", "ANN\r\nBOB\r\n");
  }
  std::string List() const { return ReadBytes(dir.Path() + "/VANDLOCK.LST"); }
  // Pastes through tmux, which brackets the text when the program has asked for it.
  void Paste(TmuxSession& s, const std::string& text) {
    s.Tmux({"set-buffer", "-b", "p", "--", text});
    s.Tmux({"paste-buffer", "-p", "-d", "-b", "p", "-t", "t"});
  }
  TempDir dir;
};

// Typed in one burst: the field takes alice and its Return, and the rest of the burst is
// dropped with a bell; the r of richard never reaches the main screen as Reset.
TEST_F(Pastes, LinesTypedInOneBurstIntoTheAddFieldAddOnlyTheFirst) {
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));
  s.SendText("a");
  ASSERT_TRUE(s.WaitForText(6, AddPrompt));
  s.SendText("alice\rbob\rrichard\r");
  ASSERT_TRUE(s.WaitForBells(1));
  ASSERT_TRUE(s.WaitForText(25, Status));
  // A key within the burst's 10 ms would go with it: the viewer's key comes well after.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  s.SendText("l");  // the viewer shows the list as it stands once the burst is over
  ASSERT_TRUE(s.WaitForText(3, "ANN"));
  EXPECT_EQ(List(), "ANN\r\nBOB\r\nALICE\r\n");
}

TEST_F(Pastes, ABracketedPasteReachesTheFieldUpToItsFirstLineEnd) {
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));
  s.SendText("a");
  ASSERT_TRUE(s.WaitForText(6, AddPrompt));
  Paste(s, "alice\rbob\rrichard\r");
  ASSERT_TRUE(s.WaitForText(6, "alice■"));
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText(25, Status));
  s.SendText("l");
  ASSERT_TRUE(s.WaitForText(5, "ALICE"));
  EXPECT_EQ(List(), "ANN\r\nBOB\r\nALICE\r\n");
}

TEST_F(Pastes, ABracketedPasteOutsideAFieldIsDroppedWithOneBell) {
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));
  Paste(s, "richard\rrichard\r");
  ASSERT_TRUE(s.WaitForBells(1));
  s.SendText("l");
  ASSERT_TRUE(s.WaitForText(4, "BOB"));
  EXPECT_EQ(s.Bells(), 1);
  EXPECT_EQ(List(), "ANN\r\nBOB\r\n");
}

// A terminal that does not mark pastes sends the lines as keys in one burst (tmux's send-keys -l
// writes them at once). On the main screen, which reads commands, the burst is dropped whole with
// one bell: the r of frank never runs Reset, nor the a of gina Add.
TEST_F(Pastes, LinesPastedUnmarkedOnTheMainScreenRunNoCommand) {
  WriteBytes(dir.Path() + "/VANDLOCK.LST", "BOB\r\nCAROL\r\n");
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));
  const std::string mainScreen = s.Capture().Text();
  s.SendText("frank\rgina\rhal\r");
  ASSERT_TRUE(s.WaitForBells(1));
  // A key within the burst's gap would go with it: the viewer's key comes well after. The viewer
  // opening shows that the main screen still reads commands.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  s.SendText("l");
  ASSERT_TRUE(s.WaitForText(3, "BOB"));
  s.SendText("x");
  ASSERT_TRUE(s.WaitForText(25, Status));
  EXPECT_EQ(s.Capture().Text(), mainScreen);
  EXPECT_EQ(s.Bells(), 1);
  EXPECT_EQ(List(), "BOB\r\nCAROL\r\n");
}

// Keys typed ahead arrive: a command and then a name, typed before the field is drawn; and two
// keys in one write, as a slow link delivers two typed keys in one read.
TEST_F(Pastes, KeysTypedAheadOnTheMainScreenStillArrive) {
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));
  for (const char* typed : {"a", "d", "a", "v", "e"}) s.SendText(typed);
  ASSERT_TRUE(s.WaitForText(6, "dave■"));
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText(25, Status));
  s.SendBytes("ae");
  ASSERT_TRUE(s.WaitForText(6, "e■"));
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText(25, Status));
  EXPECT_EQ(List(), "ANN\r\nBOB\r\nDAVE\r\nE\r\n");
  EXPECT_EQ(s.Bells(), 0);
}

// Once the program has gone, a paste reaches the shell's terminal unbracketed: the line
// discipline echoes it as it is, with no paste marks around it.
::testing::AssertionResult PasteModeOff(TmuxSession& s) {
  s.Tmux({"set-buffer", "-b", "q", "--", "xyz"});
  s.Tmux({"paste-buffer", "-p", "-d", "-b", "q", "-t", "t"});
  ::testing::AssertionResult shown = s.WaitForTextAnywhere("xyz");
  if (!shown) return shown;
  const std::string text = s.Capture().Text();
  if (text.find("200~") != std::string::npos) {
    return ::testing::AssertionFailure() << "bracketed paste left on:\n" << text;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(Pastes, BracketedPasteIsSwitchedOffAtExit) {
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));
  s.SendKeys({"Escape"});
  ASSERT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(PasteModeOff(s));
}

TEST_F(Pastes, BracketedPasteIsSwitchedOffByAFatalSignal) {
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));
  ASSERT_EQ(kill(s.ProgramPid(), SIGTERM), 0);
  ASSERT_EQ(s.WaitForExit(), 128 + SIGTERM);
  EXPECT_TRUE(PasteModeOff(s));
}

// --- Hangups --------------------------------------------------------------------------------

bool ProcessGone(int pid) {
  if (kill(pid, 0) != 0) return true;
  const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t nameEnd = stat.rfind(')');
  return nameEnd != std::string::npos && stat.size() > nameEnd + 2 && stat[nameEnd + 2] == 'Z';
}

// The terminal goes away while SIGHUP is ignored (nohup): the program must end, not spin. (The
// leak check at exit is left out: in a container without ptrace it can spin on its own.)
TEST_F(TerminalInput, AHangupEndsTheProgramEvenWithSighupIgnored) {
  TmuxSession s("/bin/sh", SessionOptions()
                               .WithArguments({"-c", "trap '' HUP; exec \"$0\"", ProgramPath("console_probe")})
                               .WithEnvironment({"ASAN_OPTIONS=detect_leaks=0"}));
  ASSERT_TRUE(s.WaitForText(probe::StateRow, "ready"));
  int pid = 0;
  ASSERT_TRUE(WaitUntil([&] { return (pid = s.ProgramPid()) > 0; }));
  const std::string sigignore = ReadBytes("/proc/" + std::to_string(pid) + "/status");
  ASSERT_NE(sigignore.find("SigIgn:"), std::string::npos);
  s.Tmux({"kill-pane", "-t", "t"});
  const bool gone = WaitUntil([&] { return ProcessGone(pid); }, std::chrono::seconds(10));
  std::string state;
  if (!gone) {
    state = ReadBytes("/proc/" + std::to_string(pid) + "/stat") + " waiting in " +
            ReadBytes("/proc/" + std::to_string(pid) + "/wchan") + " syscall " +
            ReadBytes("/proc/" + std::to_string(pid) + "/syscall");
    kill(pid, SIGKILL);
  }
  EXPECT_TRUE(gone) << "the program outlived its terminal: " << state;
}

// --- Start-up -------------------------------------------------------------------------------

struct StartCase {
  const char* name;
  std::vector<std::string> environment;  // env's arguments before the program
  std::string message;
};

// A terminal the programs cannot drive: one line naming the program and the reason, exit 1,
// nothing drawn (the alternate screen never taken).
TEST_F(TerminalInput, TerminalsThatCannotBeDrivenAreRefusedInOneLine) {
  const StartCase cases[] = {
      {"TERM unset", {"-u", "TERM"}, "console_probe: TERM is not set"},
      {"TERM empty", {"TERM="}, "console_probe: TERM is not set"},
      {"dumb", {"TERM=dumb"}, "console_probe: the terminal type \"dumb\" cannot move the cursor"},
      {"unknown", {"TERM=no-such-terminal"},
       "console_probe: the terminal type \"no-such-terminal\" is not known"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.environment;
    arguments.push_back(ProgramPath("console_probe"));
    TmuxSession s("/usr/bin/env", SessionOptions().WithArguments(arguments));
    EXPECT_EQ(s.WaitForExit(), 1);
    EXPECT_EQ(s.Capture().Text(), c.message + "\n" + std::string(24, '\n'));
  }
}

TEST(TerminalStart, StreamsThatAreNotTerminalsAreRefusedInOneLine) {
  const std::string probe = ProgramPath("console_probe");
  CommandResult input = RunCommand({"sh", "-c", "\"$0\" 2>&1 </dev/null", probe});
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.output, "console_probe: standard input is not a terminal\n");
}

TEST_F(TerminalInput, StandardOutputNotATerminalIsRefusedInOneLine) {
  TempDir dir;
  TmuxSession s("/bin/sh", SessionOptions().WithArguments(
                               {"-c", "\"$0\" > \"$1\" 2>&1", ProgramPath("console_probe"), dir.Path() + "/out"}));
  EXPECT_EQ(s.WaitForExit(), 1);
  EXPECT_EQ(ReadBytes(dir.Path() + "/out"), "console_probe: standard output is not a terminal\n");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The process whose parent is pid (the first found), or 0.
int ChildOf(int pid) {
  for (int tries = 0; tries < 100; ++tries) {
    const CommandResult found = RunCommand({"pgrep", "-P", std::to_string(pid)});
    const int child = std::atoi(found.output.c_str());
    if (child > 0) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Suspended from outside under a shell with job control, the window made smaller meanwhile (the
// size change reaches the shell, not the stopped program), then brought back with fg: the
// program reads the size again and shows the screen for the new size before any key.
TEST_F(TerminalInput, AfterASuspendTheSizeIsReadAgainBeforeTheNextKey) {
  TmuxSession s("/bin/bash", SessionOptions().WithArguments(
                                 {"-m", "-c", "\"$0\"; read -r line; fg", ProgramPath("console_probe")}));
  ASSERT_TRUE(s.WaitForText(probe::StateRow, "ready"));
  const int shell = s.ProgramPid();
  ASSERT_GT(shell, 0);
  const int probe = ChildOf(shell);
  ASSERT_GT(probe, 0);
  ASSERT_EQ(kill(probe, SIGTSTP), 0);
  ASSERT_TRUE(s.WaitForTextAnywhere("Stopped"));
  EXPECT_TRUE(s.TerminalRestored());
  s.Resize(59, 19);
  s.SendKeys({"Enter"});  // the shell's read ends, and fg brings the program back
  EXPECT_TRUE(s.WaitForTextAnywhere("too small"));
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForText(probe::StateRow, "ready"));
  s.SendText("q");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.TerminalRestored());
}

}  // namespace
}  // namespace e2e
