// What the console needs from the outside world: a display for the cells, a source of keys, a
// clock and a way out. Exactly one backend is active at a time.
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include <cstdint>
#include <string>

#include "cell_model.h"

namespace zib::platform {

// One key as the console hands it out: a character, or (ch 0) an extended key with its scan code.
struct Key {
  unsigned char ch = 0;
  unsigned char scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void Show(const CellModel& screen) = 0;  // make the display match the model
  virtual Key ReadKey() = 0;                        // waits for a key
  virtual bool KeyReady() = 0;
  virtual void Sleep(int milliseconds) = 0;
  virtual void Bell() = 0;
  // An input field starts (true) or has ended with its Return (false) reading keys; see
  // BeginTextEntry in console.h.
  virtual void TextEntry(bool /*reading*/) {}
  virtual long HundredthsSinceMidnight() = 0;  // the clock the random numbers are seeded from
  // Restores the display, writes the last words (code page 437 text, lines ending with '\n') to
  // standard output and ends the program with the exit code.
  [[noreturn]] virtual void End(int exitCode, const std::string& lastWords) = 0;
};

// Makes the backend the active one and puts the console into its start state (screen, window,
// colours, break check on, random sequence). Pass nullptr to detach.
void UseBackend(Backend* backend);

// Detaches the backend if it is the active one.
void DetachBackend(const Backend* backend);

// The active console's cells.
CellModel& Screen();

// The character GetKey would give next, without taking it: true with *ch set when a key waits
// (an extended key's 0, or its held scan code), false when none does.
bool PeekKey(unsigned char* ch);

// Starts the terminal backend on the process's terminal (standard input and output).
void StartTerminalConsole();

}  // namespace zib::platform
