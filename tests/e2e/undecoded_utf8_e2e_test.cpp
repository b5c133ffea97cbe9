// A UTF-8 locale on a terminal that does not decode UTF-8. After the first frame the program asks
// where one multibyte glyph left the cursor; moved_cursor_relay stands for such a terminal by
// moving the column of the answer on, as a terminal that shows each byte of the glyph as a cell
// of its own would. The program then draws as in the C locale, sends no UTF-8 any more, and names
// the fault on leaving. On a terminal that decodes it nothing changes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "encoding_fixture.h"
#include "tmux_session.h"

namespace e2e {
namespace {

constexpr const char* Request = "\x1b[6n";
constexpr const char* Fault = "the terminal did not decode UTF-8";

std::vector<std::string> Utf8Locale() { return {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}; }

// The cells whose glyph or colours differ, as "column,row".
std::string Differences(const CapturedScreen& expected, const CapturedScreen& shown) {
  std::string wrong;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ScreenCell& want = expected.At(col, row);
      const ScreenCell& got = shown.At(col, row);
      if (got.glyph != want.glyph || got.fg != want.fg || got.bg != want.bg) {
        wrong += std::to_string(col) + "," + std::to_string(row) + " ";
      }
    }
  }
  return wrong;
}

struct ProbeCase {
  const char* name;
  const char* term;
  int shift;           // how many cells further on the terminal says the cursor is
  bool fallsBack;      // the program turns to plain glyphs
  bool likeCLocale;    // and then looks exactly as under LANG=C
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class UndecodedUtf8 : public TmuxTest, public ::testing::WithParamInterface<ProbeCase> {};
class UndecodedUtf8Race : public TmuxTest {};

TEST_P(UndecodedUtf8, TheProgramFindsOutAndDrawsPlainGlyphs) {
  const ProbeCase& c = GetParam();
  const SessionOptions options = SessionOptions().WithTerm(c.term).WithOutputRecorded();
  TmuxSession s(ProgramPath("moved_cursor_relay"),
                options.WithEnvironment(Utf8Locale())
                    .WithArguments({std::to_string(c.shift), ProgramPath("vandlock")}));
  // The C locale's screen, where nothing is asked; and in the good case the UTF-8 one.
  TmuxSession plain(ProgramPath("vandlock"), options.WithEnvironment(CLocale()));
  std::optional<TmuxSession> utf8;
  if (!c.fallsBack) utf8.emplace(ProgramPath("vandlock"), options.WithEnvironment(Utf8Locale()));
  TmuxSession& expected = utf8 ? *utf8 : plain;
  for (TmuxSession* session : {&s, &expected}) {
    ASSERT_TRUE(session->WaitForTextAnywhere("Select an option"));
  }
  // The question leaves the cursor where the program has it.
  ASSERT_TRUE(WaitUntil([&] { return s.Output().find(Request) != std::string::npos; }))
      << "never asked";
  ASSERT_TRUE(plain.WaitForTextAnywhere("Select an option"));
  EXPECT_EQ(s.CursorPosition(), plain.CursorPosition());
  // A key after the answer: once its screen shows, the answer has been read.
  for (TmuxSession* session : {&s, &expected}) session->SendKeys({"a"});
  for (TmuxSession* session : {&s, &expected}) {
    ASSERT_TRUE(session->WaitForTextAnywhere("Name of user to lock out"));
  }
  if (c.likeCLocale || !c.fallsBack) {
    EXPECT_TRUE(s.WaitForScreen(
        [&](const CapturedScreen& screen) { return Differences(expected.Capture(), screen).empty(); },
        "the screen of the reference session"))
        << Differences(expected.Capture(), s.Capture());
  }
  const std::string output = s.Output();
  const std::size_t asked = output.find(Request);
  ASSERT_NE(asked, std::string::npos) << "the terminal was never asked";
  EXPECT_EQ(output.find(Request, asked + 1), std::string::npos) << "asked more than once";
  const std::string afterwards = output.substr(asked);
  if (c.fallsBack) {
    EXPECT_EQ(NonAsciiByteIn(afterwards), "");
  } else {
    EXPECT_NE(Utf8SequenceIn(afterwards, 3), "");  // the add screen's frame, in UTF-8
    EXPECT_EQ(afterwards.find("\x1b[2J"), std::string::npos) << "the screen was cleared and redrawn";
  }
  s.SendText("zed");
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForTextAnywhere("Select an option"));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Capture().Contains(Fault), c.fallsBack) << s.Capture().Text();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, UndecodedUtf8,
    ::testing::Values(ProbeCase{"DecodingTerminal", "xterm-256color", 0, false, false},
                      ProbeCase{"ThreeCellsAGlyph", "xterm-256color", 2, true, true},
                      ProbeCase{"TwoCellsAGlyph", "xterm-256color", 1, true, true},
                      // Its description says curses sends line drawing as UTF-8 in a UTF-8 locale.
                      ProbeCase{"ThreeCellsAGlyphUnicodeLines", "tmux-256color", 2, true, false}),
    [](const ::testing::TestParamInfo<ProbeCase>& param) { return std::string(param.param.name); });

// Keys typed at once, while the answer is on its way or before the question is even asked, arrive
// as typed, in order, around the answer: the name reaches the list whole in every round.
TEST_F(UndecodedUtf8Race, KeysTypedWhileTheAnswerIsOnItsWayArriveAsTyped) {
  constexpr int Rounds = 12;
  for (int shift : {0, 2}) {
    int lost = 0;
    for (int round = 0; round < Rounds; ++round) {
      TmuxSession s(ProgramPath("moved_cursor_relay"),
                    SessionOptions()
                        .WithTerm("xterm-256color")
                        .WithEnvironment(Utf8Locale())
                        .WithArguments({std::to_string(shift), ProgramPath("vandlock")}));
      // The command at once, while the answer may be on its way; the name once its field is up
      // (keys typed ahead of a start come in one read, which the main screen takes for a paste).
      s.SendText("a");
      const bool field = static_cast<bool>(s.WaitForTextAnywhere("Enter the name"));
      s.SendText("zed");
      // Return in a read of its own: with more keys it would end a burst, whose rest is dropped.
      const bool typed = static_cast<bool>(s.WaitForText(6, "zed"));
      s.SendKeys({"Enter"});
      const bool added = typed && static_cast<bool>(s.WaitForTextAnywhere("Select an option"));
      s.SendKeys({"Escape"});
      const bool ended = s.WaitForExit() == std::optional<int>(0);
      if (!field || !added || !ended || ReadFile(s.WorkDir() + "/VANDLOCK.LST") != "ZED\r\n") ++lost;
      EXPECT_EQ(s.Capture().Contains(Fault), shift != 0)
          << "round " << round << "\n" << s.Capture().Text();
    }
    EXPECT_EQ(lost, 0) << "rounds that lost or changed keys, of " << Rounds
                       << ", with the column moved by " << shift;
  }
}

}  // namespace
}  // namespace e2e
