// The terminal input decoder under any input: every key it hands out is a character or an
// extended key with a PC scan code, and no byte from inside a control sequence ever comes out as
// a typed character.
//
// The input is the terminal's stream as the backend reads it: bytes below 0x80 and 0x80 to 0xBF
// are characters of that code, a byte from 0xC0 to 0xFE starts a three-byte character of any code
// point, and 0xFF is a pause long enough to end an open sequence. Escape and what follows it go
// to KeysAfterEscape a character at a time, as the backend feeds it; every other character goes to
// KeysForCharacter. The first bytes are also tried as a curses key name.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "fuzz_input.h"
#include "key_decoder.h"

namespace {

using platform::Key;
using platform::KeyList;

constexpr char32_t Pause = 0x110000;  // not a character: the terminal sent nothing for a while

// The scan codes of the PC keyboard's extended keys (3 is Ctrl-2, the NUL key).
bool IsPcScanCode(unsigned char scanCode) {
  constexpr std::array<std::array<int, 2>, 20> Ranges = {{
      {3, 3},       {15, 25},   {30, 38},   {44, 50},   {59, 68},   {71, 73},   {75, 77},
      {79, 83},     {84, 113},  {115, 119}, {120, 131}, {132, 140}, {141, 141}, {143, 143},
      {145, 147},   {151, 153}, {155, 155}, {157, 157}, {159, 163}, {0, -1},
  }};
  for (const auto& range : Ranges) {
    if (scanCode >= range[0] && scanCode <= range[1]) return true;
  }
  return false;
}

void RequireWellFormed(const KeyList& keys) {
  for (const Key& k : keys) {
    if (k.ch != key::Extended) {
      fuzz::Require(k.scan == 0, "a character key carries no scan code");
    } else {
      fuzz::Require(IsPcScanCode(k.scan), "an extended key has a PC scan code");
    }
  }
}

std::u32string Characters(fuzz::FuzzInput& input) {
  std::u32string text;
  while (!input.Empty()) {
    const std::uint8_t b = input.Byte();
    if (b == 0xFF) {
      text.push_back(Pause);
    } else if (b >= 0xC0) {
      const std::uint32_t high = input.Byte();
      const std::uint32_t low = input.Byte();
      text.push_back(static_cast<char32_t>((((b & 0x3Fu) << 16) | (high << 8) | low) % 0x110000u));
    } else {
      text.push_back(b);
    }
  }
  return text;
}

// --- The reference: where control sequences lie in the stream ------------------------------
// A control sequence is Escape, then '[' (CSI) or 'O' (SS3), then parameter and intermediate bytes
// (0x20 to 0x3F), then a final byte (0x40 to 0x7E); the console form "Escape [ [ letter" is one
// too. A sequence that meets any other character, a pause or the end of the input stops there.
// Every character after the Escape up to where the sequence stops is inside it.

bool IsFinalByte(char32_t c) { return c >= 0x40 && c <= 0x7E; }
bool IsParameterByte(char32_t c) { return c >= 0x20 && c <= 0x3F; }

struct Sequence {
  std::size_t end;  // one past its last character
  bool complete;    // ends with a final byte
};

Sequence SequenceAt(const std::u32string& text, std::size_t escape) {
  std::size_t i = escape + 2;
  if (text[escape + 1] == '[' && i < text.size() && text[i] == '[') {
    if (i + 1 < text.size() && text[i + 1] != Pause && text[i + 1] != key::Escape) return {i + 2, true};
    return {i + 1, false};
  }
  while (i < text.size() && IsParameterByte(text[i])) ++i;
  if (i < text.size() && IsFinalByte(text[i])) return {i + 1, true};
  return {i, false};
}

// For each position, whether it lies inside a control sequence (after its Escape).
std::vector<bool> InsideSequences(const std::u32string& text) {
  std::vector<bool> inside(text.size(), false);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != key::Escape || (text[i + 1] != '[' && text[i + 1] != 'O')) continue;
    const Sequence sequence = SequenceAt(text, i);
    for (std::size_t j = i + 1; j < sequence.end; ++j) inside[j] = true;
  }
  return inside;
}

// --- Feeding the decoder as the backend does ----------------------------------------------

// Escape at text[escape]: hands the following characters over one at a time until the decoder
// has an answer, or a pause or the end of the input says no more is coming. Returns the position
// after the last character it took.
std::size_t DecodeAfterEscape(const std::u32string& text, std::size_t escape, KeyList& keys) {
  std::u32string rest;
  std::size_t i = escape + 1;
  for (;;) {
    if (auto decoded = platform::KeysAfterEscape(rest, false)) {
      keys = *decoded;
      return i;
    }
    if (i >= text.size() || text[i] == Pause) {
      keys = *platform::KeysAfterEscape(rest, true);
      return i;
    }
    rest.push_back(text[i++]);
    fuzz::Require(rest.size() <= 4096, "an open sequence is given up in time");
  }
}

void CheckStream(const std::u32string& text) {
  const std::vector<bool> inside = InsideSequences(text);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == Pause) {
      ++i;
      continue;
    }
    KeyList keys;
    if (text[i] != key::Escape) {
      keys = platform::KeysForCharacter(text[i]);
      fuzz::Require(keys.size() <= 1, "a character gives at most one key");
      fuzz::Require(keys.empty() || !inside[i] || keys.front().ch == key::Extended,
                    "no character from inside a control sequence is typed");
      RequireWellFormed(keys);
      ++i;
      continue;
    }
    const std::size_t start = i;
    i = DecodeAfterEscape(text, start, keys);
    RequireWellFormed(keys);
    if (i - start >= 3 && (text[start + 1] == '[' || text[start + 1] == 'O')) {
      const Sequence sequence = SequenceAt(text, start);
      if (sequence.complete && sequence.end == i) {
        fuzz::Require(keys.size() <= 1, "a control sequence gives at most one key");
      }
    }
  }
}

void CheckCursesName(const std::string& name) {
  const KeyList keys = platform::KeysForCursesName(name);
  fuzz::Require(keys.size() <= 1, "a curses key name gives at most one key");
  RequireWellFormed(keys);
  // Curses hands names over as C strings, so a name ends at its first NUL.
  const std::string cName(name.c_str());
  platform::KeyDecoder decoder([&cName](int) { return cName.c_str(); });
  fuzz::Require(decoder.Decode(600) == platform::KeysForCursesName(cName),
                "a decoded key code gives the keys of its name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput name(data, size < 24 ? size : 24);
  CheckCursesName(name.Rest());
  fuzz::FuzzInput input(data, size);
  CheckStream(Characters(input));
  return 0;
}
