// The byte state machine of the input decoder (see input_decoder.h).
#include "input_decoder.h"

#include <cstddef>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "utf8.h"

namespace zib::platform {
namespace {

using keys::Character;
using keys::KeysForAltCharacter;
using keys::KeysForSequence;

constexpr char EscapeByte = '\x1b';
constexpr std::string_view PasteStart = "\x1b[200~";
constexpr std::string_view PasteEnd = "\x1b[201~";
constexpr std::string_view SgrMouseStart = "\x1b[<";
constexpr std::string_view X10MouseStart = "\x1b[M";
constexpr int X10Offset = 32;  // X10 reports send each number plus 32
constexpr int MaxMouseNumber = 65535;

bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameterOrIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x3F; }

// Introducers of the strings terminals send as replies: OSC, DCS, APC, PM and SOS.
bool IsStringIntroducer(unsigned char b) { return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X'; }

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

// Digits only, and not too many for an int.
std::optional<int> DecimalNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// A report's button code as a mouse event at no cell yet: the low two bits name the button (3:
// let go, in X10's form), 4, 8 and 16 are Shift, Alt and Ctrl, 32 motion, 64 the wheel, 128 the
// extra buttons. Motion, the sideways wheel and the extra buttons give no event.
MouseEvent MouseForButtonCode(int code, bool letGo) {
  MouseEvent m;
  if ((code & (32 | 128)) != 0) return m;
  const int low = code & 3;
  if ((code & 64) != 0) {
    if (low > 1 || letGo) return m;
    m.action = low == 0 ? MouseEvent::Action::WheelUp : MouseEvent::Action::WheelDown;
  } else if (low == 3) {
    m.action = MouseEvent::Action::Release;
  } else {
    m.action = letGo ? MouseEvent::Action::Release : MouseEvent::Action::Press;
    m.button = static_cast<unsigned char>(low + 1);
  }
  m.modifiers = static_cast<unsigned char>(((code & 4) != 0 ? MouseEvent::Shift : 0) |
                                           ((code & 8) != 0 ? MouseEvent::Alt : 0) |
                                           ((code & 16) != 0 ? MouseEvent::Ctrl : 0));
  return m;
}

// The event at a cell; none when the cell is not on the window's grid.
MouseEvent AtCell(MouseEvent m, int x, int y) {
  if (x < 1 || y < 1 || x > MaxMouseNumber || y > MaxMouseNumber) return {};
  m.x = x;
  m.y = y;
  return m;
}

// Exactly three decimal numbers separated by ';', each within MaxMouseNumber; false otherwise.
bool ThreeNumbers(std::string_view text, int (&numbers)[3]) {
  int count = 0;
  int value = 0;
  bool digits = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ';') {
      if (!digits || count == 3) return false;
      numbers[count++] = value;
      value = 0;
      digits = false;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > MaxMouseNumber) return false;
    digits = true;
  }
  return count == 3;
}

// "CSI < b;x;y M" (pressed, or the wheel) or "... m" (let go), and rxvt's "CSI b;x;y M", whose
// button code is X10's. Nothing when the sequence is neither.
MouseEvent MouseForSequence(std::string_view sequence) {
  const char final = sequence.back();
  int numbers[3];
  if (sequence.starts_with(SgrMouseStart)) {
    if ((final != 'M' && final != 'm') ||
        !ThreeNumbers(sequence.substr(3, sequence.size() - 4), numbers)) {
      return {};
    }
    return AtCell(MouseForButtonCode(numbers[0], final == 'm'), numbers[1], numbers[2]);
  }
  if (final != 'M' || !ThreeNumbers(sequence.substr(2, sequence.size() - 3), numbers) ||
      numbers[0] < X10Offset) {
    return {};
  }
  return AtCell(MouseForButtonCode(numbers[0] - X10Offset, false), numbers[1], numbers[2]);
}

// X10's report: "CSI M" and three bytes, each a number plus 32.
MouseEvent MouseForX10(std::string_view bytes) {
  auto number = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]) - X10Offset; };
  if (number(0) < 0) return {};
  return AtCell(MouseForButtonCode(number(0), false), number(1), number(2));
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
  // The awaited reply may come in pieces as far apart as a long sequence's.
  if (awaitedRow_ && held_.size() >= 2 && held_.compare(0, 2, "\x1b[") == 0 &&
      held_.find_first_not_of("0123456789;", 2) == std::string::npos) {
    return Waiting::Long;
  }
  // A mouse report may come in pieces, like a long sequence: none of it may leak as keys.
  if (held_.starts_with(SgrMouseStart) || held_.starts_with(X10MouseStart)) return Waiting::Long;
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

void InputDecoder::EmitMouse(const MouseEvent& mouse, InputList& out) {
  if (dropNext_) {
    dropNext_ = false;
    return;
  }
  if (mouse.action != MouseEvent::Action::None) out.push_back({Key{}, 0, mouse});
}

// A whole control sequence: a mouse report, or the keys it names.
void InputDecoder::EmitComplete(std::string_view sequence, InputList& out) {
  int numbers[3];
  const bool rxvtMouse = sequence[1] == '[' && sequence.back() == 'M' &&
                         ThreeNumbers(sequence.substr(2, sequence.size() - 3), numbers) &&
                         !described_.contains(sequence);
  if (sequence.starts_with(SgrMouseStart) || rxvtMouse) {
    EmitMouse(MouseForSequence(sequence), out);
  } else {
    Emit(KeysForComplete(sequence), out);
  }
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
    EmitMouse(MouseForX10(std::string_view(held_).substr(first + 1, 3)), out);
    return {first + 4, false};
  }
  bool digitsOnly = true;
  for (std::size_t i = first; i < held_.size(); ++i) {
    const auto b = static_cast<unsigned char>(held_[i]);
    // rxvt ends its shifted keys with '$' straight after the number.
    const bool rxvtShift = csi && b == '$' && i > first && digitsOnly;
    if (IsFinal(b) || rxvtShift) {
      std::string_view sequence = std::string_view(held_).substr(0, i + 1);
      if (csi && b == 'R' && TakeCursorReport(sequence, out)) return {i + 1, false};
      if (sequence == PasteStart) {
        dropNext_ = false;
        ++pastes_;
        mode_ = Mode::Paste;
        return {i + 1, false};
      }
      EmitComplete(sequence, out);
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

// The awaited reply, "CSI row ; column R" on the awaited row. An Escape just before it was
// typed on its own: a reply is never a key that Alt could go with.
bool InputDecoder::TakeCursorReport(std::string_view sequence, InputList& out) {
  if (!awaitedRow_) return false;
  const std::string_view body = sequence.substr(2, sequence.size() - 3);
  const std::size_t separator = body.find(';');
  if (separator == std::string_view::npos) return false;
  const std::optional<int> row = DecimalNumber(body.substr(0, separator));
  const std::optional<int> column = DecimalNumber(body.substr(separator + 1));
  if (!row || !column || *row != *awaitedRow_) return false;
  awaitedRow_.reset();
  reportedColumn_ = column;
  if (dropNext_) {
    dropNext_ = false;
    Emit({Character(key::Escape)}, out);
  }
  return true;
}

KeyList InputDecoder::KeysForComplete(std::string_view sequence) const {
  auto found = described_.find(sequence);
  if (found != described_.end()) return {found->second};
  std::u32string rest(sequence.begin() + 1, sequence.end());
  return KeysForSequence(rest);
}

}  // namespace zib::platform

