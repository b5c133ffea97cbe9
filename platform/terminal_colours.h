// The colours and video attributes each PC foreground and background pair is drawn with, by the
// terminal's colour depth:
//   Direct      the exact VGA values, as 24-bit colours (where COLORTERM is truecolor or 24bit,
//               the terminal is driven through its description's direct-colour variant);
//   Indexed256  the nearest entries of xterm's fixed colour cube and grey ramp, which do not
//               follow the terminal's theme;
//   Ansi16      the terminal's own 16 colours;
//   Ansi8       its 8 colours, bright foregrounds as bold;
//   Mono        a light grey background as reverse video; green, cyan, red, magenta and brown
//               backgrounds (the highlights: selected menu items, input fields) as bold and
//               underlined; black and blue ones plain; bright foregrounds bold.
// With 16 or 8 colours, a pair whose contrast would fall below 3:1 under the standard palettes
// (xterm's, and the VGA one of the Linux console) gets black or white text instead: the one on the
// same side of the background as the intended colour when that reaches 3:1, else the other. With
// 8 colours a bold foreground counts both as its bright and its plain colour, since terminals
// differ in how they show bold. Nothing here talks to curses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zib::platform {

enum class ColourDepth { Direct, Indexed256, Ansi16, Ansi8, Mono };

struct ColourChoice {
  // The terminal's colour numbers: 0xRRGGBB (Direct), the xterm palette index (Indexed256) or the
  // ANSI number (Ansi16, Ansi8); unused on a monochrome terminal.
  int foreground = 0;
  int background = 0;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  friend bool operator==(const ColourChoice&, const ColourChoice&) = default;
};

// foreground 0 to 15, background 0 to 7.
ColourChoice ColoursFor(int foreground, int background, ColourDepth depth);

// ANSI numbers red 1 and blue 4; the PC numbers them the other way round.
constexpr int AnsiIndex(int colour) {
  return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2) | (colour & 8);
}

// 0xRRGGBB of a PC colour on a VGA screen, and of an ANSI colour in xterm's default palette.
std::uint32_t VgaRgb(int colour);
std::uint32_t XtermRgb(int ansi);

// The contrast ratio of two colours, from 1 (none) to 21 (black and white).
double ContrastRatio(std::uint32_t first, std::uint32_t second);

// Whether COLORTERM (given, or null when unset) announces 24-bit colour.
bool AnnouncesDirectColour(const char* colorterm);

// The name of the direct-colour variant of a terminal description ("xterm-256color" gives
// "xterm-direct"); it may not exist.
std::string DirectColourVariant(std::string_view term);

}  // namespace zib::platform
