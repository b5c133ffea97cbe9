// The character each code page 437 glyph is sent as, by locale and terminal; and the question
// that finds a terminal that does not decode UTF-8: where it goes, and how the answer is judged.
#include "terminal_glyphs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal_utf8_probe.h"

using namespace zib;

namespace zib::platform {
namespace {

// The alternate character sets of two common terminal descriptions, and one with double lines.
constexpr std::string_view TmuxAcsc = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
// Lacks the ++,,--..00 pairs of TmuxAcsc, which the cases below use for the arrows, the pointer
// and the full block.
constexpr std::string_view XtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
// Adds the names C, B, D, A, R and Y, of which the cases use C for the double corner and Y for the
// double vertical line; no double tee is among them.
constexpr std::string_view DoubleLineAcsc = "qqxxllkkmmjjCCBBDDAARRYY";

// Accepts what a Latin-1 locale encodes: code points below 256 other than the C1 controls 0x80 to
// 0x9F.
bool Latin1(char32_t c) { return c < 0x100 && (c < 0x80 || c >= 0xA0); }
bool Ascii(char32_t c) { return c < 0x80; }

// alternate marks ch as the name of a character in the terminal's alternate set rather than a code
// point to send.
TerminalGlyph Alternate(char name) { return {static_cast<char32_t>(name), true}; }
TerminalGlyph Plain(char32_t c) { return {c, false}; }

struct GlyphCase {
  const char* what;
  unsigned char code;
  TerminalCharset charset;
  TerminalGlyph expected;
};

TEST(TerminalGlyphs, EachGlyphFromTheBestSourceTheTerminalHas) {
  // Fields, as used here: whether the terminal decodes UTF-8, what the locale encodes, and the
  // alternate set pairs; with UTF-8 no encoder is given.
  const TerminalCharset utf8{true, nullptr, TmuxAcsc};
  const TerminalCharset latin1Tmux{false, Latin1, TmuxAcsc};
  const TerminalCharset latin1Xterm{false, Latin1, XtermAcsc};
  const TerminalCharset latin1Bare{false, Latin1, ""};
  const TerminalCharset asciiTmux{false, Ascii, TmuxAcsc};
  const TerminalCharset asciiBare{false, Ascii, ""};
  const TerminalCharset asciiDouble{false, Ascii, DoubleLineAcsc};
  // The cases give the order of sources: with UTF-8 the glyph itself; otherwise a character the
  // locale encodes, then the alternate set, where double lines become single when the set has no
  // double ones, then an ASCII look-alike, and ? when none fits.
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
  // An empty acsc is a terminal with no alternate set; 3 sets, 2 encoders and 256 codes make 1536
  // checks.
  for (std::string_view acsc : {TmuxAcsc, XtermAcsc, std::string_view()}) {
    for (bool (*encodes)(char32_t) : {Latin1, Ascii}) {
      const TerminalCharset charset{false, encodes, acsc};
      for (int code = 0; code < 256; ++code) {
        const TerminalGlyph glyph = TerminalGlyphFor(static_cast<unsigned char>(code), charset);
        // A glyph from the alternate set counts as sendable when its name occurs anywhere in acsc;
        // any other must pass the locale's encoder.
        EXPECT_TRUE(glyph.alternate ? acsc.find(static_cast<char>(glyph.ch)) != std::string_view::npos
                                    : encodes(glyph.ch))
            << "code " << code;
      }
    }
  }
}

// A UTF-8 locale whose terminal turned out not to decode UTF-8 draws as the C locale does.
TEST(TerminalGlyphs, TheFallbackDrawsAsTheCLocale) {
  for (std::string_view acsc : {TmuxAcsc, XtermAcsc, std::string_view()}) {
    const TerminalCharset cLocale{false, Ascii, acsc};
    for (int code = 0; code < 256; ++code) {
      const auto c = static_cast<unsigned char>(code);
      // PlainCharset(acsc) must match, for all 256 codes, a charset that encodes only ASCII and
      // keeps the same alternate set.
      EXPECT_EQ(TerminalGlyphFor(c, PlainCharset(acsc)), TerminalGlyphFor(c, cLocale))
          << "code " << code;
    }
  }
}

// An explicit noUtf8Acs decides alone, 1 for true and 0 for false; unset, u8 decides when it is 0
// or 1, and at -1 the terminal type does: linux gives true, xterm-256color and a missing TERM
// false.
TEST(TerminalGlyphs, WhereCursesSendsLinesAsUnicodeInAUtf8Locale) {
  const struct {
    const char* noUtf8Acs;
    int u8;
    const char* term;
    bool unicode;
  } cases[] = {
      {nullptr, -1, "xterm-256color", false},
      {nullptr, 1, "tmux-256color", true},
      {nullptr, -1, "linux", true},
      {nullptr, 0, "linux", false},
      {"1", -1, "xterm-256color", true},
      {"0", 1, "tmux-256color", false},
      {nullptr, -1, nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinesSentAsUnicode(c.noUtf8Acs, c.u8, c.term), c.unicode)
        << (c.noUtf8Acs ? c.noUtf8Acs : "unset") << " " << c.u8 << " " << (c.term ? c.term : "no TERM");
  }
}

TEST(Utf8Probe, OnlyReportsTheKeysReadAreAskedFor) {
  // A report format with %i gives numbering from 1 and one without from 0; an empty format, one
  // with %p parameters or one with a ? marker gives nullopt.
  const struct {
    std::string u6;
    std::optional<int> numbering;
  } cases[] = {
      {"\x1b[%i%d;%dR", 1},
      {"\x1b[%d;%dR", 0},
      {"", std::nullopt},
      {"\x1b[%i%p1%d;%p2%dR", std::nullopt},
      {"\x1b[?%i%d;%dR", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportNumbering(c.u6), c.numbering) << c.u6.substr(1);
}

struct SiteCase {
  const char* what;
  std::vector<std::u32string> rows;  // the frame; missing cells are blanks
  int columns;
  // The number reports give the first row and column, 0 or 1.
  int numbering;
  std::optional<ProbeSite> site;
};

// In an 8-bit terminal whose bytes 128 to 159 are controls, "═" (E2 95 90) moves the cursor one
// cell, as in UTF-8; "é" (C3 A9) and "■" (E2 96 A0) move it two.
TEST(Utf8Probe, TheGlyphMovesAnEightBitTerminalsCursorMoreThanOneCell) {
  // Cases show what is preferred: á over a plain a, else a frame glyph such as é or ■ drawn as
  // itself, else á over the first cell of the first allowed row, as in the fourth case. Row 0 is
  // excluded with numbering 1, rows 0 and 1 with numbering 0. A cell at column c needs c + 3 <
  // columns, so é at column 5 of 8 is passed over for a at column 3.
  const SiteCase cases[] = {
      {"a frame of lines and shades: the stand-in over a plain character, then the frame's own",
       {U"title", U"▒▒▒▒▒▒▒▒", U"▒═══a══▒"}, 8, 1, ProbeSite{2, 4, U'á', U'a'}},
      {"a glyph two of whose bytes print: the frame's own alone", {U"title", U"▒▒▒é▒▒▒▒"}, 8, 1,
       ProbeSite{1, 3, U'é', U'é'}},
      {"a small square prints two bytes too", {U"title", U"══■═════"}, 8, 1, ProbeSite{1, 2, U'■', U'■'}},
      {"never on the row a report would name row 1", {U"é", U"════════"}, 8, 1,
       ProbeSite{1, 0, U'á', U'═'}},
      {"reports numbered from 0: not the first two rows", {U"é", U"é", U"══a═════"}, 8, 0,
       ProbeSite{2, 2, U'á', U'a'}},
      {"room for the cursor to move three cells", {U"title", U"═════é══", U"═══a════"}, 8, 1,
       ProbeSite{2, 3, U'á', U'a'}},
      {"a single row: no room", {U"title"}, 8, 1, std::nullopt},
      {"three columns: no room", {U"abc", U"abc"}, 3, 1, std::nullopt},
  };
  for (const SiteCase& c : cases) {
    SCOPED_TRACE(c.what);
    // at() makes a read of a row beyond the frame fail the test rather than read out of bounds.
    auto shown = [&](int row, int column) -> char32_t {
      const std::u32string& text = c.rows.at(static_cast<std::size_t>(row));
      return static_cast<std::size_t>(column) < text.size() ? text[static_cast<std::size_t>(column)] : U' ';
    };
    const std::optional<ProbeSite> site =
        ChooseProbeSite(shown, static_cast<int>(c.rows.size()), c.columns, c.numbering);
    // Presence is compared first and the fields only when both exist, so neither optional is
    // dereferenced when empty.
    EXPECT_EQ(site.has_value(), c.site.has_value());
    if (!site || !c.site) continue;
    EXPECT_EQ(site->row, c.site->row);
    EXPECT_EQ(site->column, c.site->column);
    EXPECT_EQ(site->probe, c.site->probe);
    EXPECT_EQ(site->shown, c.site->shown);
  }
}

TEST(Utf8Probe, MoreThanOneCellIsATerminalThatDoesNotDecodeUtf8) {
  // Writing the probe at column 10 leaves a one-cell cursor at 11, reported as 12 when numbering
  // from 1 or 11 when from 0; any higher report means the glyph took more cells.
  const ProbeSite site{4, 10, U'á', U'a'};
  const struct {
    int numbering, column;
    bool oneCell;
  } cases[] = {{1, 12, true}, {1, 13, false}, {1, 14, false}, {0, 11, true}, {0, 12, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TookOneCell(site, c.numbering, c.column), c.oneCell)
        << "column " << c.column << " numbered from " << c.numbering;
  }
}

}  // namespace
}  // namespace zib::platform
