// The platform services every program stands on: an 80x25 colour text console of code page 437
// characters, keys read one at a time, and text files in the current directory.
//
// All procedures act on the one active console (see backend.h for how it is shown and fed).
#pragma once

#include <cstdint>
#include <string>

#include "cp437.h"
#include "key_codes.h"
#include "text_file.h"

namespace zib {

// A text of code page 437 bytes. Routines that take a ShortText cut it to their own maximum.
using ShortText = std::string;

// Cuts a text to at most max characters.
ShortText CutText(const ShortText& text, int max);

// Pads a text with blanks to `width` characters; a longer text stays as it is.
ShortText PadText(const ShortText& text, int width);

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

// --- Keys ----------------------------------------------------------------------------------
// GetKey hands out one character a call; a function or cursor key gives 0, then its scan code.
// key:: and scan:: (key_codes.h) name them.

// --- Screen geometry -----------------------------------------------------------------------
constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// --- The console ---------------------------------------------------------------------------

// Sets the output window in screen coordinates and moves the cursor to its 1,1.
// Ignored unless 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25.
void DefineWindow(int x1, int y1, int x2, int y2);

// Blanks the window in the current colours; the cursor goes to 1,1.
void ClearWindow();

// Moves the cursor within the window; a cell outside it is ignored and the cursor stays.
void MoveCursor(int col, int row);

// Foreground colour; above 15 the low four bits, blinking. The background is kept.
void SetTextColour(int colour);

// Background colour (only the low three bits count).
void SetBackColour(int colour);

// Write at the cursor: 7 rings the bell, 8 steps left (not past the window's first column),
// 13 goes to the first column, 10 one row down; other characters are stored and the cursor
// moves on, wrapping at the right edge and scrolling the window up past the bottom row.
void WriteText(const ShortText& text);
void WriteChar(unsigned char ch);
void WriteLine(const ShortText& text);  // adds 13 and 10

// Waits for a key; returns its character, or 0 and on the next call its scan code.
unsigned char GetKey();

// True when a key or a held scan code waits; consumes nothing.
bool KeyWaiting();

// An input field calls BeginTextEntry before it reads its first key and EndTextEntry once its
// Return has been read. Only in between does pasted text reach GetKey, and only up to its first
// line end; elsewhere a paste is dropped with one bell. EndTextEntry also drops, with one bell,
// whatever arrived in the same burst as that Return (a paste the terminal did not mark as one),
// so that pasted lines never run as commands.
void BeginTextEntry();
void EndTextEntry();

// Waits the given number of milliseconds. Keys typed meanwhile wait to be read.
void Pause(int milliseconds);

// Next pseudo-random integer from 0 to n-1 (0 when n is 0 or less).
int RandomBelow(int n);

// Restarts the random sequence from the time of day, to the hundredth of a second.
void SeedRandomFromClock();

// a to z become A to Z; every other character is unchanged.
unsigned char UpperCase(unsigned char ch);

// On (the start state): Ctrl-C ends the program with exit code 255 after "^C" and a line end.
// Off: Ctrl-C reads as the character 3.
void SetBreakCheck(bool on);

// Kept for programs that ask writes to wait for the display's retrace; no wait is needed here.
void SetRetraceWait(bool on);

// Ends the program with the exit code; the screen stays as the program left it.
[[noreturn]] void Terminate(int code);

}  // namespace zib
