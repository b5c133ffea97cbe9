// The plain values shared across the console: colours, screen size, keys and scan codes. Nothing
// here depends on how the console is shown or on files, so the cell model and the key decoder can
// be used on their own.
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include "key_codes.h"

namespace zib {

// --- Colours -------------------------------------------------------------------------------
// Foreground 0 to 15 (above 15: the low four bits, blinking); background 0 to 7.
namespace colour {
constexpr int Black = 0;
constexpr int Blue = 1;
constexpr int Green = 2;
constexpr int Cyan = 3;
constexpr int Red = 4;
constexpr int Magenta = 5;
constexpr int Brown = 6;
constexpr int LightGrey = 7;
constexpr int DarkGrey = 8;
constexpr int LightBlue = 9;
constexpr int LightGreen = 10;
constexpr int LightCyan = 11;
constexpr int LightRed = 12;
constexpr int LightMagenta = 13;
constexpr int Yellow = 14;
constexpr int White = 15;
constexpr int Blink = 16;
}  // namespace colour

// --- Screen geometry -----------------------------------------------------------------------
constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

namespace platform {

// One key as the console hands it out: a character, or (ch 0) an extended key with its scan code.
struct Key {
  unsigned char ch = 0;
  unsigned char scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

// Something done with the mouse, as the terminal reports it: a button pressed or let go, or a
// notch of the wheel, at a cell of the terminal's window (from 1,1), with the modifier keys held.
struct MouseEvent {
  enum class Action : unsigned char { None, Press, Release, WheelUp, WheelDown };
  static constexpr unsigned char Shift = 1;
  static constexpr unsigned char Alt = 2;
  static constexpr unsigned char Ctrl = 4;

  Action action = Action::None;
  unsigned char button = 0;  // 1 left, 2 middle, 3 right; 0 for the wheel and an unnamed release
  int x = 0;
  int y = 0;
  unsigned char modifiers = 0;  // Shift, Alt and Ctrl, or-ed
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// What the user did: a key, or (mouse.action not None) something with the mouse.
struct Input {
  Key key;
  MouseEvent mouse;
  bool IsMouse() const { return mouse.action != MouseEvent::Action::None; }
  friend bool operator==(const Input&, const Input&) = default;
};

}  // namespace platform
// What ends a program: thrown by Terminate and every other end (see console.h), caught by
// RunInTerminal and HeadlessConsole::Run. No std::exception.
struct ProgramEnded {
  int exitCode;
};

}  // namespace zib
