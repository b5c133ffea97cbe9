// Keys typed into a real terminal reach GetKey as PC keys, whatever terminal description the
// program runs under.
#include <gtest/gtest.h>

#include "probe_session.h"

namespace e2e {
namespace {

struct KeyCase {
  const char* key;   // as tmux send-keys names it
  const char* echo;  // what the probe shows: the character, or 0+scan code
};

const KeyCase NamedKeys[] = {
    {"F1", "0+59"},      {"F2", "0+60"},      {"F3", "0+61"},       {"F4", "0+62"},
    {"F5", "0+63"},      {"F6", "0+64"},      {"F7", "0+65"},       {"F8", "0+66"},
    {"F9", "0+67"},      {"F10", "0+68"},     {"F11", "0+133"},     {"F12", "0+134"},
    {"S-F1", "0+84"},    {"S-F10", "0+93"},   {"C-F1", "0+94"},     {"C-F10", "0+103"},
    {"M-F1", "0+104"},   {"M-F10", "0+113"},  {"Home", "0+71"},     {"End", "0+79"},
    {"PPage", "0+73"},   {"NPage", "0+81"},   {"IC", "0+82"},       {"DC", "0+83"},
    {"Up", "0+72"},      {"Down", "0+80"},    {"Left", "0+75"},     {"Right", "0+77"},
    {"C-Left", "0+115"}, {"C-Right", "0+116"}, {"C-Home", "0+119"}, {"C-End", "0+117"},
    {"C-PPage", "0+132"}, {"C-NPage", "0+118"}, {"BTab", "0+15"},   {"BSpace", "8"},
    {"C-h", "8"},        {"Enter", "13"},     {"Tab", "9"},         {"Escape", "27"},
    {"C-a", "1"},        {"C-z", "26"},       {"M-a", "0+30"},      {"M-q", "0+16"},
    {"M-m", "0+50"},     {"M-1", "0+120"},    {"M-0", "0+129"},     {"a", "97"},
    {"Z", "90"},         {"Space", "32"},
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
  ASSERT_TRUE(probe.Press("Escape", "27"));
  ASSERT_TRUE(probe.Press("y", "121"));  // not Alt-Y
  probe.session.SendBytes("\x1by");       // in one piece it is Alt-Y
  ASSERT_TRUE(probe.Echoes("0+21"));
}

TEST_F(ConsoleKeys, KeysTypedAheadAreAllRead) {
  ProbeSession probe;
  ASSERT_TRUE(probe.Ready());
  probe.session.SendText("abc");
  probe.session.SendKeys({"F1", "Up"});
  EXPECT_TRUE(probe.session.WaitForText(probe::LogRow, "Log: 97 98 99 0+59 0+72 "));
}

}  // namespace
}  // namespace e2e
