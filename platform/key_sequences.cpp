// The PC scan-code tables and the reading of CSI and SS3 sequences (see key_sequences.h).
#include "key_sequences.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "cp437.h"

namespace zib::platform {
namespace keys {
namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

// Alt with a character on its own: the PC has scan codes only for letters, digits, '-' and '='.
KeyList KeysForAltCharacter(unsigned char ch) {
  if (auto scanCode = AltScanFor(ch)) return {Extended(*scanCode)};
  return {};
}

namespace {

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

}  // namespace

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

}  // namespace keys

KeyList KeysForCharacter(char32_t ch) {
  using keys::Character;
  if (ch == 0) return {keys::Extended(scan::Nul)};
  if (ch == 127 || ch == key::Backspace) return {Character(key::Backspace)};
  if (ch < 127) return {Character(static_cast<unsigned char>(ch))};
  int code = CodeForGlyph(ch);
  if (code < 0) return {};
  return {Character(static_cast<unsigned char>(code))};
}

}  // namespace zib::platform
