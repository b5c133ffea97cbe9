// Which character shows each code page 437 glyph on a given terminal. In a UTF-8 locale every
// glyph is sent as itself. Otherwise no UTF-8 is sent at all:
//   - frames and shades come from the terminal's alternate character set (terminfo acsc), double
//     lines from its double-line characters where it has them and as single lines where not;
//     then from the locale's character set; then ASCII stand-ins;
//   - every other glyph comes from the locale's character set where it has it (Latin-1 has the
//     accented letters, £, ±, °, ...), then from the alternate set (arrows, ±, ≤, π, ...), then
//     an ASCII stand-in.
// Nothing here talks to curses: the screen passes in the terminal's acsc and the locale's test.
#pragma once

#include <functional>
#include <string_view>

namespace zib::platform {

struct TerminalGlyph {
  char32_t ch = U' ';  // the character to send, in the locale's encoding
  bool alternate = false;  // ch is a VT100 name of a glyph of the alternate character set
  friend bool operator==(const TerminalGlyph&, const TerminalGlyph&) = default;
};

struct TerminalCharset {
  bool utf8 = true;
  // Without UTF-8: whether the locale's character set has the character, one column wide.
  std::function<bool(char32_t)> encodes;
  // terminfo acsc: pairs of a VT100 name and the terminal's own byte; empty when it has none.
  std::string_view alternateSet;
};

TerminalGlyph TerminalGlyphFor(unsigned char code, const TerminalCharset& charset);

// Takes the user's locale, whatever its encoding (the terminal is taken to use the same one);
// true when it is UTF-8.
bool ChooseLocale();

// Whether the locale's character set has the character, one column wide.
bool LocaleEncodes(char32_t glyph);

}  // namespace zib::platform
