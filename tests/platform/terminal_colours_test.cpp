// The colours each PC pair is drawn with at each colour depth.
#include "terminal_colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

using namespace zib;

namespace zib::platform {
namespace {

// Builds an expected choice for a depth that draws with colours; reverse and underline keep
// ColourChoice's defaults.
ColourChoice Colours(int foreground, int background, bool bold = false) {
  ColourChoice choice;
  choice.foreground = foreground;
  choice.background = background;
  choice.bold = bold;
  return choice;
}

// Builds an expected choice for the monochrome depth, where both colours keep their defaults.
ColourChoice Looks(bool bold, bool reverse, bool underline) {
  ColourChoice choice;
  choice.bold = bold;
  choice.reverse = reverse;
  choice.underline = underline;
  return choice;
}

struct ColourCase {
  const char* what;
  int foreground, background;
  ColourDepth depth;
  ColourChoice expected;
};

TEST(TerminalColours, EachPairAtEachDepth) {
  // Case names use PC numbering, where 1 is blue, 6 brown and 7 light grey. At 16 colours blue 1
  // becomes ANSI 4, brown 6 becomes 3 and light red 12 becomes 9, and at 8 colours white 15
  // becomes 7 with bold. Unreadable pairs get a black or white foreground instead.
  const ColourCase cases[] = {
      {"256: blue on light grey", 1, 7, ColourDepth::Indexed256, Colours(19, 248)},
      {"256: white on light grey stays", 15, 7, ColourDepth::Indexed256, Colours(231, 248)},
      {"24-bit: brown on black", 6, 0, ColourDepth::Direct, Colours(0xAA5500, 0x000000)},
      {"24-bit: light blue on light grey", 9, 7, ColourDepth::Direct, Colours(0x5555FF, 0xAAAAAA)},
      {"16: blue on light grey, ANSI order", 1, 7, ColourDepth::Ansi16, Colours(4, 7)},
      {"16: light red on black", 12, 0, ColourDepth::Ansi16, Colours(9, 0)},
      {"16: yellow on blue", 14, 1, ColourDepth::Ansi16, Colours(11, 4)},
      {"16: white on light grey turns black", 15, 7, ColourDepth::Ansi16, Colours(0, 7)},
      {"16: green on brown turns black", 2, 6, ColourDepth::Ansi16, Colours(0, 3)},
      {"16: dark grey on green turns black", 8, 2, ColourDepth::Ansi16, Colours(0, 2)},
      {"16: blue on black turns white", 1, 0, ColourDepth::Ansi16, Colours(15, 0)},
      {"8: light grey on blue", 7, 1, ColourDepth::Ansi8, Colours(7, 4)},
      {"8: white on black is bold", 15, 0, ColourDepth::Ansi8, Colours(7, 0, true)},
      {"8: light cyan on blue is bold cyan", 11, 1, ColourDepth::Ansi8, Colours(6, 4, true)},
      {"8: white on light grey turns black", 15, 7, ColourDepth::Ansi8, Colours(0, 7)},
      {"8: yellow on blue, dim as brown, turns white", 14, 1, ColourDepth::Ansi8, Colours(7, 4, true)},
      {"mono: light grey on black plain", 7, 0, ColourDepth::Mono, Looks(false, false, false)},
      {"mono: light grey on blue plain", 7, 1, ColourDepth::Mono, Looks(false, false, false)},
      {"mono: white on black bold", 15, 0, ColourDepth::Mono, Looks(true, false, false)},
      {"mono: on light grey reverse", 1, 7, ColourDepth::Mono, Looks(false, true, false)},
      {"mono: bright on light grey bold reverse", 15, 7, ColourDepth::Mono, Looks(true, true, false)},
      {"mono: a selected item on green", 1, 2, ColourDepth::Mono, Looks(true, false, true)},
      {"mono: an input field on green", 4, 2, ColourDepth::Mono, Looks(true, false, true)},
      {"mono: on brown", 2, 6, ColourDepth::Mono, Looks(true, false, true)},
  };
  for (const ColourCase& c : cases) {
    const ColourChoice got = ColoursFor(c.foreground, c.background, c.depth);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << got.foreground << " on " << got.background
                               << (got.bold ? " bold" : "") << (got.reverse ? " reverse" : "")
                               << (got.underline ? " underlined" : "");
  }
}

// Contrast of what a 16- or 8-colour terminal shows, at its worst under the standard palettes
// (and with 8 colours whether or not bold brightens).
double ShownContrast(const ColourChoice& shown, bool eightColours) {
  // Starts at 21, the largest possible ratio (white on black, as the known-pairs test checks), so
  // every measured pair can only lower it.
  double worst = 21;
  // Tries the colour bold may brighten to, then the plain one; with 16 colours the first is
  // skipped whenever bold added 8.
  for (int ansi : {shown.foreground + (shown.bold ? 8 : 0), shown.foreground}) {
    if (!eightColours && ansi != shown.foreground) continue;
    const int pc = AnsiIndex(ansi);  // the swap is its own inverse
    // Each candidate is measured under xterm's palette in ANSI order and under the VGA palette
    // after mapping back to PC order, and the lower ratio is kept.
    worst = std::min({worst, ContrastRatio(XtermRgb(ansi), XtermRgb(shown.background)),
                      ContrastRatio(VgaRgb(pc), VgaRgb(AnsiIndex(shown.background)))});
  }
  return worst;
}

TEST(TerminalColours, EveryPairReadableWith16Or8ColoursAndReadableOnesKept) {
  for (ColourDepth depth : {ColourDepth::Ansi16, ColourDepth::Ansi8}) {
    const bool eight = depth == ColourDepth::Ansi8;
    // Covers the eight dark colours as backgrounds with all 16 foregrounds, at both low depths.
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < 16; ++foreground) {
        const ColourChoice shown = ColoursFor(foreground, background, depth);
        EXPECT_GE(ShownContrast(shown, eight), 3.0) << foreground << " on " << background << (eight ? " (8)" : " (16)");
        EXPECT_EQ(shown.background, AnsiIndex(background));
        ColourChoice intended;
        // With 8 colours a bright colour is expected as its dark counterpart plus bold: yellow 14
        // gives 14 & 7 = 6, which AnsiIndex turns into 3.
        intended.foreground = eight ? AnsiIndex(foreground & 7) : AnsiIndex(foreground);
        intended.background = AnsiIndex(background);
        intended.bold = eight && foreground >= 8;
        // Only a pair already readable as intended must come through unchanged; an unreadable one
        // may be changed in any way that reaches a ratio of 3.
        if (ShownContrast(intended, eight) >= 3.0) {
          EXPECT_EQ(shown, intended) << foreground << " on " << background;
        }
      }
    }
  }
}

TEST(TerminalColours, ContrastRatiosOfKnownPairs) {
  EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0x000000), 21.0, 0.01);
  // These two ratios show pairs that xterm's palette renders almost unreadable, which is why
  // ShownContrast checks both palettes.
  EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0xE5E5E5), 1.26, 0.01);  // xterm's white on light grey
  EXPECT_NEAR(ContrastRatio(0x00CD00, 0xCDCD00), 1.27, 0.01);  // xterm's green on yellow
  EXPECT_EQ(VgaRgb(6), 0xAA5500u);
  EXPECT_EQ(VgaRgb(14), 0xFFFF55u);
  EXPECT_EQ(XtermRgb(AnsiIndex(7)), 0xE5E5E5u);
}

TEST(TerminalColours, DirectColourVariantsAndAnnouncements) {
  // The part after the dash is replaced with direct, a name without a dash gains one, and a direct
  // name stays as it is.
  EXPECT_EQ(DirectColourVariant("xterm-256color"), "xterm-direct");
  EXPECT_EQ(DirectColourVariant("tmux-256color"), "tmux-direct");
  EXPECT_EQ(DirectColourVariant("st"), "st-direct");
  EXPECT_EQ(DirectColourVariant("xterm-direct"), "xterm-direct");
  EXPECT_TRUE(AnnouncesDirectColour("truecolor"));
  EXPECT_TRUE(AnnouncesDirectColour("24bit"));
  EXPECT_FALSE(AnnouncesDirectColour("yes"));
  EXPECT_FALSE(AnnouncesDirectColour(""));
  EXPECT_FALSE(AnnouncesDirectColour(nullptr));
}

}  // namespace
}  // namespace zib::platform
