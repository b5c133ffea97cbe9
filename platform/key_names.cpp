// Curses' key names: the standard ones, the modified cursor keys terminal descriptions name
// themselves, and the keypad (see key_names.h).
#include "key_names.h"

#include <array>
#include <optional>
#include <string_view>

namespace zib::platform {
namespace {

using keys::AltBit;
using keys::Base;
using keys::Character;
using keys::CtrlBit;
using keys::Extended;
using keys::FunctionKey;
using keys::ModifiedKey;
using keys::Plain;
using keys::ShiftBit;

// A curses name with the key it stands for. The modifier is a terminal modifier number, Plain or
// Shift here, which ModifiedKey turns into a PC scan code.
struct NamedKey {
  std::string_view name;
  Base base;
  int modifier;
};

// The terminal modifier number for Shift alone, 2. ModifiedKey gives the cursor and editing keys
// their plain scan code for it.
constexpr int Shift = 1 + ShiftBit;

// Searched in order by exact name, and the first match wins. Several names share a key: KEY_HOME,
// KEY_A1 and KEY_FIND all give Home.
constexpr std::array<NamedKey, 31> CursesKeys = {{
    {"KEY_HOME", Base::Home, Plain},         {"KEY_A1", Base::Home, Plain},
    {"KEY_SHOME", Base::Home, Shift},        {"KEY_UP", Base::Up, Plain},
    {"KEY_SR", Base::Up, Shift},             {"KEY_PPAGE", Base::PageUp, Plain},
    {"KEY_A3", Base::PageUp, Plain},         {"KEY_SPREVIOUS", Base::PageUp, Shift},
    {"KEY_LEFT", Base::Left, Plain},         {"KEY_SLEFT", Base::Left, Shift},
    {"KEY_B2", Base::Centre, Plain},         {"KEY_RIGHT", Base::Right, Plain},
    {"KEY_SRIGHT", Base::Right, Shift},      {"KEY_END", Base::End, Plain},
    {"KEY_C1", Base::End, Plain},            {"KEY_SEND", Base::End, Shift},
    {"KEY_DOWN", Base::Down, Plain},         {"KEY_SF", Base::Down, Shift},
    {"KEY_NPAGE", Base::PageDown, Plain},    {"KEY_C3", Base::PageDown, Plain},
    {"KEY_SNEXT", Base::PageDown, Shift},    {"KEY_IC", Base::Insert, Plain},
    {"KEY_SIC", Base::Insert, Shift},        {"KEY_DC", Base::Delete, Plain},
    {"KEY_SDC", Base::Delete, Shift},        {"KEY_NEXT", Base::PageDown, Plain},
    {"KEY_PREVIOUS", Base::PageUp, Plain},
    // The "begin" key (keypad 5), and the vt220's Find and Select keys where Home and End are.
    {"KEY_BEG", Base::Centre, Plain},        {"KEY_SBEG", Base::Centre, Shift},
    {"KEY_FIND", Base::Home, Plain},         {"KEY_SELECT", Base::End, Plain},
}};

// Names that terminal descriptions give modified cursor keys: the prefix, then the modifier
// number ("kLFT5" is Ctrl-Left); without a number, Shift.
struct ExtendedName {
  // Matched against the start of the name. None of the ten prefixes begins another, so at most one
  // entry can match.
  std::string_view prefix;
  Base base;
};

constexpr std::array<ExtendedName, 10> ExtendedNames = {{
    {"kUP", Base::Up},     {"kDN", Base::Down},   {"kLFT", Base::Left},    {"kRIT", Base::Right},
    {"kHOM", Base::Home},  {"kEND", Base::End},   {"kPRV", Base::PageUp},  {"kNXT", Base::PageDown},
    {"kIC", Base::Insert}, {"kDC", Base::Delete},
}};

// Other keys that terminal descriptions name themselves: a second back-tab sequence, and the
// numeric keypad in application mode.
struct OtherName {
  std::string_view name;
  Key key;
};

// Checked by exact name before the prefixes in ExtendedNames. The keypad's operator and digit keys
// give their characters, and its arrows and 5 give the plain extended keys.
constexpr std::array<OtherName, 13> OtherNames = {{
    {"kcbt2", Extended(scan::ShiftTab)},
    {"ka2", Extended(scan::Up)},      {"kb1", Extended(scan::Left)},
    {"kb3", Extended(scan::Right)},   {"kc2", Extended(scan::Down)},
    {"kp5", Extended(scan::Centre)},  {"kpADD", Character('+')},
    {"kpSUB", Character('-')},        {"kpMUL", Character('*')},
    {"kpDIV", Character('/')},        {"kpDOT", Character('.')},
    {"kpCMA", Character(',')},        {"kpZRO", Character('0')},
}};

// KEY_F(1) to KEY_F(12) are plain; each further dozen adds Shift, Ctrl, Ctrl+Shift, Alt and
// Alt+Shift in turn.
KeyList KeysForFunctionKey(int number) {
  // Indexed by dozen: group 0 is Plain and group 5 is Alt+Shift, which ModifiedKey reduces to the
  // Alt scan code.
  constexpr std::array<int, 6> Modifiers = {Plain, 1 + ShiftBit, 1 + CtrlBit, 1 + CtrlBit + ShiftBit,
                                            1 + AltBit, 1 + AltBit + ShiftBit};
  if (number < 1 || number > 72) return {};
  // For KEY_F(26), group (26 - 1) / 12 = 2 picks Ctrl, and (26 - 1) % 12 = 1 picks F2, giving
  // Ctrl-F2.
  int group = (number - 1) / 12;
  return {ModifiedKey(FunctionKey((number - 1) % 12), Modifiers[static_cast<std::size_t>(group)])};
}

// Reads the number in "KEY_F(n)", which has one or two digits, so 0 to 99; KeysForFunctionKey
// checks the range. The name must not be empty, since this reads name.back().
std::optional<int> FunctionKeyNumber(std::string_view name) {
  constexpr std::string_view Prefix = "KEY_F(";
  if (name.substr(0, Prefix.size()) != Prefix || name.back() != ')') return std::nullopt;
  std::string_view digits = name.substr(Prefix.size(), name.size() - Prefix.size() - 1);
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// A prefix followed by a digit 2 to 8 is read as that modifier number: "kLFT5" gives 5, which is
// Ctrl, so Ctrl-Left. Any other suffix moves on to the next prefix, and when nothing matches the
// list is empty.
KeyList KeysForExtendedName(std::string_view name) {
  for (const OtherName& other : OtherNames) {
    if (other.name == name) return {other.key};
  }
  for (const ExtendedName& extended : ExtendedNames) {
    if (name.substr(0, extended.prefix.size()) != extended.prefix) continue;
    std::string_view suffix = name.substr(extended.prefix.size());
    if (suffix.empty()) return {ModifiedKey(extended.base, Shift)};
    if (suffix.size() == 1 && suffix[0] >= '2' && suffix[0] <= '8') {
      return {ModifiedKey(extended.base, suffix[0] - '0')};
    }
  }
  return {};
}

}  // namespace

// Tried in order: three fixed names, then function keys, the standard table, and the names that
// terminal descriptions add. The empty check keeps FunctionKeyNumber from reading back() of an
// empty name.
KeyList KeysForCursesName(std::string_view name) {
  if (name.empty()) return {};
  if (name == "KEY_BACKSPACE") return {Character(key::Backspace)};
  if (name == "KEY_ENTER") return {Character(key::Return)};
  if (name == "KEY_BTAB") return {Extended(scan::ShiftTab)};
  if (auto number = FunctionKeyNumber(name)) return KeysForFunctionKey(*number);
  for (const NamedKey& named : CursesKeys) {
    if (named.name == name) return {ModifiedKey(named.base, named.modifier)};
  }
  return KeysForExtendedName(name);
}

KeyList KeyDecoder::Decode(int code) const {
  // An empty nameOf_, or a code curses has no name for, gives no keys.
  const char* name = nameOf_ ? nameOf_(code) : nullptr;
  if (name == nullptr) return {};
  return KeysForCursesName(name);
}

}  // namespace zib::platform
