/*
 * Chooses the character a terminal is sent for each code page 437 glyph. TerminalGlyphFor takes
 * the glyph from GlyphFor and sends it as itself in UTF-8 or when it is ASCII. Otherwise
 * AlternateFor gives the glyph's VT100 alternate-set names, and HasAlternate checks them against
 * the terminal's acsc. The charset's encodes test and AsciiGlyphFor fill in where the alternate
 * set has no form. The other functions supply the inputs: the locale choice, the locale's test and
 * whether curses sends lines as Unicode.
 */
#include "terminal_glyphs.h"

#include <langinfo.h>

#include <array>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "cp437.h"

namespace zib::platform {
namespace {

// A glyph's forms in the VT100 alternate character set: its single-line (or only) form, its
// double-line form (0 when none), and whether it is a frame or shade, which the alternate set
// draws best. The double-line names are those curses gives its ACS_D_ characters.
struct AlternateForms {
  char single = 0;
  // Zero means no double-line form, and fromAlternateSet then skips straight to the single form.
  char doubled = 0;
  bool frame = false;
};

AlternateForms AlternateFor(unsigned char code) {
  switch (code) {
    // Shades and the full block.
    case 176: case 177: case 178: return {'a', 0, true};
    case 219: return {'0', 0, true};
    // Single lines, and the mixed ones, which only single lines can stand for.
    case 179: return {'x', 0, true};
    case 180: case 181: case 182: return {'u', 0, true};
    case 183: case 184: case 191: return {'k', 0, true};
    case 189: case 190: case 217: return {'j', 0, true};
    case 192: case 211: case 212: return {'m', 0, true};
    case 193: case 207: case 208: return {'v', 0, true};
    case 194: case 209: case 210: return {'w', 0, true};
    case 195: case 198: case 199: return {'t', 0, true};
    case 196: return {'q', 0, true};
    case 197: case 215: case 216: return {'n', 0, true};
    case 213: case 214: case 218: return {'l', 0, true};
    // Double lines.
    case 185: return {'u', 'G', true};
    case 186: return {'x', 'Y', true};
    case 187: return {'k', 'B', true};
    case 188: return {'j', 'A', true};
    case 200: return {'m', 'D', true};
    case 201: return {'l', 'C', true};
    case 202: return {'v', 'H', true};
    case 203: return {'w', 'I', true};
    case 204: return {'t', 'F', true};
    case 205: return {'q', 'R', true};
    case 206: return {'n', 'E', true};
    // Other glyphs the alternate set has.
    case 4: return {'`'};
    case 24: case 30: return {'-'};
    case 25: case 31: return {'.'};
    case 16: case 26: return {'+'};
    case 17: case 27: return {','};
    case 156: return {'}'};
    case 227: return {'{'};
    case 241: return {'g'};
    case 242: return {'z'};
    case 243: return {'y'};
    case 248: return {'f'};
    case 249: case 250: return {'~'};
    default: return {};
  }
}

bool HasAlternate(std::string_view alternateSet, char name) {
  // acsc alternates a name with the terminal's byte, so stepping by two reads only names. The i +
  // 1 bound ignores a trailing byte with no partner, so "qxk" finds only 'q'.
  for (std::size_t i = 0; i + 1 < alternateSet.size(); i += 2) {
    if (alternateSet[i] == name) return true;
  }
  return false;
}

}  // namespace

TerminalGlyph TerminalGlyphFor(unsigned char code, const TerminalCharset& charset) {
  const char32_t glyph = GlyphFor(code);
  if (charset.utf8 || glyph < 0x80) return {glyph, false};
  const AlternateForms forms = AlternateFor(code);
  auto fromAlternateSet = [&](TerminalGlyph& chosen) {
    // The double-line name is tried first. Case 185 sends 'G' where acsc lists 'G', and falls back
    // to 'u' where it does not.
    for (char name : {forms.doubled, forms.single}) {
      if (name != 0 && HasAlternate(charset.alternateSet, name)) {
        chosen = {static_cast<char32_t>(name), true};
        return true;
      }
    }
    return false;
  };
  TerminalGlyph chosen;
  // A frame prefers the alternate set over the locale's own character. Any other glyph reaches the
  // alternate set only at 245, after the locale has failed.
  if (forms.frame && fromAlternateSet(chosen)) return chosen;
  if (charset.encodes && charset.encodes(glyph)) return {glyph, false};
  if (!forms.frame && fromAlternateSet(chosen)) return chosen;
  return {static_cast<char32_t>(AsciiGlyphFor(code)), false};
}

TerminalCharset PlainCharset(std::string_view alternateSet) {
  return {false, [](char32_t glyph) { return glyph < 0x80; }, alternateSet};
}

bool LinesSentAsUnicode(const char* noUtf8Acs, int u8, const char* term) {
  // A set variable wins even when it is not a number, since atoi then gives 0 and so false.
  if (noUtf8Acs != nullptr) return std::atoi(noUtf8Acs) != 0;
  if (u8 >= 0) return u8 != 0;
  return term != nullptr && std::strstr(term, "linux") != nullptr;
}

bool ChooseLocale() {
  std::setlocale(LC_ALL, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

bool LocaleEncodes(char32_t glyph) {
  std::array<char, MB_LEN_MAX> bytes{};
  std::mbstate_t state{};
  const auto wide = static_cast<wchar_t>(glyph);
  // wcrtomb fails for a character the locale lacks. The wcwidth check also rejects wide and
  // zero-width characters, which would upset column counts.
  return std::wcrtomb(bytes.data(), wide, &state) != static_cast<std::size_t>(-1) && wcwidth(wide) == 1;
}

}  // namespace zib::platform
