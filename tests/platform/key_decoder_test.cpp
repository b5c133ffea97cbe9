/*
 * Checks the layer that turns terminal input into PC-style keys, where an extended key is
 * key::Extended plus a scan code. KeysForCursesName maps curses and terminal-description key names
 * to key lists. KeyDecoder resolves numeric curses codes through a name callback. KeysForCharacter
 * maps Unicode to code page 437. InputDecoder turns raw bytes into InputItems (keys, mouse events
 * and pasted characters), holding unfinished sequences across Feed calls until more bytes arrive
 * or Settle ends them. Describe helpers print lists so failures read as names, and the last tests
 * hold the ScanName table to exactly the codes these decoders can produce.
 */
#include "input_decoder.h"
#include "key_names.h"

#include <gtest/gtest.h>

#include <curses.h>

#include <algorithm>
#include <set>

#include "cp437.h"

using namespace zib;

namespace zib::platform {
namespace {

Key Ext(unsigned char scanCode) { return Key{key::Extended, scanCode}; }
Key Chr(unsigned char ch) { return Key{ch, 0}; }

// An extended key by its scan code's name ("AltUp"), a character by its code ("97").
std::string DescribeKey(const Key& k) {
  // Plain characters print as their decimal code, so 'a' reads 97.
  if (k.ch != key::Extended) return std::to_string(k.ch);
  const char* name = ScanName(k.scan);
  // An extended key with no name falls back to "0+" and its number, so unnamed codes still show in
  // failures.
  return name != nullptr ? name : "0+" + std::to_string(k.scan);
}

std::string Describe(const KeyList& keys) {
  std::string text;
  for (const Key& k : keys) {
    if (!text.empty()) text += ' ';
    text += DescribeKey(k);
  }
  // The brackets make an empty list read "[]" rather than an empty string.
  return "[" + text + "]";
}

struct NameCase {
  const char* name;
  KeyList keys;
};

// Curses numbers F13 to F24 as Shift, F25 to F36 as Ctrl, F37 to F48 as Ctrl-Shift (given as
// Ctrl), F49 to F60 as Alt, and F61 on as Alt-Shift (given as Alt). For example, F(22) is 12 plus
// 10, so it gives ShiftF10.
TEST(KeysForCursesName, FunctionKeysByModifierGroup) {
  const NameCase cases[] = {
      {"KEY_F(1)", {Ext(scan::F1)}},      {"KEY_F(10)", {Ext(scan::F10)}},
      {"KEY_F(11)", {Ext(scan::F11)}},    {"KEY_F(12)", {Ext(scan::F12)}},
      {"KEY_F(13)", {Ext(scan::ShiftF1)}},  {"KEY_F(22)", {Ext(scan::ShiftF10)}},
      {"KEY_F(23)", {Ext(scan::ShiftF11)}}, {"KEY_F(24)", {Ext(scan::ShiftF12)}},
      {"KEY_F(25)", {Ext(scan::CtrlF1)}},   {"KEY_F(34)", {Ext(scan::CtrlF10)}},
      {"KEY_F(35)", {Ext(scan::CtrlF11)}},  {"KEY_F(36)", {Ext(scan::CtrlF12)}},
      {"KEY_F(37)", {Ext(scan::CtrlF1)}},   {"KEY_F(48)", {Ext(scan::CtrlF12)}},  // Ctrl-Shift
      {"KEY_F(49)", {Ext(scan::AltF1)}},    {"KEY_F(58)", {Ext(scan::AltF10)}},
      {"KEY_F(59)", {Ext(scan::AltF11)}},   {"KEY_F(60)", {Ext(scan::AltF12)}},
      {"KEY_F(61)", {Ext(scan::AltF1)}},                                          // Alt-Shift
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(KeysForCursesName(c.name)), Describe(c.keys));
  }
}

// The keypad corner names A1, A3, C1 and C3 and the centre B2 map to the cursor keys they sit on.
// Shifted names lose the Shift, since these keys have no Shift scan code.
TEST(KeysForCursesName, StandardKeysAndTheirShiftedAndKeypadForms) {
  const NameCase cases[] = {
      {"KEY_HOME", {Ext(scan::Home)}},      {"KEY_A1", {Ext(scan::Home)}},
      {"KEY_SHOME", {Ext(scan::Home)}},     {"KEY_UP", {Ext(scan::Up)}},
      {"KEY_SR", {Ext(scan::Up)}},          {"KEY_PPAGE", {Ext(scan::PageUp)}},
      {"KEY_A3", {Ext(scan::PageUp)}},      {"KEY_SPREVIOUS", {Ext(scan::PageUp)}},
      {"KEY_LEFT", {Ext(scan::Left)}},      {"KEY_SLEFT", {Ext(scan::Left)}},
      {"KEY_B2", {Ext(scan::Centre)}},      {"KEY_RIGHT", {Ext(scan::Right)}},
      {"KEY_SRIGHT", {Ext(scan::Right)}},   {"KEY_END", {Ext(scan::End)}},
      {"KEY_C1", {Ext(scan::End)}},         {"KEY_SEND", {Ext(scan::End)}},
      {"KEY_DOWN", {Ext(scan::Down)}},      {"KEY_SF", {Ext(scan::Down)}},
      {"KEY_NPAGE", {Ext(scan::PageDown)}}, {"KEY_C3", {Ext(scan::PageDown)}},
      {"KEY_SNEXT", {Ext(scan::PageDown)}}, {"KEY_IC", {Ext(scan::Insert)}},
      {"KEY_SIC", {Ext(scan::Insert)}},     {"KEY_DC", {Ext(scan::Delete)}},
      {"KEY_SDC", {Ext(scan::Delete)}},     {"KEY_BTAB", {Ext(scan::ShiftTab)}},
      {"KEY_BACKSPACE", {Chr(key::Backspace)}}, {"KEY_ENTER", {Chr(key::Return)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(KeysForCursesName(c.name)), Describe(c.keys));
  }
}

// The trailing digit is the terminal's modifier number: 3 gives Alt and 5 gives Ctrl, 6 and 7 act
// like 5, 4 acts like 3, and a name with no digit gives the plain key.
TEST(KeysForCursesName, ExtendedNamesCarryTheModifierNumber) {
  const NameCase cases[] = {
      {"kLFT5", {Ext(scan::CtrlLeft)}},   {"kRIT5", {Ext(scan::CtrlRight)}},
      {"kEND5", {Ext(scan::CtrlEnd)}},    {"kNXT5", {Ext(scan::CtrlPageDown)}},
      {"kHOM5", {Ext(scan::CtrlHome)}},   {"kPRV5", {Ext(scan::CtrlPageUp)}},
      {"kUP5", {Ext(scan::CtrlUp)}},      {"kDN5", {Ext(scan::CtrlDown)}},
      {"kIC5", {Ext(scan::CtrlInsert)}},  {"kDC5", {Ext(scan::CtrlDelete)}},
      {"kHOM3", {Ext(scan::AltHome)}},    {"kUP3", {Ext(scan::AltUp)}},
      {"kPRV3", {Ext(scan::AltPageUp)}},  {"kLFT3", {Ext(scan::AltLeft)}},
      {"kRIT3", {Ext(scan::AltRight)}},   {"kEND3", {Ext(scan::AltEnd)}},
      {"kDN3", {Ext(scan::AltDown)}},     {"kNXT3", {Ext(scan::AltPageDown)}},
      {"kIC3", {Ext(scan::AltInsert)}},   {"kDC3", {Ext(scan::AltDelete)}},
      {"kLFT6", {Ext(scan::CtrlLeft)}},   {"kLFT7", {Ext(scan::CtrlLeft)}},  // as the ...5 name
      {"kLFT4", {Ext(scan::AltLeft)}},                                       // as the ...3 name
      {"kUP", {Ext(scan::Up)}},           {"kDN", {Ext(scan::Down)}},        // Shift: plain
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(KeysForCursesName(c.name)), Describe(c.keys));
  }
}

TEST(KeysForCursesName, OtherNamesTerminalDescriptionsGiveKeys) {
  const NameCase cases[] = {
      {"kcbt2", {Ext(scan::ShiftTab)}},  // a second back-tab sequence (Linux console)
      {"ka2", {Ext(scan::Up)}},          {"kb1", {Ext(scan::Left)}},
      {"kb3", {Ext(scan::Right)}},       {"kc2", {Ext(scan::Down)}},
      {"kp5", {Ext(scan::Centre)}},      {"kpADD", {Chr('+')}},
      {"kpSUB", {Chr('-')}},             {"kpMUL", {Chr('*')}},
      {"kpDIV", {Chr('/')}},             {"kpDOT", {Chr('.')}},
      {"kpCMA", {Chr(',')}},             {"kpZRO", {Chr('0')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(KeysForCursesName(c.name)), Describe(c.keys));
  }
}

// Names with no PC key, F numbers outside the range, a malformed F form, modifier 9, two digits or
// an unknown stem all give an empty list.
TEST(KeysForCursesName, KeysWithoutAPcCounterpartGiveNothing) {
  for (const char* name : {"", "KEY_MOUSE", "KEY_RESIZE", "KEY_F(0)", "KEY_F(73)", "KEY_F(1",
                           "KEY_F(x)", "kLFT9", "kLFT55", "kFOO5", "UNKNOWN KEY"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Describe(KeysForCursesName(name)), "[]");
  }
}

TEST(KeyDecoder, ResolvesExtendedCodesByNameWhateverTheirNumber) {
  // The same key has different numbers in different terminal descriptions.
  KeyDecoder decoder([](int code) -> const char* {
    switch (code) {
      case 265: return "KEY_F(1)";
      case 550: return "kLFT5";
      case 553: return "kLFT5";
      default: return nullptr;
    }
  });
  EXPECT_EQ(Describe(decoder.Decode(265)), Describe({Ext(scan::F1)}));
  EXPECT_EQ(Describe(decoder.Decode(550)), Describe({Ext(scan::CtrlLeft)}));
  EXPECT_EQ(Describe(decoder.Decode(553)), Describe({Ext(scan::CtrlLeft)}));
  EXPECT_EQ(Describe(decoder.Decode(700)), "[]");
}

// ASCII keeps its code, while 127 and Ctrl-H both become Backspace and 0 becomes the extended Nul.
// Other Unicode becomes its code page 437 position, for example U+00E9 gives 130. Characters
// outside the page, and C1 controls, give nothing.
TEST(KeysForCharacter, ControlsKeepTheirCodesAndUnicodeBecomesCodePage437) {
  const struct {
    const char* name;
    char32_t ch;
    KeyList keys;
  } cases[] = {
      {"a", U'a', {Chr('a')}},
      {"Z", U'Z', {Chr('Z')}},
      {"space", U' ', {Chr(' ')}},
      {"tilde", U'~', {Chr('~')}},
      {"Return", U'\r', {Chr(key::Return)}},
      {"Ctrl-J", U'\n', {Chr(key::LineFeed)}},
      {"Tab", U'\t', {Chr(key::Tab)}},
      {"Escape", U'\x1b', {Chr(key::Escape)}},
      {"Ctrl-A", 1, {Chr(1)}},
      {"Ctrl-C", 3, {Chr(key::CtrlC)}},
      {"Ctrl-Z", 26, {Chr(26)}},
      {"Ctrl-H", 8, {Chr(key::Backspace)}},
      {"Delete char (Backspace)", 127, {Chr(key::Backspace)}},
      {"Ctrl-Space", 0, {Ext(scan::Nul)}},
      {"e acute", U'\u00E9', {Chr(130)}},
      {"light shade", U'\u2591', {Chr(glyph::LightShade)}},
      {"no-break space", U'\u00A0', {Chr(255)}},
      {"pound sign", U'\u00A3', {Chr(156)}},
      {"euro sign (not in the code page)", U'\u20AC', {}},
      {"CJK (not in the code page)", U'\u4E2D', {}},
      {"C1 control", 0x85, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(KeysForCharacter(c.ch)), Describe(c.keys));
  }
}

// A sequence as the terminal sends it after its Escape, and the keys it gives.
struct SequenceCase {
  const char* name;
  std::string rest;
  KeyList keys;
};

// Declared ahead because its definition needs DecodeWhole, which comes later in the same unnamed
// namespace.
std::string DescribeDecoded(const std::string& bytes);

void ExpectSequence(const SequenceCase& c) {
  SCOPED_TRACE(c.name);
  // The cases hold only what follows the Escape, which is added here.
  EXPECT_EQ(DescribeDecoded("\x1b" + c.rest), Describe(c.keys));
}

// In CSI sequences the first number is the key and the second is the modifier. For example,
// "[1;5D" is key 1 with modifier 5 (Ctrl) and final D (Left), giving CtrlLeft. Shift adds nothing,
// and Ctrl with Alt (7) keeps only Ctrl. The modifyOtherKeys form 27;5;97 carries character 97
// with Ctrl and gives code 1.
TEST(InputDecoder, DecodesTheSequencesTerminalsSend) {
  const SequenceCase cases[] = {
      {"Ctrl-Left", "[1;5D", {Ext(scan::CtrlLeft)}},
      {"Ctrl-Right", "[1;5C", {Ext(scan::CtrlRight)}},
      {"Ctrl-Home", "[1;5H", {Ext(scan::CtrlHome)}},
      {"Ctrl-End", "[1;5F", {Ext(scan::CtrlEnd)}},
      {"Ctrl-PageUp", "[5;5~", {Ext(scan::CtrlPageUp)}},
      {"Ctrl-PageDown", "[6;5~", {Ext(scan::CtrlPageDown)}},
      {"Shift-Up", "[1;2A", {Ext(scan::Up)}},
      {"Alt-Home", "[1;3H", {Ext(scan::AltHome)}},
      {"Ctrl-Alt-Left", "[1;7D", {Ext(scan::CtrlLeft)}},
      {"Shift-F1", "[1;2P", {Ext(scan::ShiftF1)}},
      {"Ctrl-F1", "[1;5P", {Ext(scan::CtrlF1)}},
      {"Alt-F1", "[1;3P", {Ext(scan::AltF1)}},
      {"Shift-F10", "[21;2~", {Ext(scan::ShiftF10)}},
      {"Ctrl-F10", "[21;5~", {Ext(scan::CtrlF10)}},
      {"Alt-F12", "[24;3~", {Ext(scan::AltF12)}},
      {"F5", "[15~", {Ext(scan::F5)}},
      {"F12", "[24~", {Ext(scan::F12)}},
      {"Home (vt220)", "[1~", {Ext(scan::Home)}},
      {"End (vt220)", "[4~", {Ext(scan::End)}},
      {"Home (rxvt)", "[7~", {Ext(scan::Home)}},
      {"Home (CSI)", "[H", {Ext(scan::Home)}},
      {"End (SS3)", "OF", {Ext(scan::End)}},
      {"Up (SS3)", "OA", {Ext(scan::Up)}},
      {"Ctrl-Up (SS3 with modifier)", "O5A", {Ext(scan::CtrlUp)}},
      {"F1 (SS3)", "OP", {Ext(scan::F1)}},
      {"F1 (rxvt)", "[11~", {Ext(scan::F1)}},
      {"F1 (Linux console)", "[[A", {Ext(scan::F1)}},
      {"F5 (Linux console)", "[[E", {Ext(scan::F5)}},
      {"Insert", "[2~", {Ext(scan::Insert)}},
      {"Ctrl-Delete", "[3;5~", {Ext(scan::CtrlDelete)}},
      {"Back tab", "[Z", {Ext(scan::ShiftTab)}},
      {"keypad Enter", "OM", {Chr(key::Return)}},
      {"keypad 1", "Oq", {Chr('1')}},
      {"keypad star", "Oj", {Chr('*')}},
      {"keypad 5 (cursor mode)", "[E", {Ext(scan::Centre)}},
      {"modifyOtherKeys Ctrl-A", "[27;5;97~", {Chr(1)}},
      {"modifyOtherKeys Alt-A", "[27;3;97~", {Ext(scan::AltA)}},
      {"CSI u Shift-Tab", "[9;2u", {Ext(scan::ShiftTab)}},
      {"CSI u Ctrl-Return", "[13;5u", {Chr(key::Return)}},
      {"CSI u Ctrl-Space", "[32;5u", {Ext(scan::Nul)}},
      {"sequence, then a letter", "[Ax", {Ext(scan::Up), Chr('x')}},
  };
  for (const auto& c : cases) ExpectSequence(c);
}

// Each case must give an empty list, so no byte of a rejected sequence leaks through as a key.
TEST(InputDecoder, DropsUnknownAndBrokenSequencesWhole) {
  const SequenceCase cases[] = {
      {"unknown tilde number", "[99~", {}},
      {"unknown final byte", "[1;5Y", {}},
      {"bracketed paste start", "[200~", {}},
      {"private marker", "[?25h", {}},
      {"device attributes", "[>1;2c", {}},
      {"intermediate byte", "[1 q", {}},
      {"unknown SS3", "Oz", {}},
      {"cut off after parameters", "[1;5", {}},
      {"cut off Linux console key", "[[", {}},
      {"too many parameters", "[1;5;7A", {}},
      {"sub-parameters", "[97:65;2u", {}},
      {"long, with a final byte", "[" + std::string(100, ';') + "A", {}},
  };
  for (const auto& c : cases) ExpectSequence(c);
}

}  // namespace
}  // namespace zib::platform

namespace zib::platform {
namespace {

// "down1@82,5+C": a button pressed (down) or let go (up) with its number, or the wheel turned
// (wheelup, wheeldown), at a cell, with Shift, Alt and Ctrl as S, A and C.
std::string DescribeMouse(const MouseEvent& m) {
  // The action picks the prefix, and None returns at once without a position.
  std::string text;
  switch (m.action) {
    case MouseEvent::Action::None: return "none";
    case MouseEvent::Action::Press: text = "down" + std::to_string(m.button); break;
    case MouseEvent::Action::Release: text = "up" + std::to_string(m.button); break;
    case MouseEvent::Action::WheelUp: text = "wheelup"; break;
    case MouseEvent::Action::WheelDown: text = "wheeldown"; break;
  }
  text += "@" + std::to_string(m.x) + "," + std::to_string(m.y);
  // The "+" appears only when some modifier is set, followed by the letters in S, A, C order.
  if (m.modifiers != 0) text += "+";
  if ((m.modifiers & MouseEvent::Shift) != 0) text += "S";
  if ((m.modifiers & MouseEvent::Alt) != 0) text += "A";
  if ((m.modifiers & MouseEvent::Ctrl) != 0) text += "C";
  return text;
}

// "65 Up p1:97": typed keys, and pasted characters with the number of their paste.
std::string Describe(const InputList& items) {
  std::string text;
  for (const InputItem& item : items) {
    if (!text.empty()) text += ' ';
    // A nonzero paste field is the paste's running number, printed before the item.
    if (item.paste != 0) text += "p" + std::to_string(item.paste) + ":";
    // An item is a mouse event exactly when its mouse action is not None; otherwise its key is
    // shown.
    text += item.mouse.action == MouseEvent::Action::None ? DescribeKey(item.key)
                                                          : DescribeMouse(item.mouse);
  }
  return text;
}

// Wraps bare keys as unpasted items so that expected lists print in the same form as decoder
// output. A braced key list matches this overload exactly, so calls after it with braces produce
// unbracketed text.
std::string Describe(std::initializer_list<Key> keys) {
  InputList items;
  for (const Key& k : keys) items.push_back({k, 0});
  return Describe(items);
}

// Everything at once, then a pause.
std::string DecodeWhole(const std::string& bytes) {
  InputDecoder decoder;
  InputList out;
  // Settle stands for the pause after input, deciding whatever the decoder still holds, such as a
  // lone Escape.
  decoder.Feed(bytes, out);
  decoder.Settle(out);
  // After Settle nothing may stay held.
  EXPECT_EQ(decoder.HeldBytes(), 0u);
  return Describe(out);
}

// One byte a read, with no pause between them: how a slow line delivers the same bytes.
std::string DecodeByteByByte(const std::string& bytes) {
  InputDecoder decoder;
  InputList out;
  // The decoder must keep partial sequences between Feed calls to give the same result as a whole
  // read.
  for (char b : bytes) decoder.Feed(std::string_view(&b, 1), out);
  decoder.Settle(out);
  return Describe(out);
}

struct BytesCase {
  const char* name;
  std::string bytes;
  std::string keys;  // as Describe writes them
};

void ExpectDecodes(const BytesCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(DecodeWhole(c.bytes), c.keys);
  // Both deliveries must agree, so no case may depend on how bytes are split across reads.
  EXPECT_EQ(DecodeByteByByte(c.bytes), c.keys) << "read a byte at a time";
}

// UTF-8 becomes code page 437 (é gives 130, and a character outside the page is dropped), and a
// lone Escape becomes 27 once settled. An Escape followed by a letter, a digit or "=" gives the
// Alt key.
TEST(InputDecoder, KeysAndCharacters) {
  const BytesCase cases[] = {
      {"letters", "aZ ~", "97 90 32 126"},
      {"Return, Tab, Ctrl-C, Ctrl-Z", "\r\t\x03\x1a", "13 9 3 26"},
      {"Backspace as DEL and as Ctrl-H", "\x7f\x08", "8 8"},
      {"Escape alone", "\x1b", "27"},
      {"e acute in UTF-8", "\xc3\xa9", "130"},
      {"light shade", "\xe2\x96\x91", "176"},
      {"euro sign, not in the code page", "\xe2\x82\xac" "z", "122"},
      {"Up (SS3)", "\x1bOA", "Up"},
      {"Up (CSI)", "\x1b[A", "Up"},
      {"Ctrl-Left", "\x1b[1;5D", "CtrlLeft"},
      {"F1, F5, F12", "\x1bOP\x1b[15~\x1b[24~", "F1 F5 F12"},
      {"Home, End (vt220: Find, Select)", "\x1b[1~\x1b[4~", "Home End"},
      {"Home, End (CSI, SS3)", "\x1b[H\x1bOF", "Home End"},
      {"keypad 5, the begin key (CSI, SS3)", "\x1b[E\x1bOE", "Centre Centre"},
      {"keypad 5 (Linux console)", "\x1b[G", "Centre"},
      {"F1 (Linux console)", "\x1b[[A", "F1"},
      {"rxvt Shift-Up, Ctrl-Left", "\x1b[a\x1bOd", "Up CtrlLeft"},
      {"rxvt Shift-Insert, Ctrl-Home", "\x1b[2$\x1b[7^", "Insert CtrlHome"},
      {"keypad Enter and 1 (application mode)", "\x1bOM\x1bOq", "13 49"},
      {"back tab", "\x1b[Z", "ShiftTab"},
      {"modifyOtherKeys Ctrl-A, CSI u Shift-Tab", "\x1b[27;5;97~\x1b[9;2u", "1 ShiftTab"},
      {"Alt-Q, Alt-M, Alt-1, Alt-equals", "\x1bq\x1bM\x1b" "1\x1b=", "AltQ AltM Alt1 AltEquals"},
      {"Alt-P, Alt-O, Alt-X on their own", "\x1bp", "AltP"},
      {"Alt-A, then more typed", "\x1b" "ab", "AltA 98"},
      {"sequence, then a letter", "\x1b[Ax", "Up 120"},
      {"keys typed ahead", "abc\x1bOP\x1bOA", "97 98 99 F1 Up"},
  };
  for (const auto& c : cases) ExpectDecodes(c);
  // Alt with a letter that also introduces a string, alone in its read.
  EXPECT_EQ(DecodeWhole("\x1bP"), "AltP");
  EXPECT_EQ(DecodeWhole("\x1bX"), "AltX");
  EXPECT_EQ(DecodeWhole("\x1bO"), "AltO");
}

// An Escape in front of anything other than those Alt-able keys drops both together, and the z
// after shows that decoding carries on.
TEST(InputDecoder, AltWithAnyOtherKeyIsDroppedWhole) {
  const BytesCase cases[] = {
      {"Alt-Up (rxvt: Escape before the sequence)", "\x1b\x1b[A" "z", "122"},
      {"Alt-Up in keypad mode", "\x1b\x1bOA" "z", "122"},
      {"Alt-F1 (rxvt)", "\x1b\x1b[11~" "z", "122"},
      {"Alt-Escape", "\x1b\x1b", ""},
      {"Alt-Return", "\x1b\r" "z", "122"},
      {"Alt-Backspace", "\x1b\x7f" "z", "122"},
      {"Alt-!", "\x1b!z", "122"},
      {"Alt-[ alone", "\x1b[", ""},
      {"Alt-] alone", "\x1b]", ""},
      {"Alt with e acute", "\x1b\xc3\xa9z", "122"},
      {"Alt with Alt-A", "\x1b\x1b" "az", "122"},
  };
  for (const auto& c : cases) ExpectDecodes(c);
}

// Terminal replies are dropped whole. Strings (OSC, DCS, APC, PM, SOS) end at ST (Escape and
// backslash), at BEL or at CAN, even after 10,000 bytes. An Escape or a Return inside a sequence
// cuts it short, and the byte that cut it is decoded on its own.
TEST(InputDecoder, RepliesAreDroppedWhole) {
  const std::string longText(10000, 'x');
  const BytesCase cases[] = {
      {"OSC background colour, ended by ST", "\x1b]11;rgb:0000/0000/0000\x1b\\z", "122"},
      {"OSC ended by BEL", "\x1b]10;rgb:ffff/ffff/ffff\az", "122"},
      {"OSC of 10,000 bytes", "\x1b]52;c;" + longText + "\az", "122"},
      {"DCS", "\x1bP1$r0;1m\x1b\\z", "122"},
      {"DCS of 10,000 bytes", "\x1bP" + longText + "\x1b\\z", "122"},
      {"APC", "\x1b_Gi=1;OK\x1b\\z", "122"},
      {"PM", "\x1b^privacy\x1b\\z", "122"},
      {"SOS", "\x1bXstart of string\x1b\\z", "122"},
      {"string cancelled by CAN", "\x1b]11;rgb\x18z", "122"},
      {"string cut short by a sequence", "\x1b]11;rgb\x1b[Az", "Up 122"},
      {"cursor position report", "\x1b[12;40Rz", "122"},
      {"device attributes", "\x1b[?64;1;2cz", "122"},
      {"mode report", "\x1b[?2004;1$yz", "122"},
      {"CSI of 5,000 bytes", "\x1b[" + std::string(5000, '1') + "Az", "122"},
      {"CSI of 10,000 parameters", "\x1b[" + std::string(10000, ';') + "~z", "122"},
      {"unknown final byte", "\x1b[1;5Yz", "122"},
      {"unknown tilde number", "\x1b[99~z", "122"},
      {"a Return cuts a sequence short", "\x1b[1\r", "13"},
      {"an Escape cuts a sequence short", "\x1b[1\x1b[A", "Up"},
  };
  for (const auto& c : cases) ExpectDecodes(c);
}

// The SGR button number holds 0 to 2 for buttons 1 to 3 and 64 or 65 for the wheel, plus 4 for
// Shift, 8 for Alt and 16 for Ctrl, so 28 is button 1 with all three modifiers. Final M is a press
// and m a release. In X10 each of the three bytes has 32 subtracted, so "2$%" is 18 (Ctrl with
// button 3) at column 4, row 5. Button 3 (from "#") is a release, printed as up0.
TEST(InputDecoder, MouseReportsBecomeMouseEventsNeverKeys) {
  const BytesCase cases[] = {
      {"SGR left press and release", "\x1b[<0;82;5M\x1b[<0;82;5mz", "down1@82,5 up1@82,5 122"},
      {"SGR middle and right press", "\x1b[<1;1;1M\x1b[<2;80;25M", "down2@1,1 down3@80,25"},
      {"SGR wheel up and down", "\x1b[<64;10;3M\x1b[<65;10;4M", "wheelup@10,3 wheeldown@10,4"},
      {"SGR wheel with Ctrl", "\x1b[<81;7;8M", "wheeldown@7,8+C"},
      {"SGR press with Shift, Alt and Ctrl", "\x1b[<28;2;3M", "down1@2,3+SAC"},
      {"SGR beyond column 223", "\x1b[<0;300;240M", "down1@300,240"},
      {"SGR six wheel notches in one read",
       "\x1b[<65;5;5M\x1b[<65;5;5M\x1b[<65;5;5M\x1b[<65;5;5M\x1b[<65;5;5M\x1b[<65;5;5M",
       "wheeldown@5,5 wheeldown@5,5 wheeldown@5,5 wheeldown@5,5 wheeldown@5,5 wheeldown@5,5"},
      {"SGR motion is dropped", "\x1b[<32;5;5M\x1b[<35;6;5Mz", "122"},
      {"SGR sideways wheel is dropped", "\x1b[<66;5;5M\x1b[<67;5;5Mz", "122"},
      {"SGR with a parameter missing is dropped", "\x1b[<0;5Mz", "122"},
      {"SGR with an empty parameter is dropped", "\x1b[<0;;5Mz", "122"},
      {"SGR with four parameters is dropped", "\x1b[<0;1;2;3Mz", "122"},
      {"SGR at cell 0 is dropped", "\x1b[<0;0;5Mz", "122"},
      {"SGR with a huge number is dropped", "\x1b[<0;99999999999999999999;5Mz", "122"},
      {"SGR with a wrong final byte is dropped", "\x1b[<0;5;5Hz", "122"},
      {"SGR cut short by a Return", "\x1b[<0;5\rz", "13 122"},
      {"X10 left press and release", "\x1b[M !!\x1b[M#!!", "down1@1,1 up0@1,1"},
      {"X10 report with an R in it", "\x1b[M R!z", "down1@50,1 122"},
      {"X10 wheel up and down", "\x1b[M`*#\x1b[Ma*#", "wheelup@10,3 wheeldown@10,3"},
      {"X10 right press with Ctrl", "\x1b[M2$%", "down3@4,5+C"},
      {"X10 at its last cell", "\x1b[M \xff\xff", "down1@223,223"},
      {"X10 coordinate byte below 33 is dropped", "\x1b[M  \x1fz", "122"},
      {"rxvt left press", "\x1b[32;10;5M", "down1@10,5"},
      {"rxvt wheel down", "\x1b[97;10;5M", "wheeldown@10,5"},
  };
  for (const auto& c : cases) ExpectDecodes(c);
}

TEST(InputDecoder, AMouseReportCutOffLeaksNoKeys) {
  // A report whose end is lost is dropped whole; none of its bytes reach the program.
  for (const std::string bytes : {"\x1b[<0;82;5", "\x1b[<", "\x1b[<65;1", "\x1b[M", "\x1b[M !"}) {
    SCOPED_TRACE(bytes.substr(1));
    EXPECT_EQ(DecodeWhole(bytes), "");
    InputDecoder decoder;
    InputList out;
    decoder.Feed(bytes, out);
    EXPECT_EQ(decoder.Holding(), InputDecoder::Waiting::Long) << "a report may come in pieces";
  }
}

// An invalid byte or a broken multi-byte character is dropped alone, and the bytes after it still
// decode, including an Escape sequence that interrupts a lead byte.
TEST(InputDecoder, AByteNotValidInTheEncodingIsDroppedAlone) {
  const BytesCase cases[] = {
      {"Latin-1 e acute among ASCII", "a\xe9" "bc", "97 98 99"},
      {"lone continuation byte", "a\x80" "b", "97 98"},
      {"overlong slash", "\xc0\xaf" "z", "122"},
      {"surrogate", "\xed\xa0\x80z", "122"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80z", "122"},
      {"lead byte cut short by ASCII", "\xc3z", "122"},
      {"lead byte cut short by a sequence", "\xe2\x96\x1bOA", "Up"},
      {"cut off by the pause", "z\xe2\x96", "122"},
      {"0xFF", "\xff" "a", "97"},
  };
  for (const auto& c : cases) ExpectDecodes(c);
}

// Pastes are numbered from 1 in the order they arrive. Inside a paste, an Escape sequence is text:
// the Escape itself is absent and its remaining bytes come out as characters. An empty paste gives
// nothing, and an end mark with no start is dropped.
TEST(InputDecoder, BracketedPastesComeOutMarked) {
  const BytesCase cases[] = {
      {"one line", "\x1b[200~ab\x1b[201~", "p1:97 p1:98"},
      {"lines, then a key", "\x1b[200~a\rb\nc\x1b[201~z", "p1:97 p1:13 p1:98 p1:10 p1:99 122"},
      {"two pastes", "\x1b[200~a\x1b[201~\x1b[200~b\x1b[201~", "p1:97 p2:98"},
      {"sequences inside are text", "\x1b[200~\x1b[A\x1b[201~", "p1:91 p1:65"},
      {"UTF-8 inside", "\x1b[200~\xc3\xa9\x1b[201~", "p1:130"},
      {"empty", "\x1b[200~\x1b[201~z", "122"},
      {"stray end mark", "\x1b[201~z", "122"},
  };
  for (const auto& c : cases) ExpectDecodes(c);
}

// Holding reports why the decoder is waiting: a lone Escape that may still be Alt, an unfinished
// sequence or character, a Long wait (an X10 report's fixed bytes, or a sequence longer than any
// key's), or an open paste. Settle always returns it to Nothing.
TEST(InputDecoder, HoldsWhatItCannotYetDecide) {
  const struct {
    const char* name;
    std::string bytes;
    InputDecoder::Waiting waiting;
  } cases[] = {
      {"nothing", "a", InputDecoder::Waiting::Nothing},
      {"Escape", "\x1b", InputDecoder::Waiting::Escape},
      {"Escape, Escape", "\x1b\x1b", InputDecoder::Waiting::Escape},
      {"CSI", "\x1b[", InputDecoder::Waiting::Sequence},
      {"parameters", "\x1b[1;5", InputDecoder::Waiting::Sequence},
      {"X10 mouse report", "\x1b[M ", InputDecoder::Waiting::Long},
      {"OSC", "\x1b]11;", InputDecoder::Waiting::Sequence},
      {"half a character", "\xc3", InputDecoder::Waiting::Sequence},
      {"CSI longer than a key's", "\x1b[" + std::string(100, '1'), InputDecoder::Waiting::Long},
      {"CSI too long to keep", "\x1b[" + std::string(5000, '1'), InputDecoder::Waiting::Long},
      {"OSC longer than a key's", "\x1b]52;c;" + std::string(100, 'x'), InputDecoder::Waiting::Long},
      {"paste", "\x1b[200~abc", InputDecoder::Waiting::Paste},
      {"paste, end mark begun", "\x1b[200~abc\x1b[20", InputDecoder::Waiting::Paste},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputDecoder decoder;
    InputList out;
    decoder.Feed(c.bytes, out);
    EXPECT_EQ(decoder.Holding(), c.waiting);
    decoder.Settle(out);
    EXPECT_EQ(decoder.Holding(), InputDecoder::Waiting::Nothing);
  }
  // A sequence that never ends is not kept whole.
  InputDecoder decoder;
  InputList out;
  // The 100,000 digits come before the CSI, so they are plain characters. The semicolons after it
  // form one endless sequence whose held bytes must stay within MaxHeld plus one feed's 100 bytes.
  for (int i = 0; i < 1000; ++i) decoder.Feed(std::string(100, '1'), out);
  decoder.Feed("\x1b[", out);
  for (int i = 0; i < 1000; ++i) {
    decoder.Feed(std::string(100, ';'), out);
    ASSERT_LE(decoder.HeldBytes(), InputDecoder::MaxHeld + 100);
  }
  decoder.Feed("~z", out);
  // After the oversized sequence ends, the z still comes through as the last item.
  EXPECT_EQ(Describe(out).substr(Describe(out).size() - 3), "122");
}

TEST(InputDecoder, SequencesFromTheTerminalDescriptionWin) {
  InputDecoder decoder;
  // The added sequence overrides any meaning built in for it, while SS3 P is still decoded as F1.
  decoder.AddSequence("\x1b[P", Chr(key::Backspace));  // a terminal whose Delete key sends CSI P
  InputList out;
  decoder.Feed("\x1b[P\x1bOP", out);
  EXPECT_EQ(Describe(out), Describe({Chr(key::Backspace), Ext(scan::F1)}));
}

// Bracketed so it compares with the KeyList form of Describe.
std::string DescribeDecoded(const std::string& bytes) { return "[" + DecodeWhole(bytes) + "]"; }

// These match the vt220 Find and Select keys and the keypad begin key as decoded from bytes above.
TEST(KeysForCursesName, BeginFindAndSelect) {
  EXPECT_EQ(Describe(KeysForCursesName("KEY_BEG")), Describe(KeyList{Ext(scan::Centre)}));
  EXPECT_EQ(Describe(KeysForCursesName("KEY_FIND")), Describe(KeyList{Ext(scan::Home)}));
  EXPECT_EQ(Describe(KeysForCursesName("KEY_SELECT")), Describe(KeyList{Ext(scan::End)}));
}

// --- Every scan code the decoder gives has a name --------------------------------------------

// The scan codes of every extended key in keys, added to codes.
void Collect(const KeyList& keys, std::set<int>& codes) {
  for (const Key& k : keys) {
    // Only extended keys carry scan codes, so plain characters are skipped.
    if (k.ch == key::Extended) codes.insert(k.scan);
  }
}

// Every sequence of the shapes terminals send, whatever their bytes: Escape with any byte; CSI
// and SS3 with any final byte after no parameters, one or two (a key number and a modifier); the
// Linux console's "CSI [" with any final byte; and the forms that carry a character code,
// "CSI 27;m;k ~" and "CSI k;m u", with every ASCII code. Every modifier from 0 to 16.
std::set<int> ScanCodesFromSequences() {
  std::set<int> codes;
  InputDecoder decoder;
  InputList out;
  // Each input is settled on its own, so no state from one feed carries into the next, and out is
  // cleared so only that input's keys are collected.
  auto feed = [&](const std::string& bytes) {
    out.clear();
    decoder.Feed(bytes, out);
    decoder.Settle(out);
    for (const InputItem& item : out) Collect({item.key}, codes);
  };
  // All 256 bytes follow an Escape, which covers every Alt form.
  for (int b = 0; b < 256; ++b) feed(std::string("\x1b") + static_cast<char>(b));
  for (int final = 0x20; final <= 0x7E; ++final) {
    const std::string end(1, static_cast<char>(final));
    feed("\x1b[[" + end);
    for (const char* introducer : {"\x1b[", "\x1bO"}) {
      feed(introducer + end);
      // Key numbers 0 to 35 cover the tilde keys up to F12's 24.
      for (int number = 0; number <= 35; ++number) {
        feed(introducer + std::to_string(number) + end);
        for (int modifier = 0; modifier <= 16; ++modifier) {
          feed(introducer + std::to_string(number) + ";" + std::to_string(modifier) + end);
        }
      }
    }
  }
  for (int code = 0; code < 128; ++code) {
    for (int modifier = 0; modifier <= 16; ++modifier) {
      feed("\x1b[27;" + std::to_string(modifier) + ";" + std::to_string(code) + "~");
      feed("\x1b[" + std::to_string(code) + ";" + std::to_string(modifier) + "u");
    }
  }
  return codes;
}

// Every name curses gives a key code, and the names terminal descriptions give modified and
// keypad keys, with every modifier number.
std::set<int> ScanCodesFromCursesNames() {
  std::set<int> codes;
  for (int code = 0; code <= KEY_MAX; ++code) {
    // keyname gives no name for codes curses leaves unnamed, and those are skipped.
    if (const char* name = keyname(code)) Collect(KeysForCursesName(name), codes);
  }
  for (int number = 0; number <= 99; ++number) {
    Collect(KeysForCursesName("KEY_F(" + std::to_string(number) + ")"), codes);
  }
  for (const char* prefix :
       {"kUP", "kDN", "kLFT", "kRIT", "kHOM", "kEND", "kPRV", "kNXT", "kIC", "kDC", "kBEG", "kcbt"}) {
    Collect(KeysForCursesName(prefix), codes);
    for (int modifier = 0; modifier <= 9; ++modifier) {
      Collect(KeysForCursesName(prefix + std::to_string(modifier)), codes);
    }
  }
  for (const char* name : {"ka1", "ka2", "ka3", "kb1", "kb2", "kb3", "kc1", "kc2", "kc3", "kp5",
                           "kpADD", "kpSUB", "kpMUL", "kpDIV", "kpDOT", "kpCMA", "kpZRO"}) {
    Collect(KeysForCursesName(name), codes);
  }
  return codes;
}

std::set<int> ScanCodesFromCharacters() {
  std::set<int> codes;
  // Every code point below 0x30000 is tried, so any character mapping to an extended key is found.
  for (char32_t ch = 0; ch < 0x30000; ++ch) Collect(KeysForCharacter(ch), codes);
  return codes;
}

std::string NamesOf(const std::set<int>& codes) {
  std::string text;
  for (int code : codes) {
    const char* name = ScanName(static_cast<unsigned char>(code));
    // Codes print as code=name, or as the bare code when unnamed. An empty set prints as an empty
    // string, which is what the tests expect.
    text += std::to_string(code) + (name != nullptr ? std::string("=") + name : "") + " ";
  }
  return text;
}

// Checks both directions: every scan code some input can produce has a name, and every name in
// AllScans is produced by some input.
TEST(ScanNames, EveryCodeTheDecoderGivesIsNamedAndEveryNameIsGiven) {
  std::set<int> given = ScanCodesFromSequences();
  given.merge(ScanCodesFromCursesNames());
  given.merge(ScanCodesFromCharacters());

  std::set<int> unnamed, named;
  for (int code : given) {
    if (ScanName(static_cast<unsigned char>(code)) == nullptr) unnamed.insert(code);
  }
  for (const NamedScan& scanCode : AllScans) {
    if (!given.contains(scanCode.code)) named.insert(scanCode.code);
  }
  EXPECT_EQ(NamesOf(unnamed), "") << "codes the decoder gives without a name";
  EXPECT_EQ(NamesOf(named), "") << "names no key gives";
}

TEST(ScanNames, EachCodeHasOneNameAndEachNameOneCode) {
  std::set<int> codes;
  std::set<std::string> names;
  for (const NamedScan& scanCode : AllScans) {
    SCOPED_TRACE(scanCode.name);
    // insert's second member is false on a duplicate, catching a code or name that appears twice.
    EXPECT_TRUE(codes.insert(scanCode.code).second);
    EXPECT_TRUE(names.insert(scanCode.name).second);
    EXPECT_STREQ(ScanName(scanCode.code), scanCode.name);
  }
  // 0 and 255 are not named.
  EXPECT_EQ(ScanName(0), nullptr);
  EXPECT_EQ(ScanName(255), nullptr);
}

}  // namespace
}  // namespace zib::platform
