// Code page 437: the glyphs the console shows, and names for the ones the drawings use.
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include <cstdint>
#include <string>

namespace zib {

namespace glyph {
constexpr unsigned char Blank = 32;
constexpr unsigned char LeftPointer = 17;      // ◄
constexpr unsigned char UpArrow = 24;          // ↑
constexpr unsigned char DownArrow = 25;        // ↓
constexpr unsigned char RightArrow = 26;       // →
constexpr unsigned char LeftArrow = 27;        // ←
constexpr unsigned char LightShade = 176;      // ░
constexpr unsigned char MediumShade = 177;     // ▒
constexpr unsigned char SingleVertical = 179;  // │
constexpr unsigned char SingleDownLeft = 184;  // ╕  (double horizontal, single vertical)
constexpr unsigned char DoubleTeeLeft = 185;   // ╣
constexpr unsigned char DoubleVertical = 186;  // ║
constexpr unsigned char DoubleTopRight = 187;  // ╗
constexpr unsigned char DoubleBottomRight = 188;  // ╝
constexpr unsigned char SingleUpLeft = 190;       // ╛
constexpr unsigned char DoubleBottomLeft = 200;   // ╚
constexpr unsigned char DoubleTopLeft = 201;      // ╔
constexpr unsigned char DoubleTeeRight = 204;     // ╠
constexpr unsigned char DoubleHorizontal = 205;   // ═
constexpr unsigned char SingleUpRight = 212;      // ╘
constexpr unsigned char SingleDownRight = 213;    // ╒
constexpr unsigned char CornerUpLeft = 217;       // ┘
constexpr unsigned char SmallSquare = 254;        // ■
}  // namespace glyph

// The Unicode glyph that shows a code (0 as a blank, 1 to 31 and 127 as their PC pictures).
char32_t GlyphFor(unsigned char code);

// A character as UTF-8.
std::string Utf8For(char32_t glyph);

// The glyph that shows a code, as UTF-8.
std::string Utf8ForCode(unsigned char code);

// The nearest plain ASCII character, for terminals that cannot show Unicode.
char AsciiGlyphFor(unsigned char code);

// The code whose glyph this is, or -1 when code page 437 has none (a blank gives 32).
int CodeForGlyph(char32_t glyph);

}  // namespace zib
