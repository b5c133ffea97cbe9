// Turns what the terminal sends into the keys GetKey hands out: a character, or (ch 0) an
// extended key with its PC scan code. Nothing here talks to curses; the terminal backend passes in
// what it read, and names key codes the way curses' keyname() names them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend.h"

namespace platform {

using KeyList = std::vector<Key>;

// A key code named as curses names it ("KEY_F(13)", "KEY_HOME", "kLFT5"). Empty when the key has
// no counterpart on the PC keyboard.
KeyList KeysForCursesName(std::string_view name);

// A character read from the terminal. Control characters keep their code (Backspace, 127 and 8,
// gives 8; 0 gives the extended key 3), and any other Unicode character gives its code page 437
// code, or nothing when there is none.
KeyList KeysForCharacter(char32_t ch);

// What followed an Escape that curses could not match to a key: nothing (the Escape key itself),
// Alt with a letter or digit, or a control sequence, and whatever came after that. Returns
// nullopt while the input so far could still grow into a longer sequence, unless inputEnded says
// no more is coming. Sequences that stand for no key, or were cut off, are dropped whole; a
// character that cuts a sequence short is not part of it.
std::optional<KeyList> KeysAfterEscape(std::u32string_view rest, bool inputEnded);

// Escape sequences that terminals send for keys, which a terminal description may lack. Each one,
// decoded by KeysAfterEscape, gives exactly one key.
const std::vector<std::string>& FallbackSequences();

// Decodes curses key codes. Standard codes and the extended ones a terminal description adds
// (whose numbers differ from entry to entry) are looked up by name; codes the backend gave to
// fallback sequences are bound directly.
class KeyDecoder {
 public:
  // nameOf returns curses' name for a code, or nullptr when it has none.
  explicit KeyDecoder(std::function<const char*(int)> nameOf) : nameOf_(std::move(nameOf)) {}

  void Bind(int code, Key key) { bound_[code] = key; }
  KeyList Decode(int code) const;

 private:
  std::function<const char*(int)> nameOf_;
  std::map<int, Key> bound_;
};

}  // namespace platform
