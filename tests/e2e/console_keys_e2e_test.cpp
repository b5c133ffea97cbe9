// Keys typed into a real terminal reach GetKey as PC keys, whatever terminal description the
// program runs under.
#include <gtest/gtest.h>

#include "probe_session.h"

namespace e2e {
namespace {

using namespace zib;

struct KeyCase {
  const char* key;   // as tmux send-keys names it
  std::string echo;  // what the probe shows: the character, or 0+scan code
};

std::string Char(unsigned char ch) { return std::to_string(ch); }

const KeyCase NamedKeys[] = {
    {"F1", ScanEcho(scan::F1)},         {"F2", ScanEcho(scan::F2)},
    {"F3", ScanEcho(scan::F3)},         {"F4", ScanEcho(scan::F4)},
    {"F5", ScanEcho(scan::F5)},         {"F6", ScanEcho(scan::F6)},
    {"F7", ScanEcho(scan::F7)},         {"F8", ScanEcho(scan::F8)},
    {"F9", ScanEcho(scan::F9)},         {"F10", ScanEcho(scan::F10)},
    {"F11", ScanEcho(scan::F11)},       {"F12", ScanEcho(scan::F12)},
    {"S-F1", ScanEcho(scan::ShiftF1)},  {"S-F10", ScanEcho(scan::ShiftF10)},
    {"C-F1", ScanEcho(scan::CtrlF1)},   {"C-F10", ScanEcho(scan::CtrlF10)},
    {"M-F1", ScanEcho(scan::AltF1)},    {"M-F10", ScanEcho(scan::AltF10)},
    {"Home", ScanEcho(scan::Home)},     {"End", ScanEcho(scan::End)},
    {"PPage", ScanEcho(scan::PageUp)},  {"NPage", ScanEcho(scan::PageDown)},
    {"IC", ScanEcho(scan::Insert)},     {"DC", ScanEcho(scan::Delete)},
    {"Up", ScanEcho(scan::Up)},         {"Down", ScanEcho(scan::Down)},
    {"Left", ScanEcho(scan::Left)},     {"Right", ScanEcho(scan::Right)},
    {"C-Left", ScanEcho(scan::CtrlLeft)}, {"C-Right", ScanEcho(scan::CtrlRight)},
    {"C-Home", ScanEcho(scan::CtrlHome)}, {"C-End", ScanEcho(scan::CtrlEnd)},
    {"C-PPage", ScanEcho(scan::CtrlPageUp)}, {"C-NPage", ScanEcho(scan::CtrlPageDown)},
    {"BTab", ScanEcho(scan::ShiftTab)}, {"BSpace", Char(key::Backspace)},
    {"C-h", Char(key::Backspace)},      {"Enter", Char(key::Return)},
    {"Tab", Char(key::Tab)},            {"Escape", Char(key::Escape)},
    {"C-a", Char(1)},                   {"C-z", Char(26)},
    {"M-a", ScanEcho(scan::AltA)},      {"M-q", ScanEcho(scan::AltQ)},
    {"M-m", ScanEcho(scan::AltM)},      {"M-1", ScanEcho(scan::Alt1)},
    {"M-0", ScanEcho(scan::Alt0)},      {"M-Up", ScanEcho(scan::AltUp)},
    {"C-Up", ScanEcho(scan::CtrlUp)},   {"M-Home", ScanEcho(scan::AltHome)},
    {"a", Char('a')},                   {"Z", Char('Z')},
    {"Space", Char(' ')},
};

std::string TerminalName(const ::testing::TestParamInfo<const char*>& param) {
  std::string name = param.param;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

class KeyTable : public TmuxTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KeyTable, NamedKeysArriveAsPcKeys) {
  ProbeSession probe(SessionOptions().WithTerm(GetParam()));
  ASSERT_TRUE(probe.Ready());
  for (const KeyCase& c : NamedKeys) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(probe.Press(c.key, c.echo));
  }
}

TEST_P(KeyTable, UnicodeTextArrivesAsCodePage437) {
  ProbeSession probe(SessionOptions().WithTerm(GetParam()));
  ASSERT_TRUE(probe.Ready());
  probe.session.SendText("\u00E9");  // é
  ASSERT_TRUE(probe.Echoes("130"));
  probe.session.SendText("\u2591");  // ░
  ASSERT_TRUE(probe.Echoes("176"));
  probe.session.SendText("\u20AC");  // €, which the code page lacks, is dropped
  probe.session.SendText("z");
  ASSERT_TRUE(probe.Echoes("122"));
}

TEST_P(KeyTable, UnknownSequencesAreDroppedWhole) {
  ProbeSession probe(SessionOptions().WithTerm(GetParam()));
  ASSERT_TRUE(probe.Ready());
  for (const char* sequence : {"\x1b[99~", "\x1b[1;5Y", "\x1b[?25h", "\x1bOz", "\x1b[201~"}) {
    SCOPED_TRACE(sequence + 1);
    probe.session.SendBytes(sequence);
    probe.session.SendText("z");
    ASSERT_TRUE(probe.Echoes("122"));
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyTable,
                         ::testing::Values("tmux-256color", "xterm-256color", "screen-256color", "linux"),
                         TerminalName);

class ConsoleKeys : public TmuxTest {};

TEST_F(ConsoleKeys, EscapeThenALaterKeyAreTwoKeys) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  ASSERT_TRUE(probe.Press("Escape", Char(key::Escape)));
  ASSERT_TRUE(probe.Press("y", Char('y')));  // not Alt-Y
  probe.session.SendBytes("\x1by");           // in one piece it is Alt-Y
  ASSERT_TRUE(probe.Echoes(ScanEcho(scan::AltY)));
}

TEST_F(ConsoleKeys, KeysTypedAheadAreAllRead) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  probe.session.SendText("abc");
  probe.session.SendKeys({"F1", "Up"});
  EXPECT_TRUE(probe.session.WaitForText(
      probe::LogRow, "Log: 97 98 99 " + ScanEcho(scan::F1) + " " + ScanEcho(scan::Up) + " "));
}

// What xterm, rxvt-unicode, st and tmux itself send for a few keys with Shift, Ctrl and Alt, as
// measured in each with its default settings, and what the program reads from it. Alt reaches a
// program in three forms: as modifier parameters of a sequence (xterm, st, tmux: Alt-Up is CSI
// 1;3A), as Escape before the key (rxvt-unicode; st and tmux with a letter or digit), or as the
// character with its top bit set (xterm with a letter or digit, in UTF-8 its Latin-1 character).
struct SentKey {
  const char* terminal;
  const char* key;
  std::string bytes;
  std::string echo;  // empty: dropped whole
};

const SentKey SentKeys[] = {
    {"xterm", "Alt-Up", "\x1b[1;3A", ScanEcho(scan::AltUp)},
    {"xterm", "Alt-A", "\xc3\xa1", Char(160)},  // á
    {"xterm", "Alt-1", "\xc2\xb1", Char(241)},  // ±
    {"xterm", "Shift-F2", "\x1b[1;2Q", ScanEcho(scan::ShiftF2)},
    {"xterm", "Ctrl-F5", "\x1b[15;5~", ScanEcho(scan::CtrlF5)},
    {"xterm", "F5", "\x1b[15~", ScanEcho(scan::F5)},
    {"xterm with metaSendsEscape", "Alt-A", "\x1b" "a", ScanEcho(scan::AltA)},
    {"xterm with metaSendsEscape", "Alt-1", "\x1b" "1", ScanEcho(scan::Alt1)},
    {"rxvt-unicode", "Alt-Up", "\x1b\x1b[A", ""},
    {"rxvt-unicode", "Alt-A", "\x1b" "a", ScanEcho(scan::AltA)},
    {"rxvt-unicode", "Alt-1", "\x1b" "1", ScanEcho(scan::Alt1)},
    {"rxvt-unicode", "Shift-F2", "\x1b[24~", ScanEcho(scan::F12)},  // its F12 too
    {"rxvt-unicode", "Ctrl-F5", "\x1b[15^", ScanEcho(scan::CtrlF5)},
    {"rxvt-unicode", "F5", "\x1b[15~", ScanEcho(scan::F5)},
    {"st", "Alt-Up", "\x1b[1;3A", ScanEcho(scan::AltUp)},
    {"st", "Alt-A", "\x1b" "a", ScanEcho(scan::AltA)},
    {"st", "Alt-1", "\x1b" "1", ScanEcho(scan::Alt1)},
    {"st", "Shift-F2", "\x1b[1;2Q", ScanEcho(scan::ShiftF2)},
    {"st", "Ctrl-F5", "\x1b[15;5~", ScanEcho(scan::CtrlF5)},
    {"st", "F5", "\x1b[15~", ScanEcho(scan::F5)},
    {"tmux", "Alt-Up", "\x1b[1;3A", ScanEcho(scan::AltUp)},
    {"tmux", "Alt-A", "\x1b" "a", ScanEcho(scan::AltA)},
    {"tmux", "Alt-1", "\x1b" "1", ScanEcho(scan::Alt1)},
    {"tmux", "Shift-F2", "\x1b[1;2Q", ScanEcho(scan::ShiftF2)},
    {"tmux", "Ctrl-F5", "\x1b[15;5~", ScanEcho(scan::CtrlF5)},
    {"tmux", "F5", "\x1b[15~", ScanEcho(scan::F5)},
};

TEST_F(ConsoleKeys, ModifiedKeysAsEachTerminalSendsThem) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  for (const SentKey& sent : SentKeys) {
    SCOPED_TRACE(std::string(sent.terminal) + " " + sent.key);
    probe.session.SendBytes(sent.bytes);
    if (!sent.echo.empty()) {
      ASSERT_TRUE(probe.Echoes(sent.echo));
    }
    probe.session.SendText("z");  // after a key dropped whole, the next key read
    ASSERT_TRUE(probe.Echoes(Char('z')));
  }
}

}  // namespace
}  // namespace e2e
