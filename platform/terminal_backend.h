// The console in a real terminal, through ncursesw: the cells are drawn as their IBM PC glyphs in
// fixed colours, keys are turned into characters and PC scan codes, and the terminal is given back
// in its old state however the program ends.
//
// The backend object is one class whose parts live in a file per concern:
//   terminal_backend.cpp  start-up (refusing terminals it cannot drive, terminal_checks.h), curses
//                         modes, the clock and sleeping;
//   terminal_output.cpp   glyphs for the locale, colours, and sending changed cells;
//   terminal_size.cpp     the window's size, redrawing, and the message for a window too small;
//   terminal_input.cpp    reading the terminal's bytes and turning them into keys, pastes, hangups;
//   terminal_signals.cpp  giving the terminal back: restore and resume bytes, bracketed paste,
//                         leaving curses, the last words.
// Private to those files; nothing outside platform/ includes it.
#pragma once

#define NCURSES_WIDECHAR 1
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "backend.h"
#include "input_decoder.h"
#include "key_names.h"
#include "terminal_colours.h"

namespace zib::platform::terminal {


// How the 80x25 screen meets the window: whole; 24 of its rows with the hidden one marked; or not
// at all, a request for a larger window in its place.
enum class Layout { Whole, Short, TooSmall };

// How curses draws one attribute byte: a colour pair and video attributes.
struct Look {
  short pair;
  attr_t attributes;
};

// terminal_signals.cpp: what a fatal signal writes is made ready, and the normal way out.
void PrepareRestoreBytes();
void LeaveCurses();

// Bracketed paste: on once curses has the terminal, off again however the program ends.
void SwitchPasteMode(bool on);

// terminal_output.cpp: the locale (true when it is UTF-8), and whether its character set has a
// character.
bool ChooseLocale();
bool LocaleEncodes(char32_t glyph);

class TerminalBackend final : public Backend {
 public:
  TerminalBackend();

  void Start();
  bool StartDetached(const char* termType, std::FILE* out, std::FILE* in);
  void StopDetached();

  void Show(const CellModel& screen) override;
  Key ReadKey() override;
  bool KeyReady() override;
  void Sleep(int milliseconds) override;
  void Bell() override { beep(); }
  void TextEntry(bool reading) override;
  long HundredthsSinceMidnight() override;
  [[noreturn]] void End(int exitCode, const std::string& lastWords) override;

 private:
  void SetUpCurses();

  // Output
  void PrepareGlyphs();
  void PrepareColours();
  Look LookFor(std::uint8_t attribute);
  short Pair(int number, int foreground, int background);
  void PutCells(int x, int y, const Cell* cells, int count);
  void Flush();

  // Size
  void TakeSize(int columns, int rows);
  void HandleResize();
  void Redraw();
  void DrawTooSmallMessage();
  bool FollowCursor(int cursorY);
  void PutHiddenRowMark();
  bool DropHiddenKeys();
  bool DropWaitingKeys();
  [[noreturn]] void QuitUnseen();

  // Input
  void TeachKeysOnce();
  int HoldMs() const;
  void PollTerminal(int waitMs);
  void TakeBytes(const char* bytes, std::size_t count);
  void TakeWaitingInput();
  void Enqueue(const InputList& items);
  InputItem PopFront();
  void ClearPending();
  bool FrontReady();
  [[noreturn]] void HangUp();

  std::array<std::array<Cell, ScreenColumns>, ScreenRows> shown_{};
  bool shownValid_ = false;  // whether shown_ holds a frame yet
  int cursorX_ = -1, cursorY_ = -1;
  Layout layout_ = Layout::Whole;
  int top_ = 0;  // the screen row on the window's first row
  bool utf8_ = true;
  std::array<wchar_t, 256> glyphs_{};
  std::array<attr_t, 256> glyphAttributes_{};  // A_ALTCHARSET for glyphs of the alternate set
  std::array<bool, 256> narrow_{};  // whether the glyph takes exactly one column
  ColourDepth colourDepth_ = ColourDepth::Mono;
  std::array<ColourChoice, 128> colours_{};  // by foreground * 8 + background
  std::array<bool, 129> pairReady_{};
  SCREEN* detached_ = nullptr;
  KeyDecoder decoder_;
  InputDecoder input_;
  std::deque<InputItem> pending_;
  std::deque<std::size_t> readSizes_;  // how many of pending_'s items each read brought
  bool lastEndedRead_ = true;          // the last item handed out was the last of its read
  bool keysTaught_ = false;
  int escapeDelayMs_ = 25;
  std::chrono::steady_clock::time_point lastRead_{};
  bool textEntry_ = false;   // an input field is reading keys
  unsigned cutPaste_ = 0;    // the paste whose first line end an input field has had
  unsigned belledPaste_ = 0;  // the paste the bell has been rung for
  std::chrono::steady_clock::time_point burstUntil_{};  // input before this is a burst's rest
};

}  // namespace zib::platform::terminal
