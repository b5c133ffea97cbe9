// The platform services every program stands on: an 80x25 colour text console of code page 437
// characters, keys read one at a time, and text files in the current directory.
//
// All procedures act on the one active console (see backend.h for how it is shown and fed).
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console_types.h"
#include "cp437.h"
#include "text_file.h"

namespace zib {

// A text of code page 437 bytes. Routines that take a ShortText cut it to their own maximum.
using ShortText = std::string;

// Cuts a text to at most max characters.
ShortText CutText(const ShortText& text, int max);

// Pads a text with blanks to `width` characters; a longer text stays as it is.
ShortText PadText(const ShortText& text, int width);

// A UTF-8 text as code page 437 bytes, for WriteText and the toolkit: each character becomes the
// code that shows it ("Zoë" gives "Zo" and 137), a character the code page has no glyph for, and
// each byte that is not UTF-8, becomes standIn.
ShortText FromUtf8(std::string_view utf8, unsigned char standIn = '?');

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

// Waits for a key; returns its character, or 0 and on the next call its scan code. A mouse event
// gives the keys the screen under it gives (see "The mouse" below), or is passed over.
unsigned char GetKey();

// True when a key or a held scan code waits; consumes nothing.
bool KeyWaiting();

// An input field calls BeginTextEntry before it reads its first key and EndTextEntry once its
// Return has been read. Only in between does pasted text reach GetKey, and only up to its first
// line end; elsewhere a paste is dropped with one bell, and so is a burst of printable keys (three
// or more that come together, a paste the terminal did not mark). EndTextEntry also drops, with
// one bell, whatever arrived in the same burst as that Return, so that pasted lines never run as
// commands.
void BeginTextEntry();
void EndTextEntry();

// --- The mouse ------------------------------------------------------------------------------
// Where the terminal reports the mouse, a left click and a notch of the wheel become keys, by
// what the screen shows under the mouse: the toolkit and programs declare it with these routines
// before they read keys. Everything else the mouse does (other buttons, letting a button go, a
// click outside every area, the wheel where no wheel keys are set) is passed over in silence.
// Nothing the mouse gives is pasted or typed text: an input field gets only the keys declared.
// With Shift held the terminal keeps the mouse for itself, to select text.
//
// Keys are given as a key text: a character stands for itself, and 0 followed by a scan code for
// an extended key (ExtendedKey(scan::Up) gives that pair).

// The key text of an extended key: 0 and its scan code.
std::string ExtendedKey(unsigned char scanCode);

// A left click on a cell from x1,y1 to x2,y2 (screen columns and rows) gives the keys. An area
// declared later lies on top of those before it.
void AddClickArea(int x1, int y1, int x2, int y2, const std::string& keys);

// The keys a notch of the wheel gives, up and down, wherever the mouse is; empty: none.
void SetWheelKeys(const std::string& up, const std::string& down);

// Forgets every click area and the wheel's keys: from here on the mouse gives nothing.
void ForgetMouseAreas();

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

// --- Starting and ending -------------------------------------------------------------------
// A program runs on one console at a time: the terminal (RunInTerminal) or, in tests, a
// HeadlessConsole (headless_backend.h). Every console routine is called on the thread that
// started the console. A console routine called with no console started stops the program with
// one line on standard error ("zib: GetKey was called with no console started ...") and exit code
// 70.
//
// Terminate, CloseToolkit, CloseScreen, the break key and a failed checked file operation end the
// program the same way on both: the display is given back and the last words written, then
// ProgramEnded is thrown, so that the stack unwinds and destructors run, and RunInTerminal or
// HeadlessConsole::Run hands back the exit code. ProgramEnded is no std::exception. A catch (...)
// that swallows it does not keep the program going: the next console routine called outside the
// unwinding ends the process with the exit code, as std::exit does (while the stack unwinds, a
// destructor's drawing does nothing), and a program that returns after swallowing its end still
// gives its code to Run. Thrown through a noexcept function or out of main, it also ends the
// process with the exit code as std::exit does, without unwinding the stack. (ProgramEnded is
// declared in console_types.h.)
// Starts the console on the process's terminal, runs the program and returns its exit code once
// the terminal has been given back (0, and no last words, when the program returns):
//   int main() { return zib::RunInTerminal(RunHello); }
int RunInTerminal(const std::function<void()>& program);

// Gives the terminal back at once: the modes it had, attributes off, the cursor shown, the normal
// screen, and what the program wrote to standard error meanwhile. Async-signal-safe, for a
// program's own signal handler that decides to end the program; nothing may be drawn after it.
// A program's handlers for termination signals (SIGTERM, SIGHUP, SIGINT, ...) run with the
// terminal still taken, whether they were installed before or after the console started: the
// program decides whether to go on drawing or to give the terminal back and end.
void GiveBackTerminal();

}  // namespace zib
