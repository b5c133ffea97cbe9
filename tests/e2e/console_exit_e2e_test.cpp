// However the program ends, the terminal comes back as it was: normal screen, cursor shown,
// keypad mode off, the line discipline cooked again.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "probe_session.h"
#include "scratch_dir.h"

namespace e2e {
namespace {

// Adds nothing to TmuxTest; the tests below differ only in which probe runs and how it is made to
// end, and each then checks the restored terminal.
class ConsoleExit : public TmuxTest {};

TEST_F(ConsoleExit, ClosingTheToolkitLeavesItsLastWordsOnTheNormalScreen) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  // The probe must be on the alternate screen while it runs, so the later check of the normal
  // screen shows a switch back and not a screen that never changed.
  EXPECT_EQ(probe.session.Query("#{alternate_on}"), "1");
  probe.session.SendKeys({"q"});
  EXPECT_EQ(probe.session.WaitForExit(), 0);
  EXPECT_TRUE(probe.session.TerminalRestored());
  CapturedScreen screen = probe.session.Capture();
  // One closing line plus 24 empty rows makes the 25-row pane, so nothing else the probe drew may
  // remain on the normal screen.
  EXPECT_EQ(screen.Text(), "Zib Succesfully Closed.\n" + std::string(24, '\n'));
}

TEST_F(ConsoleExit, TerminateLeavesTheScreenTextBehind) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  // "x" ends the probe with status 3, and its drawn text must stay: a run of box-drawing glyphs
  // and the key report for code 120, which is the byte of 'x'.
  probe.session.SendKeys({"x"});
  EXPECT_EQ(probe.session.WaitForExit(), 3);
  EXPECT_TRUE(probe.session.TerminalRestored());
  CapturedScreen screen = probe.session.Capture();
  EXPECT_TRUE(screen.Contains("░▒▓│┤╡╢╖╕╣║╗╝╜╛┐    ")) << screen.Text();
  EXPECT_TRUE(screen.Contains("Key 1: [120] ")) << screen.Text();
}

TEST_F(ConsoleExit, BreakKeyEndsWithCaretC) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  // "C-c" is tmux's name for the break character; the probe must end with 255, and row 1 must
  // begin with "^C" followed by a space.
  probe.session.SendKeys({"C-c"});
  EXPECT_EQ(probe.session.WaitForExit(), 255);
  EXPECT_TRUE(probe.session.TerminalRestored());
  EXPECT_EQ(probe.session.Capture().Row(1).substr(0, 3), "^C ");
}

// Names each case after its signal without the "SIG" prefix, e.g. SIGTERM gives "TERM"; where
// sigabbrev_np gives null, the name is "RT" and the number.
std::string SignalName(const ::testing::TestParamInfo<int>& param) {
  const char* name = sigabbrev_np(param.param);
  return name != nullptr ? name : "RT" + std::to_string(param.param);
}

TEST_F(ConsoleExit, ExitingBehindTheConsolesBackStillRestores) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  // The "e" key ends the probe with status 4; the terminal must come back on this path as on the
  // others.
  probe.session.SendKeys({"e"});
  EXPECT_EQ(probe.session.WaitForExit(), 4);
  EXPECT_TRUE(probe.session.TerminalRestored());
}

TEST_F(ConsoleExit, ACrashGivesTheTerminalBack) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  probe.session.SendKeys({"k"});
  // A crash's status depends on the build: 139 is 128 plus SIGSEGV's 11 when the process dies of
  // the signal, while AddressSanitizer exits through its own report, so only non-zero is required.
  std::optional<int> code = probe.session.WaitForExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);  // 139, or AddressSanitizer's report
  EXPECT_TRUE(probe.session.TerminalRestored());
}

class ConsoleSignal : public TmuxTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConsoleSignal, GivesTheTerminalBackAndDiesOfTheSignal) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  // The signal goes to the program's own process, so it is the program's reaction to it that is
  // tested.
  int pid = probe.session.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  std::optional<int> code = probe.session.WaitForExit();
  ASSERT_TRUE(code.has_value());
  // Under AddressSanitizer a segmentation fault, bus error or arithmetic fault ends through its
  // report instead.
  if (GetParam() != SIGSEGV && GetParam() != SIGBUS && GetParam() != SIGFPE) {
    // A death by signal is expected as 128 plus the signal number, e.g. SIGTERM (15) gives 143.
    EXPECT_EQ(*code, 128 + GetParam());
  }
  // Holds for every signal, including the three whose exact code is left open above.
  EXPECT_NE(*code, 0);
  EXPECT_TRUE(probe.session.TerminalRestored());
}

// Every signal whose default action ends the process.
INSTANTIATE_TEST_SUITE_P(Signals, ConsoleSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGUSR1,
                                           SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGPOLL,
                                           SIGSTKFLT, SIGPWR, SIGTRAP, SIGXCPU, SIGXFSZ, SIGSYS,
                                           SIGBUS, SIGFPE, SIGILL, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX),
                         SignalName);

// Runs without tmux: sh starts the probe with stdin from /dev/null and stderr joined to stdout, so
// the output holds exactly the one message.
TEST(ConsoleStart, RefusesToRunWithoutATerminal) {
  // The probe's path is sh's $0, so it never has to be quoted inside the script text.
  CommandResult result = RunCommand({"sh", "-c", "\"$0\" 2>&1 </dev/null", ProgramPath("console_probe")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "console_probe: standard input is not a terminal\n");
}

TEST_F(ConsoleExit, UnknownTerminalTypeIsReported) {
  // env sets the unknown TERM for the probe alone, so its terminal lookup fails at start-up.
  TmuxSession session("/usr/bin/env", SessionOptions().WithArguments(
                                          {"TERM=no-such-terminal", ProgramPath("console_probe")}));
  EXPECT_EQ(session.WaitForExit(), 1);
  const std::string message = "console_probe: the terminal type \"no-such-terminal\" is not known";
  // Comparing one character past the message against a space shows the row does not go on with
  // further text right after it.
  EXPECT_EQ(session.Capture().Row(1).substr(0, message.size() + 1), message + " ");
}

// --- Terminals without an alternate screen -----------------------------------------------------

struct PlainTerminal {
  // Set as TERM for the program, so it is this terminal description the program reads.
  const char* term;
  // Pane height; the same type is tried at 24 and 25 rows.
  int rows;
  bool pasteMode;  // the description says the terminal has bracketed paste
};

class OnATerminalType : public TmuxTest, public ::testing::WithParamInterface<PlainTerminal> {};

// Leaving clears the program's screen in the terminal's own colours and draws nothing after it,
// and modes the terminal lacks are never sent.
TEST_P(OnATerminalType, LeavingLeavesNothingOfTheProgram) {
  const PlainTerminal& terminal = GetParam();
  // Recording keeps every byte the program sent, which the bracketed-paste check below searches.
  TmuxSession session(ProgramPath("vandlock"), SessionOptions()
                                                   .WithTerm(terminal.term)
                                                   .WithSize(80, terminal.rows)
                                                   .WithOutputRecorded());
  // Waiting for the prompt makes sure the program has taken the terminal before Escape arrives.
  ASSERT_TRUE(session.WaitForTextAnywhere("Press a letter from the box"));
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string left = session.CaptureEscapes();
  // CaptureEscapes shows attributes as escape sequences, so any ESC means some cell kept a colour
  // or attribute after exit.
  EXPECT_EQ(left.find('\x1b'), std::string::npos) << "colours or attributes left behind:\n" << left;
  EXPECT_EQ(left.find_first_not_of(" \n"), std::string::npos) << "cells left behind:\n" << left;
  const std::string sent = session.Output();
  // "\x1b[?2004h" turns bracketed paste on; it must be sent exactly when the description has it,
  // e.g. for xterm-256color and never for vt100.
  EXPECT_EQ(sent.find("\x1b[?2004h") != std::string::npos, terminal.pasteMode);
}

INSTANTIATE_TEST_SUITE_P(
    Types, OnATerminalType,
    ::testing::Values(PlainTerminal{"vt100", 24, false}, PlainTerminal{"vt100", 25, false},
                      PlainTerminal{"vt220", 24, false}, PlainTerminal{"ansi", 25, false},
                      PlainTerminal{"xterm-256color", 25, true},
                      PlainTerminal{"xterm-256color", 24, true}),
    [](const auto& type) {
      // Test names may hold only letters, digits and underscores, so xterm-256color at 25 rows
      // becomes "xterm_256color_25".
      std::string name = std::string(type.param.term) + "_" + std::to_string(type.param.rows);
      for (char& c : name) c = (c == '-') ? '_' : c;
      return name;
    });

// --- Under GNU screen, which ignores the alternate screen (altscreen off, as it comes) -------------

enum class Leaving { Escape, CtrlC, Sigterm };

struct ScreenEnd {
  const char* program;
  Leaving leaving;
  const char* lastWords;  // all that may stay on the window (the shell names a fatal signal)
};

void PrintTo(const ScreenEnd& end, std::ostream* out) { *out << end.program; }

// Text the program shows once it is ready, waited for before leaving is tried.
const char* FirstScreenText(const ScreenEnd& end) {
  return end.program == std::string("vandlock") ? "Select an option" : "Demo";
}

// With Sigterm the signal goes straight to the given pid; the other two ways are keys sent through
// tmux.
void Leave(TmuxSession& session, const ScreenEnd& end, int pid) {
  switch (end.leaving) {
    case Leaving::Escape: session.SendKeys({"Escape"}); break;
    case Leaving::CtrlC: session.SendKeys({"C-c"}); break;
    case Leaving::Sigterm: ASSERT_EQ(kill(pid, SIGTERM), 0); break;
  }
}

std::string ScreenEndName(const ::testing::TestParamInfo<ScreenEnd>& param) {
  const char* const ways[] = {"Escape", "CtrlC", "Sigterm"};
  // The words follow the enum's order, so the cast picks the matching one, e.g. Sigterm (2) gives
  // "vandlock_Sigterm".
  return std::string(param.param.program) + "_" + ways[static_cast<int>(param.param.leaving)];
}

class UnderGnuScreen : public TmuxTest, public ::testing::WithParamInterface<ScreenEnd> {};

// The program runs in a window of a real GNU screen inside the tmux pane; a script around it
// notes its process and exit code and then keeps the window open, so that what the program left
// there stays in sight.
TEST_P(UnderGnuScreen, LeavingLeavesNothingOfTheProgram) {
  // "command -v" fails when no screen program is on the PATH.
  if (RunCommand({"sh", "-c", "command -v screen"}).status != 0) {
    if (MissingToolsMaySkip()) GTEST_SKIP() << "GNU screen is not installed";
    FAIL() << MissingToolMessage("GNU screen (the Debian package screen)");
  }
  const ScreenEnd& end = GetParam();
  TempDir dir;
  const std::string rc = dir.Path() + "/screenrc", script = dir.Path() + "/run";
  // With altscreen off, screen ignores the switch to the alternate screen, so everything the
  // program draws lands in the window that stays visible.
  testing_support::WriteBytes(rc, "startup_message off\naltscreen off\n");
  const std::string program = ShellQuote(ProgramPath(end.program));
  // The inner sh writes its own pid and then execs the program in that same process, so "pid"
  // names the program; afterwards the exit status goes to "code" and sleep keeps the window open.
  testing_support::WriteBytes(script, "sh -c 'echo $$ > pid; exec \"$0\"' " + program +
                                          "\necho $? > code\nexec sleep 86400\n");
  TmuxSession session("screen", dir.Path(), SessionOptions().WithArguments({"-c", rc, "sh", script}));
  ASSERT_TRUE(session.WaitForTextAnywhere(FirstScreenText(end)));
  // By the time the first text shows, the inner sh has already written the pid file.
  Leave(session, end, std::stoi(ReadFile(dir.Path() + "/pid")));
  // A non-empty "code" file means the program has ended and its status was written.
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir.Path() + "/code").empty(); }));
  ASSERT_TRUE(session.WaitForScreen(
      [&](const CapturedScreen& screen) { return screen.Text().find(end.lastWords) != std::string::npos; },
      "the last words"));
  const std::string left = session.CaptureEscapes();
  EXPECT_EQ(left.find('\x1b'), std::string::npos) << "colours or attributes left behind:\n" << left;
  std::string text = session.Capture().Text();
  const std::size_t words = text.find(end.lastWords);
  // Empty last words, as for leaving vandlock with Escape, erase nothing; otherwise their first
  // occurrence is removed so only blanks and newlines may remain.
  if (*end.lastWords != '\0' && words != std::string::npos) {
    text.erase(words, std::strlen(end.lastWords));
  }
  EXPECT_EQ(text.find_first_not_of(" \n"), std::string::npos) << "cells left behind:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Ends, UnderGnuScreen,
                         ::testing::Values(ScreenEnd{"vandlock", Leaving::Escape, ""},
                                           ScreenEnd{"zibdemo1", Leaving::CtrlC, "^C"},
                                           ScreenEnd{"vandlock", Leaving::Sigterm, "Terminated"}),
                         ScreenEndName);

// The bytes of leaving under TERM=screen, whose description has an alternate screen that screen
// may ignore: the colours go back to the terminal's own (sgr0, op), then the clear, then the
// normal screen; nothing is drawn after the clear.
TEST_P(UnderGnuScreen, LeavingClearsInTheTerminalsColoursBeforeTheNormalScreen) {
  const ScreenEnd& end = GetParam();
  TempDir dir;
  TmuxSession session(ProgramPath(end.program), dir.Path(),
                      SessionOptions().WithTerm("screen").WithOutputRecorded());
  ASSERT_TRUE(session.WaitForTextAnywhere(FirstScreenText(end)));
  Leave(session, end, session.ProgramPid());
  ASSERT_TRUE(session.WaitForExit().has_value());
  const std::string sent = session.Output();
  // The last switch to the normal screen is taken, and the clear is searched for before it.
  const std::size_t normal = sent.rfind("\x1b[?1049l");
  ASSERT_NE(normal, std::string::npos) << "the normal screen is never asked for";
  const std::size_t clear = sent.rfind("\x1b[H\x1b[J", normal);
  ASSERT_NE(clear, std::string::npos) << "no clear before the normal screen";
  // Takes up to 16 bytes just before the clear; when the clear sits at byte 10, the window is
  // bytes 0 to 9.
  const std::string reset = sent.substr(clear >= 16 ? clear - 16 : 0, std::min<std::size_t>(clear, 16));
  EXPECT_NE(reset.find("\x1b[m"), std::string::npos) << "no sgr0 just before the clear";
  EXPECT_NE(reset.find("\x1b[39;49m"), std::string::npos) << "no op just before the clear";
  // Past the clear, only control sequences and control characters, up to the last words.
  std::string after = sent.substr(clear + 6);
  // The scan starts six bytes past the clear, the length of the cursor-home and erase sequences.
  for (std::size_t at = 0; at < after.size(); ++at) {
    const auto c = static_cast<unsigned char>(after[at]);
    // A CSI sequence: parameter and intermediate bytes are skipped up to its final byte in
    // 0x40–0x7e, which the loop's increment then steps past.
    if (c == 0x1b && at + 1 < after.size() && after[at + 1] == '[') {
      at += 2;
      while (at < after.size() && (after[at] < 0x40 || after[at] > 0x7e)) ++at;
    } else if (c == 0x1b) {
      // Any other escape: the ESC and the byte after it are skipped together.
      ++at;
    } else if (c >= 0x20) {
      // The first printable byte after the clear must begin the last words, and the scan stops
      // there.
      EXPECT_EQ(after.substr(at, std::strlen(end.lastWords)), end.lastWords) << "drawn after the clear";
      break;
    }
  }
}

// --- Next to code of the program's own (ending_probe.cpp) ---------------------------------------

TmuxSession EndingProbe(const std::string& probeCase) {
  // The case name is the probe's only argument and picks what it does.
  return TmuxSession(ProgramPath("ending_probe"), SessionOptions().WithArguments({probeCase}));
}

class OwnHandler : public TmuxTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OwnHandler, RunsWithTheTerminalStillTakenAndTheProgramGoesOn) {
  TmuxSession session = EndingProbe(GetParam());
  ASSERT_TRUE(session.WaitForText(1, "ready"));
  // Two rounds show the handler can run twice while the program keeps going.
  for (int round = 1; round <= 2; ++round) {
    ASSERT_EQ(kill(session.ProgramPid(), SIGTERM), 0);
    ASSERT_TRUE(session.WaitForText(2, "handled " + std::to_string(round)));
    // After each handled signal the program must still hold the alternate screen.
    EXPECT_EQ(session.Query("#{alternate_on}"), "1");
    EXPECT_TRUE(session.Capture().Row(1).starts_with("ready"));
  }
  session.SendKeys({"q"});
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_TRUE(session.TerminalRestored());
  // The probe leaves a DESTROYED file in the session's work directory; its presence is what this
  // test takes as proof of the unwinding.
  EXPECT_TRUE(std::filesystem::exists(session.WorkDir() + "/DESTROYED"));  // the stack unwound
}

INSTANTIATE_TEST_SUITE_P(InstalledBeforeOrAfterTheConsole, OwnHandler,
                         ::testing::Values("handler-before", "handler-after"),
                         [](const auto& installed) {
                           // Names the two cases "Before" and "After".
                           return std::string(installed.param) == "handler-before" ? "Before"
                                                                                   : "After";
                         });

TEST_F(ConsoleExit, AHandlerThatGivesTheTerminalBackEndsCleanly) {
  TmuxSession session = EndingProbe("give-back");
  ASSERT_TRUE(session.WaitForText(1, "ready"));
  ASSERT_EQ(kill(session.ProgramPid(), SIGTERM), 0);
  // A handler that gives the terminal back ends the probe with status 5, and nothing of the
  // probe's screen may show.
  EXPECT_EQ(session.WaitForExit(), 5);
  EXPECT_TRUE(session.TerminalRestored());
  EXPECT_FALSE(session.Capture().Contains("ready"));
}

struct LastMessageCase {
  const char* name;
  const char* key;
  std::vector<std::string> lines;  // each somewhere on the normal screen once the program died
};

class LastMessage : public TmuxTest, public ::testing::WithParamInterface<LastMessageCase> {};

TEST_P(LastMessage, IsLeftReadableOnTheNormalScreen) {
  TmuxSession session = EndingProbe(GetParam().name);
  ASSERT_TRUE(session.WaitForText(1, "ready"));
  // The case's key makes the probe fail in the named way.
  session.SendKeys({GetParam().key});
  std::optional<int> code = session.WaitForExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_TRUE(session.TerminalRestored());
  const CapturedScreen screen = session.Capture();
  // Each expected line may stand anywhere on the normal screen.
  for (const std::string& line : GetParam().lines) EXPECT_TRUE(screen.Contains(line)) << screen.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LastMessage,
    ::testing::Values(
        LastMessageCase{"throw", "t",
                        {"terminate called after throwing an instance of 'std::runtime_error'",
                         "what():  the probe threw"}},
        LastMessageCase{"assert", "a", {"Assertion `k == 'b' && \"the probe's assertion\"' failed."}}),
    [](const auto& ending) { return std::string(ending.param.name); });

TEST_F(ConsoleExit, ACatchAllLoopThatSwallowsTheEndStillEnds) {
  TmuxSession session = EndingProbe("catch-all");
  ASSERT_TRUE(session.WaitForText(1, "ready"));
  session.SendKeys({"q"});
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_TRUE(session.TerminalRestored());
  // Even when a catch-all loop swallows the ending, status is 0 and row 1 starts with the closing
  // line.
  EXPECT_EQ(session.Capture().Row(1).substr(0, 23), "Zib Succesfully Closed.");
}

}  // namespace
}  // namespace e2e
