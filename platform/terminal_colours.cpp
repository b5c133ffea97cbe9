/*
 * Works out the colours and attributes each PC foreground and background pair is drawn with at
 * each colour depth. The 16- and 8-colour choices come from two 128-entry tables that the compiler
 * fills: for every pair, the WCAG-style contrast is measured under both the VGA and the xterm
 * palettes, and the intended foreground is replaced by black or white where the worst case falls
 * below 3:1. ColoursFor only looks entries up, so no contrast is computed while the program runs.
 */
#include "terminal_colours.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace zib::platform {
namespace {

// Indexed by PC colour number, not ANSI number: ColoursFor reads it directly with the caller's
// foreground (0 to 15) or background.
constexpr std::array<short, 16> XtermIndex = {16, 19, 34, 37, 124, 127, 130, 248,
                                              240, 63, 83, 87, 203, 207, 227, 231};

// Indexed by ANSI number, so PC colours reach it only through AnsiIndex.
constexpr std::array<std::uint32_t, 16> XtermPalette = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

constexpr double ReadableContrast = 3.0;
constexpr int Black = 0;
constexpr int White = 15;

// v to the power 2.4, for v in [0, 1]: v squared times the fifth root of v squared, the root by
// Newton's method. Only ever evaluated by the compiler (the colour table below), so no program
// computes it, and none needs the maths library for it.
constexpr double PowerTwoPointFour(double v) {
  const double square = v * v;
  if (square <= 0.0) return 0.0;
  double root = 1.0;
  for (int step = 0; step < 40; ++step) {
    const double fourth = root * root * root * root;
    // A Newton step for root^5 = square, starting at 1. The result, square times square^(1/5), is
    // v^2 times v^0.4, which is v^2.4.
    root -= (fourth * root - square) / (5.0 * fourth);
  }
  return square * root;
}

constexpr double Luminance(std::uint32_t rgb) {
  auto channel = [](std::uint32_t value) {
    const double c = static_cast<double>(value & 0xFF) / 255.0;
    // The sRGB channel is linearised: values at or below 0.03928 are taken as linear, and the rest
    // go through the 2.4 power curve.
    return c <= 0.03928 ? c / 12.92 : PowerTwoPointFour((c + 0.055) / 1.055);
  };
  // White gives 1.0 and black 0.0, so their contrast, (1 + 0.05) / (0 + 0.05), is the maximum of
  // 21.
  return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

constexpr std::uint32_t Vga(int colour) {
  // Bit 8 lifts both levels by 0x55. For example, 9 gives 0x5555FF, while 1 gives 0x0000AA.
  const std::uint32_t low = (colour & 8) != 0 ? 0x55 : 0;
  const std::uint32_t high = low + 0xAA;
  std::uint32_t red = (colour & 4) != 0 ? high : low;
  std::uint32_t green = (colour & 2) != 0 ? high : low;
  std::uint32_t blue = (colour & 1) != 0 ? high : low;
  // Colour 6 would give 0xAAAA00; with green at 0x55 it becomes 0xAA5500.
  if (colour == 6) green = 0x55;  // brown, not dark yellow
  return red << 16 | green << 8 | blue;
}

constexpr std::uint32_t Xterm(int ansi) {
  // The mask keeps any int inside the 16 entries.
  return XtermPalette[static_cast<std::size_t>(ansi & 15)];
}

constexpr double Contrast(std::uint32_t first, std::uint32_t second) {
  double lighter = Luminance(first);
  double darker = Luminance(second);
  if (lighter < darker) std::swap(lighter, darker);
  return (lighter + 0.05) / (darker + 0.05);
}

// The lowest contrast the pair can have among the standard palettes, and with 8 colours
// whichever way the terminal shows bold.
constexpr double WorstContrast(int foreground, int background, bool eightColours) {
  double worst = 21.0;
  // With 16 colours both passes use the same foreground. With 8 colours the second pass uses its
  // plain colour, because bold may be shown as either.
  for (int shown : {foreground, eightColours ? foreground & 7 : foreground}) {
    worst = std::min({worst, Contrast(Vga(shown), Vga(background)),
                      Contrast(Xterm(AnsiIndex(shown)), Xterm(AnsiIndex(background)))});
  }
  return worst;
}

// The foreground to draw: the intended one when it is readable, else black or white.
constexpr int ReadableForeground(int foreground, int background, bool eightColours) {
  if (WorstContrast(foreground, background, eightColours) >= ReadableContrast) return foreground;
  // Which side the intended colour lies on is judged under VGA alone.
  const bool lighter = Luminance(Vga(foreground)) > Luminance(Vga(background));
  const int sameSide = lighter ? White : Black;
  const int otherSide = lighter ? Black : White;
  if (WorstContrast(sameSide, background, eightColours) >= ReadableContrast) return sameSide;
  // When neither black nor white reaches 3:1, the better of the two is taken, and a tie goes to
  // the other side.
  return WorstContrast(otherSide, background, eightColours) >= WorstContrast(sameSide, background, eightColours)
             ? otherSide
             : sameSide;
}

// The foreground drawn for each pair with 16 and with 8 colours, by foreground * 8 + background,
// worked out by the compiler: every choice is fixed.
using ReadableTable = std::array<signed char, 128>;

constexpr ReadableTable ReadableForegrounds(bool eightColours) {
  ReadableTable table{};
  for (int foreground = 0; foreground < 16; ++foreground) {
    for (int background = 0; background < 8; ++background) {
      // There are 16 foregrounds times 8 backgrounds, so the indices run 0 to 127.
      table[static_cast<std::size_t>(foreground * 8 + background)] =
          static_cast<signed char>(ReadableForeground(foreground, background, eightColours));
    }
  }
  return table;
}

constexpr ReadableTable ReadableWith16 = ReadableForegrounds(false);
constexpr ReadableTable ReadableWith8 = ReadableForegrounds(true);

int Readable(int foreground, int background, bool eightColours) {
  const ReadableTable& table = eightColours ? ReadableWith8 : ReadableWith16;
  // The masks keep out-of-range arguments inside the table.
  return table[static_cast<std::size_t>((foreground & 15) * 8 + (background & 7))];
}

}  // namespace

std::uint32_t VgaRgb(int colour) { return Vga(colour); }

std::uint32_t XtermRgb(int ansi) { return Xterm(ansi); }

double ContrastRatio(std::uint32_t first, std::uint32_t second) { return Contrast(first, second); }

ColourChoice ColoursFor(int foreground, int background, ColourDepth depth) {
  ColourChoice choice;
  switch (depth) {
    case ColourDepth::Direct:
      // 0xRRGGBB fits in an int, since it is at most 0xFFFFFF.
      choice.foreground = static_cast<int>(VgaRgb(foreground));
      choice.background = static_cast<int>(VgaRgb(background));
      break;
    case ColourDepth::Indexed256:
      choice.foreground = XtermIndex[static_cast<std::size_t>(foreground)];
      choice.background = XtermIndex[static_cast<std::size_t>(background)];
      break;
    case ColourDepth::Ansi16:
      choice.foreground = AnsiIndex(Readable(foreground, background, false));
      choice.background = AnsiIndex(background);
      break;
    case ColourDepth::Ansi8: {
      const int shown = Readable(foreground, background, true);
      choice.foreground = AnsiIndex(shown & 7);
      choice.background = AnsiIndex(background);
      // A chosen bright colour is sent as its plain ANSI number plus bold. For example, 14 becomes
      // 6 with bold.
      choice.bold = shown >= 8;
      break;
    }
    case ColourDepth::Mono: {
      // Backgrounds 2 to 6 are highlights, 7 becomes reverse video, and 0 and 1 stay plain. For
      // example, 15 on 0 gives bold only.
      const bool highlight = background >= 2 && background <= 6;
      choice.bold = foreground >= 8 || highlight;
      choice.reverse = background == 7;
      choice.underline = highlight;
      break;
    }
  }
  return choice;
}

bool AnnouncesDirectColour(const char* colorterm) {
  if (colorterm == nullptr) return false;
  const std::string_view value = colorterm;
  // Only these two exact, case-sensitive values count.
  return value == "truecolor" || value == "24bit";
}

std::string DirectColourVariant(std::string_view term) {
  // At most the first matching suffix is removed, and only when text comes before it. "screen"
  // becomes "screen-direct", and "xterm-direct" stays as it is.
  for (std::string_view suffix : {"-256color", "-88color", "-16color", "-direct"}) {
    if (term.size() > suffix.size() && term.substr(term.size() - suffix.size()) == suffix) {
      term.remove_suffix(suffix.size());
      break;
    }
  }
  return std::string(term) + "-direct";
}

}  // namespace zib::platform
