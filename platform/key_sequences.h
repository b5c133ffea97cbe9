// The keys the terminal's control sequences and characters stand for, on the PC keyboard: the
// scan-code tables of keys with Shift, Ctrl and Alt forms, and the reading of CSI and SS3
// sequences. Pure functions; nothing here reads or talks to a terminal.
#pragma once

#include <string_view>
#include <vector>

#include "console_types.h"

namespace zib::platform {

using KeyList = std::vector<Key>;

// A character read from the terminal. Control characters keep their code (Backspace, 127 and 8,
// gives 8; 0 gives the extended key 3), and any other Unicode character gives its code page 437
// code, or nothing when there is none.
KeyList KeysForCharacter(char32_t ch);

// What the key names and the byte decoder share with the sequence tables.
namespace keys {

constexpr Key Extended(unsigned char scanCode) { return Key{key::Extended, scanCode}; }
constexpr Key Character(unsigned char ch) { return Key{ch, 0}; }

// The keys with Shift, Ctrl and Alt forms.
enum class Base {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PageUp, Left, Centre, Right, End, Down, PageDown, Insert, Delete,
};

// Modifiers as terminals number them: 1 plus the sum of Shift 1, Alt 2, Ctrl 4 and Meta 8.
constexpr int ShiftBit = 1, AltBit = 2, CtrlBit = 4, MetaBit = 8;
constexpr int Plain = 1;

// The key with the modifier number as terminals send it (Plain for none).
Key ModifiedKey(Base base, int modifier);
// F1 for 0, F2 for 1, ...
Base FunctionKey(int index);

// Alt with a character on its own; empty when the PC has no scan code for it.
KeyList KeysForAltCharacter(unsigned char ch);

// A complete control sequence, from its introducer ('[' for CSI, 'O' for SS3) to its final byte.
// Empty when it names no key.
KeyList KeysForSequence(std::u32string_view sequence);

}  // namespace keys
}  // namespace zib::platform
