// The terminal session: taking the terminal (refusing one the programs cannot drive, the locale,
// the guard, curses and its modes, bracketed paste) and giving it back however the program ends
// (the restore and resume bytes a signal writes, leaving curses, the last words). It draws
// nothing and reads no keys.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console_types.h"

namespace zib::platform::terminal {

// What a fatal signal writes is made ready, and the normal way out.
void PrepareRestoreBytes();
void LeaveCurses();

// Bracketed paste: on once curses has the terminal, off again however the program ends.
void SwitchPasteMode(bool on);

// Mouse reports (presses, releases and the wheel; no motion), where the terminal description names
// a mouse: on and off with bracketed paste.
void SwitchMouseMode(bool on);

// The curses modes everything relies on: keys raw and unechoed, colours started, cursor shown.
void SetCursesModes();

// The key sequences the terminal description names, with the keys they stand for.
std::vector<std::pair<std::string, Key>> DescribedKeys();

class TerminalSession {
 public:
  // cursesReady is called once curses has the terminal in its modes, before anything else is
  // sent: what it draws comes first.
  explicit TerminalSession(std::function<void()> cursesReady)
      : cursesReady_(std::move(cursesReady)) {}

  // Takes the process's terminal, or ends the program with a line that says why not.
  void Start();

  // Gives the terminal back and writes the last words; the console then ends the program.
  void End(const std::string& lastWords);

  // The terminal does not decode UTF-8 although the locale is UTF-8: what its bytes did to the
  // terminal is undone (before the screen is drawn again), the last words go out in plain
  // characters, and a line on standard error (held until the terminal is given back) says what
  // happened.
  void NoteUtf8NotDecoded();

  bool Utf8() const { return utf8_; }
  int EscapeDelay() const { return escapeDelayMs_; }  // in milliseconds

 private:
  void SetUpCurses();

  std::function<void()> cursesReady_;
  bool utf8_ = true;
  bool utf8Decoded_ = true;
  int escapeDelayMs_ = 25;
};

}  // namespace zib::platform::terminal
