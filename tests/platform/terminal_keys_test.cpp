// The terminal's keys without a terminal: a scripted terminal sends bytes at given times on a
// clock of its own, and the keys come out as a program would read them.
#include "terminal_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

using namespace zib;

namespace zib::platform::terminal {
namespace {

constexpr int EscapeDelayMs = 25;

// What the terminal sends, each piece at its time in milliseconds from the start; the clock only
// moves while TerminalKeys waits.
class ScriptedTerminal final : public ByteSource {
 public:
  struct Piece {
    int atMs;
    std::string bytes;  // empty: the terminal hangs up
  };

  explicit ScriptedTerminal(std::vector<Piece> pieces) : pieces_(pieces.begin(), pieces.end()) {}

  Got Wait(int waitMs, std::string& bytes) override {
    if (pieces_.empty()) {
      // Nothing more will come: a wait without end would never return.
      if (waitMs < 0) {
        idle_ = true;
        return Got::Woken;
      }
      now_ += std::chrono::milliseconds(waitMs);
      return Got::Nothing;
    }
    const Clock::time_point due = Start() + std::chrono::milliseconds(pieces_.front().atMs);
    if (waitMs >= 0 && due > now_ + std::chrono::milliseconds(waitMs)) {
      now_ += std::chrono::milliseconds(waitMs);
      return Got::Nothing;
    }
    now_ = std::max(now_, due);
    bytes = pieces_.front().bytes;
    pieces_.pop_front();
    return bytes.empty() ? Got::Gone : Got::Bytes;
  }

  bool BytesWaiting() override {
    return !pieces_.empty() && Start() + std::chrono::milliseconds(pieces_.front().atMs) <= now_;
  }

  Clock::time_point Now() override { return now_; }

  // TerminalKeys has asked to wait for ever with nothing left to come.
  bool Idle() const { return idle_; }

  // Moves the clock on, as the program does other work.
  void Pass(int ms) { now_ += std::chrono::milliseconds(ms); }

 private:
  static Clock::time_point Start() { return Clock::time_point(std::chrono::hours(1)); }

  std::deque<Piece> pieces_;
  Clock::time_point now_ = Start();
  bool idle_ = false;
};

std::string Describe(const Key& k) {
  return k.ch == key::Extended ? "0+" + std::to_string(k.scan) : std::to_string(k.ch);
}

// A key as Describe(Key) writes it; a mouse event as "mouse" and its cell.
std::string Describe(const Input& input) {
  if (!input.IsMouse()) return Describe(input.key);
  return "mouse" + std::to_string(input.mouse.x) + "," + std::to_string(input.mouse.y);
}

// A terminal and its keys, with the bells counted.
struct Keyboard {
  explicit Keyboard(std::vector<ScriptedTerminal::Piece> pieces)
      : terminal(std::move(pieces)), keys(terminal, [this] { ++bells; }) {
    keys.Begin(true, EscapeDelayMs);
  }

  // Reads keys as a program does until none is left to come, or `count` have been read.
  std::string Read(std::size_t count = SIZE_MAX) {
    std::string text;
    for (std::size_t read = 0; read < count && !terminal.Idle() && !keys.HungUp();) {
      if (const std::optional<Input> k = keys.Take()) {
        text += (text.empty() ? "" : " ") + Describe(*k);
        ++read;
      } else {
        keys.Wait(-1);
      }
    }
    return text;
  }

  ScriptedTerminal terminal;
  int bells = 0;
  TerminalKeys keys;
};

struct TimingCase {
  const char* what;
  std::vector<ScriptedTerminal::Piece> pieces;
  std::string keys;
};

TEST(TerminalKeys, HeldBytesSettleAfterTheirHoldTime) {
  const TimingCase cases[] = {
      {"a lone Escape, after the Escape delay", {{0, "\x1b"}}, "27"},
      {"Escape and a letter in one read: Alt", {{0, "\x1bx"}}, "0+45"},
      {"the letter within the Escape delay: Alt", {{0, "\x1b"}, {EscapeDelayMs - 5, "x"}}, "0+45"},
      {"the letter after the Escape delay: two keys", {{0, "\x1b"}, {EscapeDelayMs + 5, "x"}},
       "27 120"},
      {"a sequence in two pieces close together", {{0, "\x1b["}, {5, "A"}}, "0+72"},
      {"a sequence whose end comes too late is dropped", {{0, "\x1b[1;"}, {100, "5A"}}, "53 65"},
      {"a sequence cut off for good is dropped", {{0, "x\x1b[1;"}}, "120"},
      {"a character in two pieces", {{0, "\xc3"}, {5, "\xa9"}}, "130"},
      {"a long string in pieces under a second apart gives nothing",
       {{0, "\x1b]" + std::string(100, 'x')}, {600, std::string(100, 'y')}, {1200, "\a"},
        {1300, "z"}},
       "122"},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard keyboard(c.pieces);
    EXPECT_EQ(keyboard.Read(), c.keys);
    EXPECT_EQ(keyboard.bells, 0);
  }
}

TEST(TerminalKeys, MouseReportsComeOutWholeHoweverTheyArriveAndNeverAsKeys) {
  const std::string notch = "\x1b[<65;5;6M";
  const TimingCase cases[] = {
      {"an SGR report in one read", {{0, "\x1b[<0;5;6M"}}, "mouse5,6"},
      {"an SGR report in pieces", {{0, "\x1b[<0;5"}, {200, ";6"}, {400, "M"}, {410, "x"}},
       "mouse5,6 120"},
      {"an X10 report in pieces", {{0, "\x1b[M"}, {300, " %"}, {600, "&"}}, "mouse5,6"},
      {"six notches in one read", {{0, notch + notch + notch + notch + notch + notch}},
       "mouse5,6 mouse5,6 mouse5,6 mouse5,6 mouse5,6 mouse5,6"},
      {"a report cut off for good gives nothing", {{0, "\x1b[<0;5;6"}}, ""},
      {"what follows a report cut off is read afresh",
       {{0, "\x1b[<0;5"}, {2000, "\x1b[<0;7;8M"}}, "mouse7,8"},
      {"keys around a report", {{0, "a\x1b[<0;5;6Mb"}}, "97 mouse5,6 98"},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard keyboard(c.pieces);
    EXPECT_EQ(keyboard.Read(), c.keys);
    EXPECT_EQ(keyboard.bells, 0);
  }
}

struct PasteCase {
  const char* what;
  bool textEntry;
  std::string bytes;
  std::string keys;
  int bells;
};

TEST(TerminalKeys, PastesReachOnlyAnInputFieldUpToTheirFirstLineEnd) {
  const std::string paste = "\x1b[200~ab\rcd\x1b[201~";
  const PasteCase cases[] = {
      {"outside a field: dropped with one bell", false, paste + "x", "120", 1},
      {"two pastes outside a field: a bell each", false, paste + paste + "x", "120", 2},
      {"in a field: up to the line end, the rest dropped with a bell", true, paste + "x",
       "97 98 120", 1},
      {"in a field, a paste of one line: no bell", true, "\x1b[200~ab\x1b[201~x", "97 98 120", 0},
      {"a control character in a paste is dropped quietly", true,
       "\x1b[200~a\x01" "b\x1b[201~", "97 98", 0},
      {"a second paste in the field gets its own line", true, paste + paste, "97 98 97 98", 2},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard keyboard({{0, c.bytes}});
    keyboard.keys.TextEntry(c.textEntry);
    EXPECT_EQ(keyboard.Read(), c.keys);
    EXPECT_EQ(keyboard.bells, c.bells);
  }
}

struct BurstCase {
  const char* what;
  std::vector<ScriptedTerminal::Piece> pieces;
  std::string afterReturn;  // the keys read once the field has ended
  int bells;
};

// A field ends with its Return: what came in the same read as the Return, and what follows it
// closely, is the rest of a burst (a paste the terminal did not mark) and goes; keys typed in
// reads of their own stay.
TEST(TerminalKeys, TheRestOfABurstAfterAFieldsReturnIsDropped) {
  const BurstCase cases[] = {
      {"typed ahead in a read of its own", {{0, "ab\r"}, {0, "q"}}, "113", 0},
      {"in the same read", {{0, "ab\rq\r"}}, "", 1},
      {"in the same read and in one close after it", {{0, "ab\rq"}, {1, "x"}, {8, "y"}}, "", 1},
      {"a read long after the burst", {{0, "ab\rq"}, {500, "z"}}, "122", 1},
  };
  for (const BurstCase& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard keyboard(c.pieces);
    keyboard.keys.TextEntry(true);
    ASSERT_EQ(keyboard.Read(3), "97 98 13");
    keyboard.keys.TextEntry(false);
    EXPECT_EQ(keyboard.Read(), c.afterReturn);
    EXPECT_EQ(keyboard.bells, c.bells);
  }
}

struct CommandBurstCase {
  const char* what;
  int fieldFrom;  // how many keys are read before an input field starts reading; -1: none does
  std::vector<ScriptedTerminal::Piece> pieces;
  std::string keys;
  int bells;
};

// A screen that reads commands: printable keys that come faster than anyone types (three or more
// in one read, or in reads close together) are a paste the terminal did not mark, dropped whole
// with one bell, together with what follows within the gap; typed keys, even two in one read
// over a slow link, and function keys stay.
TEST(TerminalKeys, ABurstOfPrintableKeysOnACommandScreenIsDropped) {
  const std::string lines = "frank\rgina\rhal\r";
  const CommandBurstCase cases[] = {
      {"typed, one key per read", -1, {{0, "l"}, {80, "x"}, {160, "q"}}, "108 120 113", 0},
      {"typed, two keys in one read", -1, {{0, "lx"}, {150, "ab"}}, "108 120 97 98", 0},
      {"typed ahead: a command, then a name in its field", 1, {{0, "a"}, {60, "bob\r"}},
       "97 98 111 98 13", 0},
      {"lines in one read", -1, {{0, lines}}, "", 1},
      {"lines in one read, then a key typed later", -1, {{0, lines}, {300, "l"}}, "108", 1},
      {"three keys in one read", -1, {{0, "rad"}}, "", 1},
      {"a burst in reads close together", -1, {{0, "fr"}, {2, "ank\r"}, {4, "gina\r"}}, "",
       1},
      {"the rest of a burst within the gap goes too", -1, {{0, lines}, {6, "hal"}, {12, "x"}},
       "", 1},
      {"function keys are no printable keys", -1, {{0, "\x1b[A\x1b[B\x1bOPl"}},
       "0+72 0+80 0+59 108", 0},
      {"Returns are no printable keys", -1, {{0, "\r\r\r"}}, "13 13 13", 0},
      {"in an input field the burst is typed text", 0, {{0, "frank"}}, "102 114 97 110 107",
       0},
  };
  for (const CommandBurstCase& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard keyboard(c.pieces);
    std::string keys;
    if (c.fieldFrom >= 0) {
      keys = keyboard.Read(static_cast<std::size_t>(c.fieldFrom));
      keyboard.keys.TextEntry(true);
    }
    const std::string rest = keyboard.Read();
    EXPECT_EQ(keys + (keys.empty() || rest.empty() ? "" : " ") + rest, c.keys);
    EXPECT_EQ(keyboard.bells, c.bells);
  }
}

TEST(TerminalKeys, KeyReadyReadsWhatHasComeWithoutWaiting) {
  Keyboard keyboard({{0, "a"}, {50, "b"}});
  EXPECT_TRUE(keyboard.keys.KeyReady());
  EXPECT_EQ(keyboard.Read(1), "97");
  EXPECT_FALSE(keyboard.keys.KeyReady());
  keyboard.terminal.Pass(50);
  EXPECT_TRUE(keyboard.keys.KeyReady());
}

TEST(TerminalKeys, AHangupEndsTheKeys) {
  Keyboard keyboard({{0, "a"}, {10, ""}, {20, "b"}});
  EXPECT_EQ(keyboard.Read(), "97");
  EXPECT_TRUE(keyboard.keys.HungUp());
}

struct ReportCase {
  const char* what;
  bool awaited;  // whether a reply on row 5 is awaited from the start
  std::vector<ScriptedTerminal::Piece> pieces;
  std::string keys;
  std::optional<int> column;  // the reply's column, as handed out
};

// The reply to a cursor position request is read and dropped, never a key; only the awaited
// one is handed out, whether it comes whole, in pieces or among keys. Ctrl-F3 looks like a report
// on row 1 and stays Ctrl-F3.
TEST(TerminalKeys, TheAwaitedCursorReportIsTakenAndNeverAKey) {
  const std::string reply = "\x1b[5;12R";
  const std::string ctrlF3 = "\x1b[1;5R";
  const ReportCase cases[] = {
      {"the reply alone", true, {{0, reply}}, "", 12},
      {"keys before and after it in one read", true, {{0, "a" + reply + "b"}}, "97 98", 12},
      {"in two pieces, further apart than a key's", true, {{0, "x\x1b[5;1"}, {300, "2Ry"}}, "120 121", 12},
      {"cut after its introducer", true, {{0, "\x1b["}, {300, "5;12R"}}, "", 12},
      {"Ctrl-F3 while the reply is awaited, then the reply", true, {{0, ctrlF3 + reply}}, "0+96", 12},
      {"Ctrl-F3 with nothing awaited", false, {{0, ctrlF3}}, "0+96", std::nullopt},
      {"a report with nothing awaited is dropped", false, {{0, "a" + reply + "b"}}, "97 98", std::nullopt},
      {"a report on another row is not the reply", true, {{0, "\x1b[7;12Ra"}}, "97", std::nullopt},
      {"a reply after the wait has run out is dropped", true, {{10'000, reply + "z"}}, "122",
       std::nullopt},
      {"only the first reply is taken", true, {{0, "\x1b[5;12R\x1b[5;30R"}}, "", 12},
      {"an Escape typed just before the reply", true, {{0, "\x1b" + reply}}, "27", 12},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard keyboard(c.pieces);
    if (c.awaited) keyboard.keys.AwaitCursorReport(5);
    EXPECT_EQ(keyboard.Read(), c.keys);
    EXPECT_EQ(keyboard.keys.TakeCursorReport(), c.column);
    EXPECT_EQ(keyboard.keys.TakeCursorReport(), std::nullopt);
    EXPECT_EQ(keyboard.bells, 0);
  }
}

// The reply brings no key: a field's Return read together with it is no burst.
TEST(TerminalKeys, AReplyInTheReadOfAFieldsReturnIsNoBurst) {
  Keyboard keyboard({{0, "ab\r\x1b[5;12R"}, {0, "q"}});
  keyboard.keys.AwaitCursorReport(5);
  keyboard.keys.TextEntry(true);
  ASSERT_EQ(keyboard.Read(3), "97 98 13");
  keyboard.keys.TextEntry(false);
  EXPECT_EQ(keyboard.Read(), "113");
  EXPECT_EQ(keyboard.bells, 0);
  EXPECT_EQ(keyboard.keys.TakeCursorReport(), 12);
}

struct DropCase {
  const char* what;
  std::string bytes;
  bool any, ctrlC;
};

TEST(TerminalKeys, DroppingWhatWaitsTellsATypedCtrlC) {
  const DropCase cases[] = {
      {"nothing", "", false, false},
      {"letters", "ab", true, false},
      {"Ctrl-C among letters", "a\x03" "b", true, true},
      {"Ctrl-C in a paste", "\x1b[200~\x03\x1b[201~", true, false},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ScriptedTerminal::Piece> pieces;
    if (!c.bytes.empty()) pieces = {{0, c.bytes}, {0, "z"}};
    Keyboard keyboard(pieces);
    const TerminalKeys::Dropped dropped = keyboard.keys.DropWaiting();
    EXPECT_EQ(dropped.any, c.any);
    EXPECT_EQ(dropped.ctrlC, c.ctrlC);
    EXPECT_EQ(keyboard.Read(), "");
  }
}

}  // namespace
}  // namespace zib::platform::terminal
