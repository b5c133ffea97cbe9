/*
 * Checks ParseCapture against captures written the way tmux prints them. Each test parses a short
 * capture and reads it back through At, Row, Text and Colours. Two tables cover the SGR forms and
 * whether a background is the terminal's own. The other tests cover colours carried across line
 * ends, padding to 80x25, code page 437 codes, legend strings and screens wider than 80 columns.
 */
#include "screen_capture.h"

#include <gtest/gtest.h>

#include "cell_model.h"

using namespace zib;

namespace e2e {
namespace {

// Puts foreground, background and blink into one string, so a failed case shows all three at once.
std::string Colours(const ScreenCell& cell) {
  return std::to_string(cell.fg) + " on " + std::to_string(cell.bg) + (cell.blink ? " blinking" : "");
}

// Bold lifts an 8-colour code by 8: ANSI 31 is PC red 4, so bold red gives 12; SGR 22 and 25 take
// bold and blink off again, which leaves plain 4.
TEST(ParseCapture, ReadsTheSgrFormsTmuxPrints) {
  const struct {
    const char* name;
    const char* capture;
    std::string colours;
  } cases[] = {
      {"256-colour pair", "\x1b[38;5;19m\x1b[48;5;248mA", "1 on 7"},
      {"256-colour brown on black", "\x1b[38;5;130m\x1b[48;5;16mA", "6 on 0"},
      {"bright 256-colour", "\x1b[38;5;231m\x1b[48;5;124mA", "15 on 4"},
      {"ANSI blue on cyan", "\x1b[34m\x1b[46mA", "1 on 3"},
      {"bright ANSI", "\x1b[94mA", "9 on 0"},
      {"8 colours, bold is bright", "\x1b[1m\x1b[31mA", "12 on 0"},
      {"blink", "\x1b[5m\x1b[97m\x1b[41mA", "15 on 4 blinking"},
      {"joined parameters", "\x1b[1;5;32;44mA", "10 on 1 blinking"},
      {"colon forms", "\x1b[38:5:63mA", "9 on 0"},
      {"reset", "\x1b[5m\x1b[31m\x1b[0mA", "7 on 0"},
      {"defaults", "\x1b[31m\x1b[44m\x1b[39m\x1b[49mA", "7 on 0"},
      {"blink and bold off", "\x1b[1m\x1b[5m\x1b[31m\x1b[22m\x1b[25mA", "4 on 0"},
      {"outside the PC palette", "\x1b[38;5;17mA", "-1 on 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each capture holds one glyph, so cell (1,1) carries every attribute the escapes before it
    // set.
    EXPECT_EQ(Colours(ParseCapture(c.capture).At(1, 1)), c.colours);
  }
}

// Black set by the program and the terminal's own background read alike as 0; which one a cell
// shows is kept apart.
TEST(ParseCapture, TellsTheTerminalsOwnBackgroundFromBlack) {
  // 40 then 39 resets only the foreground, so the background stays the program's own black; a
  // 256-colour foreground alone leaves the terminal's background in place.
  const struct {
    const char* name;
    const char* capture;
    bool terminals;
  } cases[] = {
      {"nothing set", "A", true},
      {"ANSI black", "\x1b[40mA", false},
      {"256-colour black", "\x1b[48;5;16mA", false},
      {"direct black", "\x1b[48;2;0;0;0mA", false},
      {"bright background", "\x1b[100mA", false},
      {"default background", "\x1b[40m\x1b[49mA", true},
      {"reset", "\x1b[44m\x1b[0mA", true},
      {"default foreground only", "\x1b[40m\x1b[39mA", false},
      {"256-colour foreground only", "\x1b[38;5;16mA", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseCapture(c.capture).At(1, 1).defaultBg, c.terminals);
  }
}

TEST(ParseCapture, ColoursCarryOverLineEndsAndShortRowsArePadded) {
  CapturedScreen screen =
      ParseCapture("\x1b[38;5;19m\x1b[48;5;248mAB\nC\n\x1b[5mD\x1b[0m\x1b[37m\x1b[40mE\n");
  // Three short lines still give the full 25 rows and 80 columns, the console's minimum size.
  EXPECT_EQ(screen.Rows(), 25);
  EXPECT_EQ(screen.Columns(), 80);
  EXPECT_EQ(Colours(screen.At(2, 1)), "1 on 7");
  EXPECT_EQ(Colours(screen.At(80, 1)), "1 on 7");  // padding in the colours of the row's end
  EXPECT_EQ(Colours(screen.At(1, 2)), "1 on 7");   // a row starts in the colours of the last one
  // Row 3 starts in the carried colours, and SGR 5 adds blink to D; the reset before E drops it,
  // so E reads 7 on 0.
  EXPECT_EQ(Colours(screen.At(1, 3)), "1 on 7 blinking");
  EXPECT_EQ(Colours(screen.At(2, 3)), "7 on 0");
  EXPECT_EQ(Colours(screen.At(1, 25)), "7 on 0");
  // Row() keeps the padding, so C is followed by 79 blanks.
  EXPECT_EQ(screen.Row(2), "C" + std::string(79, ' '));
}

TEST(ParseCapture, GlyphsMapBackToCodePage437) {
  CapturedScreen screen = ParseCapture("\u2554\u2550\u00A0 \u263A\u2302\u20AC\n");
  EXPECT_EQ(screen.At(1, 1).code, 201);  // ╔
  EXPECT_EQ(screen.At(2, 1).code, 205);  // ═
  // Code page 437 has the no-break space at 255 and no euro sign, so the euro gives -1 while Text
  // still returns its glyph.
  EXPECT_EQ(screen.At(3, 1).code, 255);  // no-break space
  EXPECT_EQ(screen.At(4, 1).code, 32);
  EXPECT_EQ(screen.At(5, 1).code, 1);    // ☺
  EXPECT_EQ(screen.At(6, 1).code, 127);  // ⌂
  EXPECT_EQ(screen.At(7, 1).code, -1);   // not in the code page
  EXPECT_EQ(screen.Text(1, 1, 7, 1), "\u2554\u2550\u00A0 \u263A\u2302\u20AC");
}

TEST(ParseCapture, ColoursReadLikeALegend) {
  CapturedScreen screen =
      ParseCapture("\x1b[38;5;19m\x1b[48;5;248mAB\x1b[5m\x1b[38;5;231m\x1b[48;5;124mC\x1b[0mD\n");
  const std::map<char, std::uint8_t> legend = {{'B', platform::Attr(1, 7)},
                                               {'W', platform::Attr(15, 4, true)}};
  // The rectangle spans two rows. D comes after SGR 0, so it is 7 on 0, which the legend lacks;
  // row 2 is all padding. Each of these gives '.'.
  EXPECT_EQ(screen.Colours(1, 1, 4, 2, legend), "BBW.\n....");
}

TEST(ParseCapture, WiderScreensKeepTheirWidth) {
  CapturedScreen screen = ParseCapture(std::string(100, 'x') + "\n");
  // A 100-character line widens the screen past 80; column 101 lies beyond that width and reads
  // with code -1.
  EXPECT_EQ(screen.Columns(), 100);
  EXPECT_EQ(screen.At(100, 1).glyph, U'x');
  EXPECT_EQ(screen.At(100, 2).glyph, U' ');
  EXPECT_EQ(screen.At(101, 1).code, -1);
}

}  // namespace
}  // namespace e2e
