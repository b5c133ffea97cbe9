#include "key_decoder.h"

#include <array>
#include <cstddef>

#include "console.h"

namespace platform {
namespace {

constexpr Key Extended(unsigned char scanCode) { return Key{key::Extended, scanCode}; }

// The PC keyboard's NUL key (Ctrl-2, Ctrl-@): an extended key with scan code 3.
constexpr unsigned char NulScan = 3;
constexpr Key Character(unsigned char ch) { return Key{ch, 0}; }

// --- Keys with Shift, Ctrl and Alt forms ---------------------------------------------------

enum class Base {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PageUp, Left, Centre, Right, End, Down, PageDown, Insert, Delete,
};

struct ScanCodes {
  unsigned char plain, shift, ctrl, alt;
};

// The PC scan code of each key, plain and with a modifier held, in the order of Base.
constexpr std::array<ScanCodes, 23> ModifiedScans = {{
    //  plain shift ctrl  alt
    {59, 84, 94, 104},     // F1
    {60, 85, 95, 105},     // F2
    {61, 86, 96, 106},     // F3
    {62, 87, 97, 107},     // F4
    {63, 88, 98, 108},     // F5
    {64, 89, 99, 109},     // F6
    {65, 90, 100, 110},    // F7
    {66, 91, 101, 111},    // F8
    {67, 92, 102, 112},    // F9
    {68, 93, 103, 113},    // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
    {71, 71, 119, 151},    // Home
    {72, 72, 141, 152},    // Up
    {73, 73, 132, 153},    // PageUp
    {75, 75, 115, 155},    // Left
    {76, 76, 143, 76},     // Centre (keypad 5)
    {77, 77, 116, 157},    // Right
    {79, 79, 117, 159},    // End
    {80, 80, 145, 160},    // Down
    {81, 81, 118, 161},    // PageDown
    {82, 82, 146, 162},    // Insert
    {83, 83, 147, 163},    // Delete
}};

// Modifiers as terminals number them: 1 plus the sum of Shift 1, Alt 2, Ctrl 4 and Meta 8.
constexpr int ShiftBit = 1, AltBit = 2, CtrlBit = 4, MetaBit = 8;
constexpr int Plain = 1;

// Ctrl wins over Alt, and Alt over Shift, as on the PC keyboard.
Key ModifiedKey(Base base, int modifier) {
  const ScanCodes& codes = ModifiedScans[static_cast<std::size_t>(base)];
  int bits = modifier > 0 ? modifier - 1 : 0;
  if (bits & CtrlBit) return Extended(codes.ctrl);
  if (bits & (AltBit | MetaBit)) return Extended(codes.alt);
  if (bits & ShiftBit) return Extended(codes.shift);
  return Extended(codes.plain);
}

Base FunctionKey(int index) { return static_cast<Base>(static_cast<int>(Base::F1) + index); }

// --- Alt with a letter or digit ------------------------------------------------------------

// Alt-letter scan codes follow the keyboard rows: Q 16 ... P 25, A 30 ... L 38, Z 44 ... M 50,
// then 1 120 ... 0 129, - 130, = 131.
std::optional<unsigned char> AltScanFor(char32_t ch) {
  constexpr std::array<std::u32string_view, 4> Rows = {U"QWERTYUIOP", U"ASDFGHJKL", U"ZXCVBNM",
                                                       U"1234567890-="};
  constexpr std::array<unsigned char, 4> FirstScan = {16, 30, 44, 120};
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  for (std::size_t row = 0; row < Rows.size(); ++row) {
    std::size_t column = Rows[row].find(ch);
    if (column != std::u32string_view::npos) {
      return static_cast<unsigned char>(FirstScan[row] + column);
    }
  }
  return std::nullopt;
}

void Append(KeyList& keys, const KeyList& more) { keys.insert(keys.end(), more.begin(), more.end()); }

// Escape followed at once by a character: Alt with it, or the two keys one after the other.
KeyList KeysForAlt(char32_t ch) {
  if (auto scanCode = AltScanFor(ch)) return {Extended(*scanCode)};
  KeyList keys{Character(key::Escape)};
  Append(keys, KeysForCharacter(ch));
  return keys;
}

// Characters that came after a complete key: each one typed, except that an Escape starts over.
std::optional<KeyList> KeysForText(std::u32string_view text, bool inputEnded) {
  KeyList keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == key::Escape) {
      auto after = KeysAfterEscape(text.substr(i + 1), inputEnded);
      if (!after) return std::nullopt;
      Append(keys, *after);
      break;
    }
    Append(keys, KeysForCharacter(text[i]));
  }
  return keys;
}

std::optional<KeyList> Then(KeyList keys, const std::optional<KeyList>& more) {
  if (!more) return std::nullopt;
  Append(keys, *more);
  return keys;
}

// --- Control sequences ---------------------------------------------------------------------
// `sequence` starts with the introducer, '[' (CSI) or 'O' (SS3), and ends with the final byte.

// A sequence that runs on this long without a final byte is given up.
constexpr std::size_t MaxSequenceLength = 4096;

struct SequenceEnd {
  std::size_t length;  // 0 while the sequence is still open
  bool complete;       // ends with its final byte; otherwise a stray character cut it short
};

// Where the control sequence at the start of rest ends. Parameter and intermediate bytes (0x20 to
// 0x3F) go on until a final byte (0x40 to 0x7E). Any other character cuts the sequence short
// and is not part of it.
SequenceEnd SequenceEndOf(std::u32string_view rest) {
  if (rest.size() >= 2 && rest[0] == '[' && rest[1] == '[') {
    if (rest.size() < 3) return {0, false};
    return rest[2] == key::Escape ? SequenceEnd{2, false} : SequenceEnd{3, true};
  }
  for (std::size_t i = 1; i < rest.size(); ++i) {
    char32_t c = rest[i];
    if (c >= 0x40 && c <= 0x7E) return {i + 1, true};
    if (c < 0x20 || c > 0x3F) return {i, false};
  }
  return {0, false};
}

// Parameters are decimal numbers separated by ';'. Anything else (private markers, sub-parameters,
// intermediates) makes the sequence one we do not decode.
std::optional<std::vector<int>> Parameters(std::u32string_view body) {
  std::vector<int> params;
  if (body.empty()) return params;
  params.push_back(0);
  for (char32_t c : body) {
    if (c == ';') {
      params.push_back(0);
    } else if (c >= '0' && c <= '9' && params.back() < 10000) {
      params.back() = params.back() * 10 + static_cast<int>(c - '0');
    } else {
      return std::nullopt;
    }
  }
  return params;
}

int ParameterOr(const std::vector<int>& params, std::size_t index, int fallback) {
  return index < params.size() && params[index] > 0 ? params[index] : fallback;
}

// Final bytes that name cursor keys, in CSI and SS3 alike.
std::optional<Base> CursorKeyFor(char32_t final) {
  switch (final) {
    case 'A': return Base::Up;
    case 'B': return Base::Down;
    case 'C': return Base::Right;
    case 'D': return Base::Left;
    case 'E': return Base::Centre;
    case 'F': return Base::End;
    case 'H': return Base::Home;
    case 'P': return Base::F1;
    case 'Q': return Base::F2;
    case 'R': return Base::F3;
    case 'S': return Base::F4;
    default: return std::nullopt;
  }
}

// The number in "CSI n ~".
std::optional<Base> TildeKeyFor(int number) {
  switch (number) {
    case 1: case 7: return Base::Home;
    case 2: return Base::Insert;
    case 3: return Base::Delete;
    case 4: case 8: return Base::End;
    case 5: return Base::PageUp;
    case 6: return Base::PageDown;
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(number - 11);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(number - 12);
    case 23: case 24: return FunctionKey(number - 13);
    default: return std::nullopt;
  }
}

// A character key with modifiers, as the "CSI 27;m;k ~" and "CSI k;m u" forms report it.
KeyList KeysForModifiedCharacter(int code, int modifier) {
  int bits = modifier > 0 ? modifier - 1 : 0;
  auto ch = static_cast<char32_t>(code);
  if (ch == key::Tab && (bits & ShiftBit)) return {Extended(scan::ShiftTab)};
  if (bits & CtrlBit) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
      return {Character(static_cast<unsigned char>(ch & 31))};
    }
    if (ch == '@' || ch == ' ' || ch == '2') return {Extended(NulScan)};
  }
  if (bits & (AltBit | MetaBit)) {
    if (auto scanCode = AltScanFor(ch)) return {Extended(*scanCode)};
  }
  return KeysForCharacter(ch);
}

KeyList KeysForCsi(const std::vector<int>& params, char32_t final) {
  if (auto base = CursorKeyFor(final)) {
    if (params.size() > 2 || ParameterOr(params, 0, 1) != 1) return {};
    return {ModifiedKey(*base, ParameterOr(params, 1, Plain))};
  }
  if (final == 'Z') return {Extended(scan::ShiftTab)};
  if (final == 'u' && !params.empty()) {
    return KeysForModifiedCharacter(params[0], ParameterOr(params, 1, Plain));
  }
  if (final != '~' || params.empty()) return {};
  if (params[0] == 27 && params.size() == 3) return KeysForModifiedCharacter(params[2], params[1]);
  if (params.size() > 2) return {};
  if (auto base = TildeKeyFor(params[0])) return {ModifiedKey(*base, ParameterOr(params, 1, Plain))};
  return {};
}

// SS3 covers the cursor keys, F1 to F4 and the numeric keypad in application mode.
KeyList KeysForSs3(const std::vector<int>& params, char32_t final) {
  int modifier = params.empty() ? Plain : ParameterOr(params, params.size() - 1, Plain);
  if (auto base = CursorKeyFor(final)) return {ModifiedKey(*base, modifier)};
  if (final == 'M') return {Character(key::Return)};
  if (final == 'X') return {Character('=')};
  constexpr std::u32string_view Keypad = U"*+,-./0123456789";
  if (final >= 'j' && final <= 'y') return {Character(static_cast<unsigned char>(Keypad[final - 'j']))};
  return {};
}

KeyList KeysForSequence(std::u32string_view sequence) {
  if (sequence.size() == 3 && sequence[0] == '[' && sequence[1] == '[') {
    char32_t final = sequence[2];
    if (final >= 'A' && final <= 'E') return {ModifiedKey(FunctionKey(static_cast<int>(final - 'A')), Plain)};
    return {};
  }
  char32_t final = sequence.back();
  if (final < 0x40 || final > 0x7E) return {};
  auto params = Parameters(sequence.substr(1, sequence.size() - 2));
  if (!params) return {};
  return sequence[0] == '[' ? KeysForCsi(*params, final) : KeysForSs3(*params, final);
}

// Input after Escape that starts with a sequence introducer.
std::optional<KeyList> KeysForOpenSequence(std::u32string_view rest, bool inputEnded) {
  SequenceEnd end = SequenceEndOf(rest);
  if (end.length == 0) {
    if (rest.size() >= MaxSequenceLength) return KeyList{};
    if (!inputEnded) return std::nullopt;
    if (rest.size() == 1) return KeysForAlt(rest[0]);  // Alt-[ or Alt-O on its own
    return KeyList{};                                  // cut off: dropped
  }
  KeyList keys = end.complete ? KeysForSequence(rest.substr(0, end.length)) : KeyList{};
  return Then(keys, KeysForText(rest.substr(end.length), inputEnded));
}

// --- Curses key names ----------------------------------------------------------------------

struct NamedKey {
  std::string_view name;
  Base base;
  int modifier;
};

constexpr int Shift = 1 + ShiftBit;

constexpr std::array<NamedKey, 27> CursesKeys = {{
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
}};

// Names that terminal descriptions give modified cursor keys: the prefix, then the modifier
// number ("kLFT5" is Ctrl-Left); without a number, Shift.
struct ExtendedName {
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
  constexpr std::array<int, 6> Modifiers = {Plain, 1 + ShiftBit, 1 + CtrlBit, 1 + CtrlBit + ShiftBit,
                                            1 + AltBit, 1 + AltBit + ShiftBit};
  if (number < 1 || number > 72) return {};
  int group = (number - 1) / 12;
  return {ModifiedKey(FunctionKey((number - 1) % 12), Modifiers[static_cast<std::size_t>(group)])};
}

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

// The fallback sequences: every form of the keys above that terminals are known to send.
std::vector<std::string> BuildFallbackSequences() {
  const std::string esc = "\x1b";
  std::vector<std::string> sequences;
  auto addWithModifiers = [&](const std::string& number, char final) {
    sequences.push_back(esc + "[" + (number == "1" ? "" : number) + final);
    for (char modifier = '2'; modifier <= '8'; ++modifier) {
      sequences.push_back(esc + "[" + number + ";" + modifier + final);
    }
  };
  for (char final : std::string("ABCDEFHPQRS")) {
    addWithModifiers("1", final);
    sequences.push_back(esc + "O" + final);
  }
  for (const char* number : {"2", "3", "5", "6", "15", "17", "18", "19", "20", "21", "23", "24"}) {
    addWithModifiers(number, '~');
  }
  for (const char* number : {"1", "4", "7", "8", "11", "12", "13", "14"}) {
    sequences.push_back(esc + "[" + number + "~");
  }
  for (char final : std::string("ABCDE")) sequences.push_back(esc + "[[" + final);
  for (char final = 'j'; final <= 'y'; ++final) sequences.push_back(esc + "O" + final);
  for (const char* other : {"[Z", "OM", "OX"}) sequences.push_back(esc + other);
  return sequences;
}

}  // namespace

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

KeyList KeysForCharacter(char32_t ch) {
  if (ch == 0) return {Extended(NulScan)};
  if (ch == 127 || ch == key::Backspace) return {Character(key::Backspace)};
  if (ch < 127) return {Character(static_cast<unsigned char>(ch))};
  int code = CodeForGlyph(ch);
  if (code < 0) return {};
  return {Character(static_cast<unsigned char>(code))};
}

std::optional<KeyList> KeysAfterEscape(std::u32string_view rest, bool inputEnded) {
  if (rest.empty()) {
    if (!inputEnded) return std::nullopt;
    return KeyList{Character(key::Escape)};
  }
  if (rest[0] == key::Escape) {
    return Then({Character(key::Escape)}, KeysAfterEscape(rest.substr(1), inputEnded));
  }
  if (rest[0] == '[' || rest[0] == 'O') return KeysForOpenSequence(rest, inputEnded);
  return Then(KeysForAlt(rest[0]), KeysForText(rest.substr(1), inputEnded));
}

const std::vector<std::string>& FallbackSequences() {
  static const std::vector<std::string> sequences = BuildFallbackSequences();
  return sequences;
}

KeyList KeyDecoder::Decode(int code) const {
  auto found = bound_.find(code);
  if (found != bound_.end()) return {found->second};
  const char* name = nameOf_ ? nameOf_(code) : nullptr;
  if (name == nullptr) return {};
  return KeysForCursesName(name);
}

}  // namespace platform
