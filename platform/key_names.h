// Curses' names for key codes, turned into the keys GetKey hands out. Nothing here talks to
// curses: the terminal backend passes in curses' name for each code.
#pragma once

#include <functional>
#include <string_view>

#include "key_sequences.h"

namespace zib::platform {

// A key code named as curses names it ("KEY_F(13)", "KEY_HOME", "kLFT5"). Empty when the key has
// no counterpart on the PC keyboard.
KeyList KeysForCursesName(std::string_view name);

// Decodes curses key codes. Standard codes and the extended ones a terminal description adds
// (whose numbers differ from entry to entry) are looked up by name.
class KeyDecoder {
 public:
  // nameOf returns curses' name for a code, or nullptr when it has none.
  explicit KeyDecoder(std::function<const char*(int)> nameOf) : nameOf_(std::move(nameOf)) {}

  KeyList Decode(int code) const;

 private:
  std::function<const char*(int)> nameOf_;
};

}  // namespace zib::platform
