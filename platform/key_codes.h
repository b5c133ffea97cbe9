// The keys GetKey hands out: characters with names of their own (key::), and the PC scan codes
// that follow the 0 of a function, cursor or Alt key (scan::), each with its name.
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include <array>

namespace zib {

namespace key {
// Keys whose ch is this value carry their scan code in the second field, built as Key{Extended,
// code}; a NUL byte therefore never comes out as a character, since KeysForCharacter turns it into
// scan::Nul.
constexpr unsigned char Extended = 0;  // a scan code follows
// Ctrl with a letter is the letter masked with 31, so Ctrl-c and Ctrl-C both give this value ('c'
// is 0x63, and 0x63 & 31 = 3); it shares the number 3 with scan::Nul, and only a leading Extended
// tells the two apart.
constexpr unsigned char CtrlC = 3;
constexpr unsigned char Bell = 7;
// KeysForCharacter maps DEL (127) to this value as well, so both backspace bytes reach GetKey as
// the same key.
constexpr unsigned char Backspace = 8;  // also Ctrl-H
// Tab with Shift in a modifier report becomes scan::ShiftTab rather than this character.
constexpr unsigned char Tab = 9;
constexpr unsigned char LineFeed = 10;
// SS3 M (keypad Enter) and the curses name KEY_ENTER also give this value.
constexpr unsigned char Return = 13;
// A lone Escape becomes this key only once input pauses; when another Escape follows it, the
// decoder drops the key after it instead.
constexpr unsigned char Escape = 27;
}  // namespace key

// Every scan code a terminal's keys can give. Shift with a cursor or editing key gives the key's
// own code, and so does Alt with keypad 5 (Centre): the PC keyboard has no other.
namespace scan {
// Sent for a NUL byte, and for Ctrl with '@', space or '2' in a modifier report.
constexpr unsigned char Nul = 3;  // Ctrl-2, Ctrl-@, Ctrl-Space
constexpr unsigned char ShiftTab = 15;

// Alt with a letter: the codes follow the rows of the keyboard.
constexpr unsigned char AltQ = 16;
constexpr unsigned char AltW = 17;
constexpr unsigned char AltE = 18;
constexpr unsigned char AltR = 19;
constexpr unsigned char AltT = 20;
constexpr unsigned char AltY = 21;
constexpr unsigned char AltU = 22;
constexpr unsigned char AltI = 23;
constexpr unsigned char AltO = 24;
constexpr unsigned char AltP = 25;
// The second row starts afresh at 30: L, ninth in ASDFGHJKL, is 30 + 8 = 38.
constexpr unsigned char AltA = 30;
constexpr unsigned char AltS = 31;
constexpr unsigned char AltD = 32;
constexpr unsigned char AltF = 33;
constexpr unsigned char AltG = 34;
constexpr unsigned char AltH = 35;
constexpr unsigned char AltJ = 36;
constexpr unsigned char AltK = 37;
constexpr unsigned char AltL = 38;
// The third row starts at 44: M, seventh in ZXCVBNM, is 44 + 6 = 50.
constexpr unsigned char AltZ = 44;
constexpr unsigned char AltX = 45;
constexpr unsigned char AltC = 46;
constexpr unsigned char AltV = 47;
constexpr unsigned char AltB = 48;
constexpr unsigned char AltN = 49;
constexpr unsigned char AltM = 50;

// The decoder reaches every function key through its own table, one entry per key, not by
// arithmetic on these codes, so F11 and F12 need not follow F10.
constexpr unsigned char F1 = 59;
constexpr unsigned char F2 = 60;
constexpr unsigned char F3 = 61;
constexpr unsigned char F4 = 62;
constexpr unsigned char F5 = 63;
constexpr unsigned char F6 = 64;
constexpr unsigned char F7 = 65;
constexpr unsigned char F8 = 66;
constexpr unsigned char F9 = 67;
constexpr unsigned char F10 = 68;

// Codes 74 and 78 are not used; ScanName gives nullptr for them.
constexpr unsigned char Home = 71;
constexpr unsigned char Up = 72;
constexpr unsigned char PageUp = 73;
constexpr unsigned char Left = 75;
// Alt with keypad 5 also gives this code, since the decoder's table has no Alt form for it.
constexpr unsigned char Centre = 76;  // keypad 5, the "begin" key
constexpr unsigned char Right = 77;
constexpr unsigned char End = 79;
constexpr unsigned char Down = 80;
constexpr unsigned char PageDown = 81;
constexpr unsigned char Insert = 82;
constexpr unsigned char Delete = 83;

// The Shift, Ctrl and Alt forms of F1 to F10 each run in the same order as the plain keys.
constexpr unsigned char ShiftF1 = 84;
constexpr unsigned char ShiftF2 = 85;
constexpr unsigned char ShiftF3 = 86;
constexpr unsigned char ShiftF4 = 87;
constexpr unsigned char ShiftF5 = 88;
constexpr unsigned char ShiftF6 = 89;
constexpr unsigned char ShiftF7 = 90;
constexpr unsigned char ShiftF8 = 91;
constexpr unsigned char ShiftF9 = 92;
constexpr unsigned char ShiftF10 = 93;
constexpr unsigned char CtrlF1 = 94;
constexpr unsigned char CtrlF2 = 95;
constexpr unsigned char CtrlF3 = 96;
constexpr unsigned char CtrlF4 = 97;
constexpr unsigned char CtrlF5 = 98;
constexpr unsigned char CtrlF6 = 99;
constexpr unsigned char CtrlF7 = 100;
constexpr unsigned char CtrlF8 = 101;
constexpr unsigned char CtrlF9 = 102;
constexpr unsigned char CtrlF10 = 103;
constexpr unsigned char AltF1 = 104;
constexpr unsigned char AltF2 = 105;
constexpr unsigned char AltF3 = 106;
constexpr unsigned char AltF4 = 107;
constexpr unsigned char AltF5 = 108;
constexpr unsigned char AltF6 = 109;
constexpr unsigned char AltF7 = 110;
constexpr unsigned char AltF8 = 111;
constexpr unsigned char AltF9 = 112;
constexpr unsigned char AltF10 = 113;

// The decoder gives these whenever the modifier has Ctrl set, even with Alt or Shift held too,
// because Ctrl is checked first.
constexpr unsigned char CtrlLeft = 115;
constexpr unsigned char CtrlRight = 116;
constexpr unsigned char CtrlEnd = 117;
constexpr unsigned char CtrlPageDown = 118;
constexpr unsigned char CtrlHome = 119;

// Alt with a digit, '-' and '=': the top row of the keyboard.
constexpr unsigned char Alt1 = 120;
constexpr unsigned char Alt2 = 121;
constexpr unsigned char Alt3 = 122;
constexpr unsigned char Alt4 = 123;
constexpr unsigned char Alt5 = 124;
constexpr unsigned char Alt6 = 125;
constexpr unsigned char Alt7 = 126;
constexpr unsigned char Alt8 = 127;
constexpr unsigned char Alt9 = 128;
// As in the letter rows, these codes follow the row 1234567890-= from Alt1: '0' is tenth, so 120 +
// 9 = 129, and '=' is twelfth, so 120 + 11 = 131.
constexpr unsigned char Alt0 = 129;
constexpr unsigned char AltMinus = 130;
constexpr unsigned char AltEquals = 131;

constexpr unsigned char CtrlPageUp = 132;
constexpr unsigned char F11 = 133;
constexpr unsigned char F12 = 134;
constexpr unsigned char ShiftF11 = 135;
constexpr unsigned char ShiftF12 = 136;
constexpr unsigned char CtrlF11 = 137;
constexpr unsigned char CtrlF12 = 138;
constexpr unsigned char AltF11 = 139;
constexpr unsigned char AltF12 = 140;

// Codes 142 and 144 are not used: no key gives them.
constexpr unsigned char CtrlUp = 141;
constexpr unsigned char CtrlCentre = 143;
constexpr unsigned char CtrlDown = 145;
constexpr unsigned char CtrlInsert = 146;
constexpr unsigned char CtrlDelete = 147;

// Alt or Meta with a cursor or editing key, used when Ctrl is not also held; 154, 156 and 158 are
// not used.
constexpr unsigned char AltHome = 151;
constexpr unsigned char AltUp = 152;
constexpr unsigned char AltPageUp = 153;
constexpr unsigned char AltLeft = 155;
constexpr unsigned char AltRight = 157;
constexpr unsigned char AltEnd = 159;
constexpr unsigned char AltDown = 160;
constexpr unsigned char AltPageDown = 161;
constexpr unsigned char AltInsert = 162;
constexpr unsigned char AltDelete = 163;

}  // namespace scan

// Pairs a scan code with its printable name, for AllScans and ScanName.
struct NamedScan {
  unsigned char code;
  const char* name;  // the constant's own name: "AltUp"
};

// Every scan:: constant, in the order of its code.
constexpr auto AllScans = std::to_array<NamedScan>({
    {scan::Nul, "Nul"}, {scan::ShiftTab, "ShiftTab"}, {scan::AltQ, "AltQ"}, {scan::AltW, "AltW"},
    {scan::AltE, "AltE"}, {scan::AltR, "AltR"}, {scan::AltT, "AltT"}, {scan::AltY, "AltY"},
    {scan::AltU, "AltU"}, {scan::AltI, "AltI"}, {scan::AltO, "AltO"}, {scan::AltP, "AltP"},
    {scan::AltA, "AltA"}, {scan::AltS, "AltS"}, {scan::AltD, "AltD"}, {scan::AltF, "AltF"},
    {scan::AltG, "AltG"}, {scan::AltH, "AltH"}, {scan::AltJ, "AltJ"}, {scan::AltK, "AltK"},
    {scan::AltL, "AltL"}, {scan::AltZ, "AltZ"}, {scan::AltX, "AltX"}, {scan::AltC, "AltC"},
    {scan::AltV, "AltV"}, {scan::AltB, "AltB"}, {scan::AltN, "AltN"}, {scan::AltM, "AltM"},
    {scan::F1, "F1"}, {scan::F2, "F2"}, {scan::F3, "F3"}, {scan::F4, "F4"}, {scan::F5, "F5"},
    {scan::F6, "F6"}, {scan::F7, "F7"}, {scan::F8, "F8"}, {scan::F9, "F9"}, {scan::F10, "F10"},
    {scan::Home, "Home"}, {scan::Up, "Up"}, {scan::PageUp, "PageUp"}, {scan::Left, "Left"},
    {scan::Centre, "Centre"}, {scan::Right, "Right"}, {scan::End, "End"}, {scan::Down, "Down"},
    {scan::PageDown, "PageDown"}, {scan::Insert, "Insert"}, {scan::Delete, "Delete"},
    {scan::ShiftF1, "ShiftF1"}, {scan::ShiftF2, "ShiftF2"}, {scan::ShiftF3, "ShiftF3"},
    {scan::ShiftF4, "ShiftF4"}, {scan::ShiftF5, "ShiftF5"}, {scan::ShiftF6, "ShiftF6"},
    {scan::ShiftF7, "ShiftF7"}, {scan::ShiftF8, "ShiftF8"}, {scan::ShiftF9, "ShiftF9"},
    {scan::ShiftF10, "ShiftF10"}, {scan::CtrlF1, "CtrlF1"}, {scan::CtrlF2, "CtrlF2"},
    {scan::CtrlF3, "CtrlF3"}, {scan::CtrlF4, "CtrlF4"}, {scan::CtrlF5, "CtrlF5"},
    {scan::CtrlF6, "CtrlF6"}, {scan::CtrlF7, "CtrlF7"}, {scan::CtrlF8, "CtrlF8"},
    {scan::CtrlF9, "CtrlF9"}, {scan::CtrlF10, "CtrlF10"}, {scan::AltF1, "AltF1"},
    {scan::AltF2, "AltF2"}, {scan::AltF3, "AltF3"}, {scan::AltF4, "AltF4"}, {scan::AltF5, "AltF5"},
    {scan::AltF6, "AltF6"}, {scan::AltF7, "AltF7"}, {scan::AltF8, "AltF8"}, {scan::AltF9, "AltF9"},
    {scan::AltF10, "AltF10"}, {scan::CtrlLeft, "CtrlLeft"}, {scan::CtrlRight, "CtrlRight"},
    {scan::CtrlEnd, "CtrlEnd"}, {scan::CtrlPageDown, "CtrlPageDown"}, {scan::CtrlHome, "CtrlHome"},
    {scan::Alt1, "Alt1"}, {scan::Alt2, "Alt2"}, {scan::Alt3, "Alt3"}, {scan::Alt4, "Alt4"},
    {scan::Alt5, "Alt5"}, {scan::Alt6, "Alt6"}, {scan::Alt7, "Alt7"}, {scan::Alt8, "Alt8"},
    {scan::Alt9, "Alt9"}, {scan::Alt0, "Alt0"}, {scan::AltMinus, "AltMinus"},
    {scan::AltEquals, "AltEquals"}, {scan::CtrlPageUp, "CtrlPageUp"}, {scan::F11, "F11"},
    {scan::F12, "F12"}, {scan::ShiftF11, "ShiftF11"}, {scan::ShiftF12, "ShiftF12"},
    {scan::CtrlF11, "CtrlF11"}, {scan::CtrlF12, "CtrlF12"}, {scan::AltF11, "AltF11"},
    {scan::AltF12, "AltF12"}, {scan::CtrlUp, "CtrlUp"}, {scan::CtrlCentre, "CtrlCentre"},
    {scan::CtrlDown, "CtrlDown"}, {scan::CtrlInsert, "CtrlInsert"},
    {scan::CtrlDelete, "CtrlDelete"}, {scan::AltHome, "AltHome"}, {scan::AltUp, "AltUp"},
    {scan::AltPageUp, "AltPageUp"}, {scan::AltLeft, "AltLeft"}, {scan::AltRight, "AltRight"},
    {scan::AltEnd, "AltEnd"}, {scan::AltDown, "AltDown"}, {scan::AltPageDown, "AltPageDown"},
    {scan::AltInsert, "AltInsert"}, {scan::AltDelete, "AltDelete"},
});

// The name of a scan code ("AltUp" for 152), or nullptr for a code no key gives.
constexpr const char* ScanName(unsigned char code) {
  // A linear search over every entry, which can run in a constant expression because ScanName is
  // constexpr.
  for (const NamedScan& named : AllScans) {
    // Each code appears once in AllScans, so the first match is the only one.
    if (named.code == code) return named.name;
  }
  // Reached for any code that is not listed, such as 0, 74 or 142.
  return nullptr;
}

}  // namespace zib
