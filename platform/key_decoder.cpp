#include "key_decoder.h"

#include <array>
#include <cstddef>
#include <cwchar>

#include "console.h"

namespace zib::platform {
namespace {

constexpr Key Extended(unsigned char scanCode) { return Key{key::Extended, scanCode}; }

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
    {scan::F1, scan::ShiftF1, scan::CtrlF1, scan::AltF1},
    {scan::F2, scan::ShiftF2, scan::CtrlF2, scan::AltF2},
    {scan::F3, scan::ShiftF3, scan::CtrlF3, scan::AltF3},
    {scan::F4, scan::ShiftF4, scan::CtrlF4, scan::AltF4},
    {scan::F5, scan::ShiftF5, scan::CtrlF5, scan::AltF5},
    {scan::F6, scan::ShiftF6, scan::CtrlF6, scan::AltF6},
    {scan::F7, scan::ShiftF7, scan::CtrlF7, scan::AltF7},
    {scan::F8, scan::ShiftF8, scan::CtrlF8, scan::AltF8},
    {scan::F9, scan::ShiftF9, scan::CtrlF9, scan::AltF9},
    {scan::F10, scan::ShiftF10, scan::CtrlF10, scan::AltF10},
    {scan::F11, scan::ShiftF11, scan::CtrlF11, scan::AltF11},
    {scan::F12, scan::ShiftF12, scan::CtrlF12, scan::AltF12},
    // Shift leaves the cursor and editing keys as they are: the PC has no codes for it.
    {scan::Home, scan::Home, scan::CtrlHome, scan::AltHome},
    {scan::Up, scan::Up, scan::CtrlUp, scan::AltUp},
    {scan::PageUp, scan::PageUp, scan::CtrlPageUp, scan::AltPageUp},
    {scan::Left, scan::Left, scan::CtrlLeft, scan::AltLeft},
    {scan::Centre, scan::Centre, scan::CtrlCentre, scan::Centre},  // keypad 5: no Alt form
    {scan::Right, scan::Right, scan::CtrlRight, scan::AltRight},
    {scan::End, scan::End, scan::CtrlEnd, scan::AltEnd},
    {scan::Down, scan::Down, scan::CtrlDown, scan::AltDown},
    {scan::PageDown, scan::PageDown, scan::CtrlPageDown, scan::AltPageDown},
    {scan::Insert, scan::Insert, scan::CtrlInsert, scan::AltInsert},
    {scan::Delete, scan::Delete, scan::CtrlDelete, scan::AltDelete},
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

// Alt-letter scan codes follow the keyboard rows: Q ... P, A ... L, Z ... M, then 1 ... 0, -, =.
std::optional<unsigned char> AltScanFor(char32_t ch) {
  constexpr std::array<std::u32string_view, 4> Rows = {U"QWERTYUIOP", U"ASDFGHJKL", U"ZXCVBNM",
                                                       U"1234567890-="};
  constexpr std::array<unsigned char, 4> FirstScan = {scan::AltQ, scan::AltA, scan::AltZ, scan::Alt1};
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  for (std::size_t row = 0; row < Rows.size(); ++row) {
    std::size_t column = Rows[row].find(ch);
    if (column != std::u32string_view::npos) {
      return static_cast<unsigned char>(FirstScan[row] + column);
    }
  }
  return std::nullopt;
}

// Alt with a character on its own: the PC has scan codes only for letters, digits, '-' and '='.
KeyList KeysForAltCharacter(unsigned char ch) {
  if (auto scanCode = AltScanFor(ch)) return {Extended(*scanCode)};
  return {};
}

// --- Control sequences ---------------------------------------------------------------------
// `sequence` starts with the introducer, '[' (CSI) or 'O' (SS3), and ends with the final byte.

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
    case 'G': return Base::Centre;  // keypad 5 on the Linux console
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
    if (ch == '@' || ch == ' ' || ch == '2') return {Extended(scan::Nul)};
  }
  if (bits & (AltBit | MetaBit)) {
    if (auto scanCode = AltScanFor(ch)) return {Extended(*scanCode)};
  }
  return KeysForCharacter(ch);
}

// rxvt's shifted cursor keys: "CSI a" to "CSI d" with Shift, "SS3 a" to "SS3 d" with Ctrl.
std::optional<Base> RxvtCursorKeyFor(char32_t final) {
  switch (final) {
    case 'a': return Base::Up;
    case 'b': return Base::Down;
    case 'c': return Base::Right;
    case 'd': return Base::Left;
    default: return std::nullopt;
  }
}

// rxvt ends "CSI n ~" keys with '$' for Shift, '^' for Ctrl and '@' for both.
std::optional<int> RxvtModifierFor(char32_t final) {
  switch (final) {
    case '$': return 1 + ShiftBit;
    case '^': return 1 + CtrlBit;
    case '@': return 1 + CtrlBit + ShiftBit;
    default: return std::nullopt;
  }
}

KeyList KeysForCsi(const std::vector<int>& params, char32_t final) {
  if (auto base = RxvtCursorKeyFor(final); base && params.empty()) {
    return {ModifiedKey(*base, 1 + ShiftBit)};
  }
  if (auto modifier = RxvtModifierFor(final); modifier && params.size() == 1) {
    if (auto base = TildeKeyFor(params[0])) return {ModifiedKey(*base, *modifier)};
    return {};
  }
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
  if (auto base = RxvtCursorKeyFor(final)) return {ModifiedKey(*base, 1 + CtrlBit)};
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
  if ((final < 0x40 || final > 0x7E) && final != '$') return {};
  auto params = Parameters(sequence.substr(1, sequence.size() - 2));
  if (!params) return {};
  return sequence[0] == '[' ? KeysForCsi(*params, final) : KeysForSs3(*params, final);
}

// --- Curses key names ----------------------------------------------------------------------

struct NamedKey {
  std::string_view name;
  Base base;
  int modifier;
};

constexpr int Shift = 1 + ShiftBit;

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
  if (ch == 0) return {Extended(scan::Nul)};
  if (ch == 127 || ch == key::Backspace) return {Character(key::Backspace)};
  if (ch < 127) return {Character(static_cast<unsigned char>(ch))};
  int code = CodeForGlyph(ch);
  if (code < 0) return {};
  return {Character(static_cast<unsigned char>(code))};
}

KeyList KeyDecoder::Decode(int code) const {
  auto found = bound_.find(code);
  if (found != bound_.end()) return {found->second};
  const char* name = nameOf_ ? nameOf_(code) : nullptr;
  if (name == nullptr) return {};
  return KeysForCursesName(name);
}

// --- Decoding the terminal's bytes ----------------------------------------------------------

namespace {

constexpr char EscapeByte = '\x1b';
constexpr std::string_view PasteStart = "\x1b[200~";
constexpr std::string_view PasteEnd = "\x1b[201~";

bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameterOrIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x3F; }

// Introducers of the strings terminals send as replies: OSC, DCS, APC, PM and SOS.
bool IsStringIntroducer(unsigned char b) { return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X'; }

struct Decoded {
  enum Status { Complete, Incomplete, Invalid } status;
  std::size_t length;
  char32_t ch;
};

// One UTF-8 character at the front of bytes. Overlong forms, surrogates and code points past
// U+10FFFF are invalid; an invalid first byte is the whole of what is dropped.
Decoded DecodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t ch = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return {Decoded::Complete, 1, lead};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Decoded::Invalid, 1, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {Decoded::Incomplete, 0, 0};
    const auto b = static_cast<unsigned char>(bytes[i]);
    const unsigned char from = i == 1 ? low : 0x80, to = i == 1 ? high : 0xBF;
    if (b < from || b > to) return {Decoded::Invalid, 1, 0};
    ch = (ch << 6) | (b & 0x3Fu);
  }
  return {Decoded::Complete, length, ch};
}

// One character at the front of bytes in the locale's encoding (glibc's wide characters are
// Unicode code points in every locale).
Decoded DecodeInLocale(std::string_view bytes) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t result = std::mbrtowc(&wide, bytes.data(), bytes.size(), &state);
  if (result == static_cast<std::size_t>(-2)) return {Decoded::Incomplete, 0, 0};
  if (result == static_cast<std::size_t>(-1)) return {Decoded::Invalid, 1, 0};
  return {Decoded::Complete, result == 0 ? 1 : result, static_cast<char32_t>(wide)};
}

}  // namespace

void InputDecoder::AddSequence(const std::string& bytes, Key key) { described_[bytes] = key; }

void InputDecoder::Feed(std::string_view bytes, InputList& out) {
  held_.append(bytes);
  Run(false, out);
}

void InputDecoder::Settle(InputList& out) { Run(true, out); }

InputDecoder::Waiting InputDecoder::Holding() const {
  switch (mode_) {
    case Mode::Paste: return Waiting::Paste;
    case Mode::SkipSequence: return Waiting::Long;
    case Mode::String: return stringLength_ + held_.size() >= LongRun ? Waiting::Long : Waiting::Sequence;
    case Mode::Ground: break;
  }
  if (held_.empty()) return Waiting::Nothing;
  if (held_.find_first_not_of(EscapeByte) == std::string::npos) return Waiting::Escape;
  return held_.size() >= LongRun ? Waiting::Long : Waiting::Sequence;
}

// Decodes from the front of held_ until what is left needs more input. After a pause nothing
// stays held: every mode settles.
void InputDecoder::Run(bool paused, InputList& out) {
  while (!held_.empty()) {
    Step step{0, false};
    switch (mode_) {
      case Mode::Ground: step = GroundStep(paused, out); break;
      case Mode::SkipSequence: step = SkipStep(); break;
      case Mode::String: step = StringStep(paused); break;
      case Mode::Paste: step = PasteStep(paused, out); break;
    }
    if (step.needMore) break;
    held_.erase(0, step.used);
  }
  if (paused) {
    mode_ = Mode::Ground;
    dropNext_ = false;
  }
}

void InputDecoder::Emit(const KeyList& keys, InputList& out, bool pasted) {
  if (dropNext_ && !pasted) {
    dropNext_ = false;
    return;
  }
  for (const Key& k : keys) out.push_back({k, pasted ? pastes_ : 0});
}

InputDecoder::Step InputDecoder::CharacterStep(std::size_t at, bool paused, InputList& out, bool pasted) {
  std::string_view bytes = std::string_view(held_).substr(at);
  const Decoded decoded = utf8_ ? DecodeUtf8(bytes) : DecodeInLocale(bytes);
  switch (decoded.status) {
    case Decoded::Incomplete:
      if (!paused) return {0, true};
      return {at + 1, false};  // cut off: its first byte is dropped, the rest read afresh
    case Decoded::Invalid:
      return {at + 1, false};
    case Decoded::Complete:
      break;
  }
  KeyList keys = KeysForCharacter(decoded.ch);
  if (pasted && !keys.empty() && keys.front().ch == key::Extended) keys.clear();
  Emit(keys, out, pasted);
  return {at + decoded.length, false};
}

InputDecoder::Step InputDecoder::GroundStep(bool paused, InputList& out) {
  if (held_[0] == EscapeByte) return EscapeStep(paused, out);
  return CharacterStep(0, paused, out, false);
}

InputDecoder::Step InputDecoder::EscapeStep(bool paused, InputList& out) {
  if (held_.size() == 1) {
    if (!paused) return {0, true};
    Emit({Character(key::Escape)}, out);
    return {1, false};
  }
  const auto next = static_cast<unsigned char>(held_[1]);
  if (next == EscapeByte) {
    // Alt with whatever the second Escape starts.
    dropNext_ = true;
    return {1, false};
  }
  if (next == '[' || next == 'O') return SequenceStep(1, paused, out);
  if (IsStringIntroducer(next)) {
    if (held_.size() == 2) {
      if (!paused) return {0, true};
      Emit(KeysForAltCharacter(next), out);  // Alt-P, Alt-X, ... on its own
      return {2, false};
    }
    dropNext_ = false;
    mode_ = Mode::String;
    stringLength_ = 2;
    return {2, false};
  }
  if (next < 0x80) {
    Emit(KeysForAltCharacter(next), out);
    return {2, false};
  }
  // Alt with a character beyond ASCII: read the character, drop both.
  const bool wasDropping = dropNext_;
  dropNext_ = true;
  Step step = CharacterStep(1, paused, out, false);
  if (step.needMore) {
    dropNext_ = wasDropping;
    return step;
  }
  dropNext_ = false;
  return step;
}

// A control sequence: held_[introducer] is '[' or 'O'.
InputDecoder::Step InputDecoder::SequenceStep(std::size_t introducer, bool paused, InputList& out) {
  const std::size_t first = introducer + 1;  // the first byte after the introducer
  const bool csi = held_[introducer] == '[';
  auto unfinished = [&]() -> Step {
    if (held_.size() > MaxHeld) {
      dropNext_ = false;
      mode_ = Mode::SkipSequence;
      return {held_.size(), false};
    }
    if (!paused) return {0, true};
    if (held_.size() == first) {
      Emit(KeysForAltCharacter(static_cast<unsigned char>(held_[introducer])), out);  // Alt-[ or Alt-O
    } else {
      Emit({}, out);
    }
    return {held_.size(), false};
  };
  if (held_.size() == first) return unfinished();
  if (csi && held_[first] == '[') {
    // The Linux console's F1 to F5: "CSI [ A" to "CSI [ E".
    if (held_.size() == first + 1) return unfinished();
    const auto final = static_cast<unsigned char>(held_[first + 1]);
    if (!IsFinal(final)) {
      Emit({}, out);
      return {first + 1, false};
    }
    Emit(KeysForComplete(std::string_view(held_).substr(0, first + 2)), out);
    return {first + 2, false};
  }
  if (csi && held_[first] == 'M') {
    // An X10 mouse report: three bytes of any value follow.
    if (held_.size() < first + 4) return unfinished();
    Emit({}, out);
    return {first + 4, false};
  }
  bool digitsOnly = true;
  for (std::size_t i = first; i < held_.size(); ++i) {
    const auto b = static_cast<unsigned char>(held_[i]);
    // rxvt ends its shifted keys with '$' straight after the number.
    const bool rxvtShift = csi && b == '$' && i > first && digitsOnly;
    if (IsFinal(b) || rxvtShift) {
      std::string_view sequence = std::string_view(held_).substr(0, i + 1);
      if (sequence == PasteStart) {
        dropNext_ = false;
        ++pastes_;
        mode_ = Mode::Paste;
        return {i + 1, false};
      }
      Emit(KeysForComplete(sequence), out);
      return {i + 1, false};
    }
    if (!IsParameterOrIntermediate(b)) {
      Emit({}, out);  // cut short: the byte that cut it is read afresh
      return {i, false};
    }
    digitsOnly = digitsOnly && b >= '0' && b <= '9';
  }
  return unfinished();
}

// A sequence too long to keep: its bytes are dropped up to its final byte.
InputDecoder::Step InputDecoder::SkipStep() {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const auto b = static_cast<unsigned char>(held_[i]);
    if (IsFinal(b)) {
      mode_ = Mode::Ground;
      return {i + 1, false};
    }
    if (!IsParameterOrIntermediate(b)) {
      mode_ = Mode::Ground;
      return {i, false};
    }
  }
  return {held_.size(), false};
}

// Inside a string: everything is dropped up to BEL or ST (Escape \). CAN and SUB cancel the
// string; an Escape before anything else ends it and starts what comes next.
InputDecoder::Step InputDecoder::StringStep(bool paused) {
  Step step = StringEnd(paused);
  stringLength_ += step.used;
  return step;
}

InputDecoder::Step InputDecoder::StringEnd(bool paused) {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const char b = held_[i];
    if (b == '\a' || b == '\x18' || b == '\x1a') {
      mode_ = Mode::Ground;
      return {i + 1, false};
    }
    if (b != EscapeByte) continue;
    if (i + 1 == held_.size()) {
      if (!paused) return {i, i == 0};
      mode_ = Mode::Ground;
      return {i + 1, false};  // given up with an Escape pending: it goes with the string
    }
    mode_ = Mode::Ground;
    return {held_[i + 1] == '\\' ? i + 2 : i, false};
  }
  return {held_.size(), false};
}

// Inside a bracketed paste: characters come out as pasted text until the end mark.
InputDecoder::Step InputDecoder::PasteStep(bool paused, InputList& out) {
  if (held_[0] == EscapeByte) {
    std::string_view rest(held_);
    if (rest.substr(0, PasteEnd.size()) == PasteEnd) {
      mode_ = Mode::Ground;
      return {PasteEnd.size(), false};
    }
    if (rest.size() < PasteEnd.size() && PasteEnd.substr(0, rest.size()) == rest) {
      if (!paused) return {0, true};
      mode_ = Mode::Ground;  // the end mark cut off: the paste ends here
      return {rest.size(), false};
    }
    return {1, false};  // an Escape inside pasted text is dropped
  }
  return CharacterStep(0, paused, out, true);
}

KeyList InputDecoder::KeysForComplete(std::string_view sequence) const {
  auto found = described_.find(sequence);
  if (found != described_.end()) return {found->second};
  std::u32string rest(sequence.begin() + 1, sequence.end());
  return KeysForSequence(rest);
}

}  // namespace zib::platform
