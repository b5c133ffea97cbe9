// The character each code page 437 glyph is sent as, by locale and terminal.
#include "terminal_glyphs.h"

#include <gtest/gtest.h>

#include <string>

using namespace zib;

namespace zib::platform {
namespace {

// The alternate character sets of two common terminal descriptions, and one with double lines.
constexpr std::string_view TmuxAcsc = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
constexpr std::string_view XtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
constexpr std::string_view DoubleLineAcsc = "qqxxllkkmmjjCCBBDDAARRYY";

bool Latin1(char32_t c) { return c < 0x100 && (c < 0x80 || c >= 0xA0); }
bool Ascii(char32_t c) { return c < 0x80; }

TerminalGlyph Alternate(char name) { return {static_cast<char32_t>(name), true}; }
TerminalGlyph Plain(char32_t c) { return {c, false}; }

struct GlyphCase {
  const char* what;
  unsigned char code;
  TerminalCharset charset;
  TerminalGlyph expected;
};

TEST(TerminalGlyphs, EachGlyphFromTheBestSourceTheTerminalHas) {
  const TerminalCharset utf8{true, nullptr, TmuxAcsc};
  const TerminalCharset latin1Tmux{false, Latin1, TmuxAcsc};
  const TerminalCharset latin1Xterm{false, Latin1, XtermAcsc};
  const TerminalCharset latin1Bare{false, Latin1, ""};
  const TerminalCharset asciiTmux{false, Ascii, TmuxAcsc};
  const TerminalCharset asciiBare{false, Ascii, ""};
  const TerminalCharset asciiDouble{false, Ascii, DoubleLineAcsc};
  const GlyphCase cases[] = {
      {"UTF-8: a double frame as itself", 201, utf8, Plain(U'╔')},
      {"UTF-8: a shade as itself", 177, utf8, Plain(U'▒')},
      {"UTF-8: a small square as itself", 254, utf8, Plain(U'■')},
      {"ASCII as itself", 'A', asciiBare, Plain(U'A')},
      {"code 0 as a blank", 0, asciiBare, Plain(U' ')},
      {"a double corner as a single one", 201, latin1Tmux, Alternate('l')},
      {"a double line as a single one", 205, latin1Tmux, Alternate('q')},
      {"a mixed corner as a single one", 213, asciiTmux, Alternate('l')},
      {"a double tee as a single one", 185, asciiTmux, Alternate('u')},
      {"double lines where the set has them", 201, asciiDouble, Alternate('C')},
      {"a double line where the set has them", 186, asciiDouble, Alternate('Y')},
      {"a double tee the set lacks, as single", 204, asciiDouble, Plain(U'+')},
      {"light shade as the checker board", 176, latin1Tmux, Alternate('a')},
      {"medium shade as the checker board", 177, asciiTmux, Alternate('a')},
      {"full block from the set", 219, latin1Tmux, Alternate('0')},
      {"full block the set lacks", 219, latin1Xterm, Plain(U'#')},
      {"a frame without any set", 201, latin1Bare, Plain(U'+')},
      {"a line without any set", 205, asciiBare, Plain(U'=')},
      {"a shade without any set", 177, asciiBare, Plain(U':')},
      {"a letter the locale has, before the set", 130, latin1Tmux, Plain(U'é')},
      {"pound from the locale before the set", 156, latin1Tmux, Plain(U'£')},
      {"pound from the set without it in the locale", 156, asciiTmux, Alternate('}')},
      {"plus-minus from the locale", 241, latin1Xterm, Plain(U'±')},
      {"no-break space from the locale", 255, latin1Bare, Plain(U'\u00A0')},
      {"up arrow from the set", 24, latin1Tmux, Alternate('-')},
      {"left pointer from the set", 17, asciiTmux, Alternate(',')},
      {"up arrow the set lacks", 24, latin1Xterm, Plain(U'^')},
      {"small square: nowhere but ASCII", 254, latin1Tmux, Plain(U'*')},
      {"a letter without the locale", 130, asciiTmux, Plain(U'?')},
      {"a smiley: nowhere but ASCII", 1, latin1Tmux, Plain(U'?')},
  };
  for (const GlyphCase& c : cases) {
    const TerminalGlyph got = TerminalGlyphFor(c.code, c.charset);
    EXPECT_EQ(got, c.expected) << c.what << ": got U+" << std::hex << static_cast<unsigned>(got.ch)
                               << (got.alternate ? " from the alternate set" : "");
  }
}

// Whatever the terminal lacks, no glyph is ever sent beyond what the locale has.
TEST(TerminalGlyphs, NothingOutsideTheLocaleWithoutUtf8) {
  for (std::string_view acsc : {TmuxAcsc, XtermAcsc, std::string_view()}) {
    for (bool (*encodes)(char32_t) : {Latin1, Ascii}) {
      const TerminalCharset charset{false, encodes, acsc};
      for (int code = 0; code < 256; ++code) {
        const TerminalGlyph glyph = TerminalGlyphFor(static_cast<unsigned char>(code), charset);
        EXPECT_TRUE(glyph.alternate ? acsc.find(static_cast<char>(glyph.ch)) != std::string_view::npos
                                    : encodes(glyph.ch))
            << "code " << code;
      }
    }
  }
}

}  // namespace
}  // namespace zib::platform
