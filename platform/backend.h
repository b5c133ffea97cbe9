// What the console needs from the outside world: a display for the cells, a source of keys, a
// clock and a way out. Exactly one backend is active at a time.
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include <cstdint>
#include <optional>
#include <string>

#include "cell_model.h"

namespace zib::platform {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void Show(const CellModel& screen) = 0;  // make the display match the model
  virtual Input ReadInput() = 0;  // waits for a key or a mouse event
  virtual bool KeyReady() = 0;
  virtual void Sleep(int milliseconds) = 0;
  virtual void Bell() = 0;
  // An input field starts (true) or has ended with its Return (false) reading keys; see
  // BeginTextEntry in console.h.
  virtual void TextEntry(bool /*reading*/) {}
  virtual long HundredthsSinceMidnight() = 0;  // the clock the random numbers are seeded from
  // The program has ended with the exit code: gives the display back and writes the last words
  // (code page 437 text, lines ending with '\n') to standard output. The console then throws
  // ProgramEnded; nothing is drawn or read through this backend afterwards.
  virtual void End(int exitCode, const std::string& lastWords) = 0;
};

// Makes the backend the active one, in the console's start state (screen, window, colours, break
// check on, random sequence). Consoles nest: the one active before keeps its state and is active
// again once this one is detached. nullptr detaches every console.
void UseBackend(Backend* backend);

// Detaches the backend, wherever it stands among the nested consoles.
void DetachBackend(const Backend* backend);

// The active console's cells, and those of the console a given backend drives.
CellModel& Screen();
const CellModel& ScreenOf(const Backend* backend);

// The exit code the program on the active console ended with, if it has ended; and forgetting
// that end, for a console that runs another program.
std::optional<int> ProgramEndedWith();
void ForgetProgramEnd();

// The character GetKey would give next, without taking it: true with *ch set when a key waits
// (an extended key's 0, or its held scan code), false when none does.
bool PeekKey(unsigned char* ch);

// Starts the terminal backend on the process's terminal (standard input and output).
void StartTerminalConsole();

}  // namespace zib::platform
