// What the terminal shows: glyphs, colours, the cursor, the bell, output only when something
// changed, and the screen kept whole through window size changes.
#include <gtest/gtest.h>


#include "probe_session.h"

namespace e2e {
namespace {

// The IBM PC glyphs of codes 0 to 255, sixteen to a row (code 0 shows as a blank, 255 as a
// no-break space).
const char* const GlyphChart =
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼\n"
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼\n"
    " !\"#$%&'()*+,-./\n"
    "0123456789:;<=>?\n"
    "@ABCDEFGHIJKLMNO\n"
    "PQRSTUVWXYZ[\\]^_\n"
    "`abcdefghijklmno\n"
    "pqrstuvwxyz{|}~⌂\n"
    "ÇüéâäàåçêëèïîìÄÅ\n"
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ\n"
    "áíóúñÑªº¿⌐¬½¼¡«»\n"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐\n"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧\n"
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀\n"
    "αßΓπΣσµτΦΘΩδ∞φε∩\n"
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// Reads the 16-by-16 block the probe draws its glyph chart into, for comparison with GlyphChart.
std::string GlyphChartOn(const CapturedScreen& screen) {
  return screen.Text(probe::GlyphLeft, probe::GlyphTop, probe::GlyphLeft + 15, probe::GlyphTop + 15);
}

// True only when the glyph chart matches exactly and ColourChartMismatches reports nothing; used
// after resizes, when the probe must have redrawn the whole screen.
bool ShowsCharts(const CapturedScreen& screen) {
  return GlyphChartOn(screen) == GlyphChart && ColourChartMismatches(screen).empty();
}

class ConsoleScreen : public TmuxTest {};

TEST_F(ConsoleScreen, EveryCodeShowsItsPcGlyph) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  CapturedScreen screen = probe.session.Capture();
  EXPECT_EQ(GlyphChartOn(screen), GlyphChart);
  // Each cell must map back to its own code; code 17, for example, is read at column GlyphLeft +
  // 1, row GlyphTop + 1.
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(screen.At(probe::GlyphLeft + code % 16, probe::GlyphTop + code / 16).code, code);
  }
}

// The colour SGRs in a capture that are not the fixed xterm palette entries of the PC colours.
std::string ForeignColourSequences(const std::string& capture) {
  std::string foreign;
  // Visits each CSI introducer in turn and treats the text up to the next 'm' as one sequence.
  for (std::size_t at = capture.find("\x1b["); at != std::string::npos; at = capture.find("\x1b[", at + 1)) {
    std::size_t end = capture.find('m', at);
    if (end == std::string::npos) break;
    // The body is the parameter text, for example "38;5;12" for "\x1b[38;5;12m".
    std::string body = capture.substr(at + 2, end - at - 2);
    // rfind with position 0 is a prefix test.
    bool extended = body.rfind("38;5;", 0) == 0 || body.rfind("48;5;", 0) == 0;
    // A 256-colour entry is accepted when PcColourForXterm maps its index, the text after the
    // five-character prefix, to a PC colour.
    if (extended && PcColourForXterm(std::stoi(body.substr(5))) >= 0) continue;
    // atoi reads the first parameter only, so "1;31" gives 1; an empty body counts as 0.
    int first = body.empty() ? 0 : std::atoi(body.c_str());
    // Other sequences are foreign only when their first parameter is a colour code, 30–49 or
    // 90–107.
    if (!extended && (first < 30 || first > 49) && (first < 90 || first > 107)) continue;
    // The trailing space keeps several foreign bodies apart in the failure message.
    foreign += body + " ";
  }
  return foreign;
}

TEST_F(ConsoleScreen, ColoursUseFixedXtermPaletteEntriesWith256Colours) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  EXPECT_EQ(ColourChartMismatches(probe.session.Capture()), "");
  // The raw escapes are checked as well, because a capture of the cells alone does not show which
  // sequences set the colours.
  EXPECT_EQ(ForeignColourSequences(probe.session.CaptureEscapes()), "");
}

TEST_F(ConsoleScreen, BrightColoursAreBoldWithEightColours) {
  // linux describes eight colours, and the chart is checked with ReadableChartMismatches given
  // true, where the sixteen-colour test below passes false.
  ProbeSession probe(SessionOptions().WithTerm("linux"));
  ASSERT_TRUE(probe.Ready());
  EXPECT_EQ(ReadableChartMismatches(probe.session.Capture(), true), "");
}

TEST_F(ConsoleScreen, ColoursUseAnsiOrderWithSixteenColours) {
  // infocmp fails when the terminfo entry is absent; the test is skipped only when
  // MissingToolsMaySkip allows it, and fails otherwise.
  if (RunCommand({"infocmp", "xterm-16color"}).status != 0) {
    if (MissingToolsMaySkip()) GTEST_SKIP() << "no xterm-16color entry";
    FAIL() << MissingToolMessage("the xterm-16color entry of ncurses-term");
  }
  ProbeSession probe(SessionOptions().WithTerm("xterm-16color"));
  ASSERT_TRUE(probe.Ready());
  EXPECT_EQ(ReadableChartMismatches(probe.session.Capture(), false), "");
  // 94 is the ANSI bright blue foreground, so the escapes must set light blue directly.
  EXPECT_NE(probe.session.CaptureEscapes().find("\x1b[94m"), std::string::npos);  // light blue
}

TEST_F(ConsoleScreen, CursorFollowsTheConsoleCursor) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  ASSERT_TRUE(probe.Press("a", "97"));
  // "Key 1: [97]" on the key row, the cursor just after it.
  EXPECT_TRUE(WaitUntil([&] {
    // "Key 1: [97]" is 11 characters long, so the cursor just after it sits at 0-based column 11
    // on 0-based row KeyRow - 1.
    return probe.session.CursorPosition() == TmuxSession::Position{11, probe::KeyRow - 1};
  })) << probe.session.CursorPosition().x
      << "," << probe.session.CursorPosition().y;
}

TEST_F(ConsoleScreen, BellRingsTheTerminalBell) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  ASSERT_TRUE(probe.Press("b", "98"));
  EXPECT_TRUE(probe.session.WaitForBells(1));
  ASSERT_TRUE(probe.Press("b", "98"));
  // WaitForBells counts every bell so far, so the second press must raise the total to 2.
  EXPECT_TRUE(probe.session.WaitForBells(2));
}

TEST_F(ConsoleScreen, AnUnchangedScreenWritesNothing) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  ASSERT_TRUE(probe.Press("i", "105"));
  ASSERT_TRUE(WaitUntil([&] {
    // "Key 1: [105]" is 12 characters long; waiting for column 12 makes sure the echo is drawn
    // before recording starts.
    return probe.session.CursorPosition() == TmuxSession::Position{12, probe::KeyRow - 1};
  }));
  // The probe now polls for keys and pauses with nothing to draw, then rings the bell.
  const std::string output = probe.session.WorkDir() + "/output";
  // pipe-pane -o copies only the pane's output from now on into the file.
  probe.session.Tmux({"pipe-pane", "-o", "-t", "t", "cat >> " + output});
  ASSERT_TRUE(probe.session.WaitForBells(1));
  auto written = [&] { return ReadFile(output); };
  // The file can lag behind the bell count, so the wait goes on until the bell is its last byte.
  ASSERT_TRUE(WaitUntil([&] { return !written().empty() && written().back() == '\a'; })) << written();
  // Any other byte would be output written during the idle polls.
  EXPECT_EQ(written(), "\a");
}

TEST_F(ConsoleScreen, TooSmallAWindowAsksForMoreRoomDropsKeysAndTheScreenComesBack) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  // One column and one row below the 60x20 minimum that the message asks for.
  probe.session.Resize(59, 19);
  ASSERT_TRUE(probe.session.WaitForTextAnywhere("Please make it at least 60x20,"));
  EXPECT_TRUE(probe.session.Capture().Contains("The window is too small: 59x19."));
  probe.session.SendKeys({"b"});  // dropped: the program cannot be seen
  probe.session.Resize(80, 25);
  EXPECT_TRUE(probe.session.WaitForScreen(ShowsCharts, "both charts"));
  ASSERT_TRUE(probe.Press("a", "97"));
  // No bell confirms that the b sent while the window was too small was dropped.
  EXPECT_EQ(probe.session.Bells(), 0);
}

TEST_F(ConsoleScreen, ALargerWindowShowsTheScreenAtItsTopLeft) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  probe.session.Resize(100, 30);
  ASSERT_TRUE(probe.session.WaitForScreen(
      [](const CapturedScreen& screen) {
        return screen.Columns() == 100 && screen.Rows() == 30 && ShowsCharts(screen);
      },
      "both charts on a 100x30 screen"));
  ASSERT_TRUE(probe.Press("a", "97"));
  CapturedScreen screen = probe.session.Capture();
  // Everything right of column 80, on all 30 rows, must be blank.
  EXPECT_EQ(screen.Text(81, 1, 100, 30).find_first_not_of(" \n"), std::string::npos);
}

TEST_F(ConsoleScreen, AResizeDuringAPauseIsRepaintedAtOnce) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  ASSERT_TRUE(probe.Press("p", "112"));
  ASSERT_TRUE(probe.session.WaitForText(probe::StateRow, "pausing"));
  // The resize falls within the probe's PauseMs pause of 4000 ms.
  probe.session.Resize(59, 19);
  ASSERT_TRUE(probe.session.WaitForTextAnywhere("Please make it at least 60x20,"));
  probe.session.Resize(80, 25);
  // Back before the pause is over: the state row still says so.
  EXPECT_TRUE(probe.session.WaitForScreen(
      [](const CapturedScreen& screen) {
        return ShowsCharts(screen) && screen.Row(probe::StateRow).rfind("pausing", 0) == 0;
      },
      "both charts while pausing"));
  probe.session.SendText("z");  // typed during the pause, read after it
  // The 10 s wait covers what remains of the 4000 ms pause.
  EXPECT_TRUE(probe.session.WaitForText(probe::StateRow, "paused ", 10s));
  EXPECT_TRUE(probe.Echoes("122"));
}

}  // namespace
}  // namespace e2e
