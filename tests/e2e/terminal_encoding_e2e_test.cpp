// The programs in terminals whose encoding is not UTF-8 (a Latin-1 locale, the C locale): no
// UTF-8 ever reaches the terminal; frames and shades come from the terminal's alternate character
// set, single lines standing for double ones; other glyphs from the locale's character set where
// it has them, plain ASCII stand-ins last.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "encoding_fixture.h"
#include "tmux_session.h"

namespace e2e {
namespace {

// What a terminal without UTF-8 shows for a glyph of a UTF-8 screen: a frame as single lines, a
// shade as the alternate set's checker board, the small square as its stand-in.
char32_t ShownWithoutUtf8(char32_t glyph) {
  static const std::u32string_view From = U"═║╔╗╚╝╠╣╦╩╬╒╓╕╖╘╙╛╜╞╟╡╢╤╥╧╨╪╫░▓■";
  static const std::u32string_view To = U"─│┌┐└┘├┤┬┴┼┌┌┐┐└└┘┘├├┤┤┬┬┴┴┼┼▒▒*";
  std::size_t at = From.find(glyph);
  return at == std::u32string_view::npos ? glyph : To[at];
}

// Every cell whose glyph is not the UTF-8 screen's as a terminal without UTF-8 shows it.
std::string GlyphMismatches(const CapturedScreen& utf8, const CapturedScreen& other) {
  std::string wrong;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const char32_t want = ShownWithoutUtf8(utf8.At(col, row).glyph);
      const char32_t got = other.At(col, row).glyph;
      if (got != want) wrong += std::to_string(col) + "," + std::to_string(row) + " ";
    }
  }
  return wrong;
}

struct EncodingCase {
  const char* name;
  const char* program;
  std::vector<std::string> keys;  // typed at vandlock's main screen
  const char* shows;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

struct Locale {
  const char* name;
  std::vector<std::string> (*environment)();
  std::string (*forbidden)(const std::string& output);  // what must not be in the output
};

std::string AnyUtf8SequenceIn(const std::string& output) { return Utf8SequenceIn(output); }

const Locale Locales[] = {{"Latin-1", Latin1Locale, AnyUtf8SequenceIn}, {"C", CLocale, NonAsciiByteIn}};

class WithoutUtf8 : public TmuxTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(WithoutUtf8, SendsNoUtf8AndKeepsTheBoxesWhole) {
  const EncodingCase& c = GetParam();
  for (const Locale& locale : Locales) {
    SCOPED_TRACE(locale.name);
    TmuxSession utf8(ProgramPath(c.program));
    TmuxSession other(ProgramPath(c.program),
                      SessionOptions().WithEnvironment(locale.environment()).WithOutputRecorded());
    for (TmuxSession* s : {&utf8, &other}) {
      for (const std::string& key : c.keys) {
        ASSERT_TRUE(s->WaitForTextAnywhere("Select an option"));
        s->SendKeys({key});
      }
      ASSERT_TRUE(s->WaitForTextAnywhere(c.shows));
    }
    EXPECT_TRUE(other.WaitForScreen(
        [&](const CapturedScreen& screen) { return GlyphMismatches(utf8.Capture(), screen).empty(); },
        "the screen in line drawing"))
        << GlyphMismatches(utf8.Capture(), other.Capture());
    EXPECT_EQ(locale.forbidden(other.Output()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WithoutUtf8,
    ::testing::Values(EncodingCase{"VandlockMain", "vandlock", {}, "Select an option"},
                      EncodingCase{"VandlockAdd", "vandlock", {"a"}, "Name of user to lock out"},
                      EncodingCase{"ZibDemo1", "zibdemo1", {}, "ESC Quit"},
                      EncodingCase{"ZibDemo2", "zibdemo2", {}, "Press Return"}),
    [](const ::testing::TestParamInfo<EncodingCase>& param) { return std::string(param.param.name); });

class Latin1Terminal : public TmuxTest {};

// The probe's chart row of codes 128 to 143 has Latin-1 letters only: they go out as Latin-1
// bytes. Its box-drawing rows go out through the alternate set.
TEST_F(Latin1Terminal, LettersTheLocaleHasGoOutInItsOwnEncoding) {
  TmuxSession s(ProgramPath("console_probe"), SessionOptions().WithEnvironment(Latin1Locale()).WithOutputRecorded());
  ASSERT_TRUE(s.WaitForTextAnywhere("ready"));
  const std::string output = s.Output();
  EXPECT_NE(output.find("\xC7\xFC\xE9\xE2\xE4\xE0\xE5\xE7\xEA\xEB\xE8\xEF\xEE\xEC\xC4\xC5"), std::string::npos);
  EXPECT_EQ(Utf8SequenceIn(output, 3), "");  // every glyph not in Latin-1 has three bytes
  // Codes 192 to 207: └┴┬├─┼╞╟╚╔╩╦╠═╬╧ in single lines.
  EXPECT_EQ(s.Capture().Text(1, 13, 16, 13), "└┴┬├─┼├├└┌┴┬├─┼┴");
}

}  // namespace
}  // namespace e2e
