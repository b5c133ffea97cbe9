// How readable a PC colour pair is in a terminal of 16 or 8 colours: its contrast ratio under the
// two standard palettes, xterm's default one and the VGA one of the Linux console.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace e2e {

// xterm's default palette, by PC colour number.
inline std::uint32_t XtermPaletteRgb(int pc) {
  static constexpr std::array<std::uint32_t, 16> Palette = {
      0x000000, 0x0000EE, 0x00CD00, 0x00CDCD, 0xCD0000, 0xCD00CD, 0xCDCD00, 0xE5E5E5,
      0x7F7F7F, 0x5C5CFF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  return Palette[static_cast<std::size_t>(pc & 15)];
}

inline std::uint32_t VgaPaletteRgb(int pc) {
  static constexpr std::array<std::uint32_t, 16> Palette = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  return Palette[static_cast<std::size_t>(pc & 15)];
}

inline double RelativeLuminance(std::uint32_t rgb) {
  auto channel = [](std::uint32_t value) {
    const double c = static_cast<double>(value & 0xFF) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

inline double Contrast(std::uint32_t a, std::uint32_t b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// At least 3:1 under both palettes; with 8 colours a bright foreground also as its plain colour
// (terminals differ in how they show bold).
inline bool Readable(int fg, int bg, bool eightColours) {
  for (int shown : {fg, eightColours ? fg & 7 : fg}) {
    if (Contrast(XtermPaletteRgb(shown), XtermPaletteRgb(bg)) < 3.0) return false;
    if (Contrast(VgaPaletteRgb(shown), VgaPaletteRgb(bg)) < 3.0) return false;
  }
  return true;
}

}  // namespace e2e
