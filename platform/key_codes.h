// The keys GetKey hands out: the characters with names of their own, and the scan codes of the
// extended keys.
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

namespace zib {

// --- Keys ----------------------------------------------------------------------------------
// GetKey hands out one character a call; a function or cursor key gives 0, then its scan code.
namespace key {
constexpr unsigned char Extended = 0;
constexpr unsigned char CtrlC = 3;
constexpr unsigned char Bell = 7;
constexpr unsigned char Backspace = 8;  // also Ctrl-H
constexpr unsigned char Tab = 9;
constexpr unsigned char LineFeed = 10;
constexpr unsigned char Return = 13;
constexpr unsigned char Escape = 27;
}  // namespace key

namespace scan {
constexpr unsigned char ShiftTab = 15;
constexpr unsigned char AltQ = 16;  // Alt-Q 16 ... Alt-P 25, Alt-A 30 ... Alt-L 38, Alt-Z 44 ... Alt-M 50
constexpr unsigned char F1 = 59;    // F1 59 ... F10 68
constexpr unsigned char F2 = 60;
constexpr unsigned char F9 = 67;
constexpr unsigned char F10 = 68;
constexpr unsigned char Home = 71;
constexpr unsigned char Up = 72;
constexpr unsigned char PageUp = 73;
constexpr unsigned char Left = 75;
constexpr unsigned char Centre = 76;
constexpr unsigned char Right = 77;
constexpr unsigned char End = 79;
constexpr unsigned char Down = 80;
constexpr unsigned char PageDown = 81;
constexpr unsigned char Insert = 82;
constexpr unsigned char Delete = 83;
constexpr unsigned char ShiftF1 = 84;  // ... ShiftF10 93
constexpr unsigned char CtrlF1 = 94;   // ... CtrlF10 103
constexpr unsigned char AltF1 = 104;   // ... AltF10 113
constexpr unsigned char CtrlLeft = 115;
constexpr unsigned char CtrlRight = 116;
constexpr unsigned char CtrlEnd = 117;
constexpr unsigned char CtrlPageDown = 118;
constexpr unsigned char CtrlHome = 119;
constexpr unsigned char Alt1 = 120;  // Alt-1 120 ... Alt-0 129
constexpr unsigned char CtrlPageUp = 132;
constexpr unsigned char F11 = 133;
constexpr unsigned char F12 = 134;
}  // namespace scan

}  // namespace zib
