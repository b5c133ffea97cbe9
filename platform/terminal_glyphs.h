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

// For a UTF-8 locale whose terminal turned out not to decode UTF-8: the glyphs of the C locale,
// ASCII and the alternate set, with no UTF-8 among them. alternateSet is empty where curses would
// send the alternate set's glyphs as UTF-8 all the same (LinesSentAsUnicode).
TerminalCharset PlainCharset(std::string_view alternateSet);

// Whether curses, in a UTF-8 locale, sends the alternate set's glyphs as UTF-8 instead of through
// the terminal's own set: as NCURSES_NO_UTF8_ACS says when it is set (a number), else as the
// description's U8 says when it has it (u8 below 0 when not), else for the Linux console.
bool LinesSentAsUnicode(const char* noUtf8Acs, int u8, const char* term);

// Takes the user's locale, whatever its encoding (the terminal is taken to use the same one);
// true when it is UTF-8.
bool ChooseLocale();

// Whether the locale's character set has the character, one column wide.
bool LocaleEncodes(char32_t glyph);

}  // namespace zib::platform
