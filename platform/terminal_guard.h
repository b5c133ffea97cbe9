// Giving the terminal back when the program dies of a signal, and noticing window size changes.
// Used by the terminal backend; nothing here knows about curses.
#pragma once

#include <string>

namespace zib::platform {

// Saves the modes of the terminal on standard input, then installs the handlers: every signal
// whose default action ends the process (termination, crash and real-time signals) restores
// those modes and writes the restore bytes (while the terminal is taken) before the signal takes
// its course; SIGTSTP gives the terminal back the same way, stops, and on SIGCONT takes it again
// with the program's modes and the resume bytes; a window size change, and any SIGCONT, is noted
// for a redraw. Call before curses starts, so that curses leaves these signals to us. Signals
// ignored at start (nohup) stay ignored. SIGKILL and SIGSTOP cannot be caught: after SIGKILL,
// `reset` mends the terminal.
void InstallTerminalGuard();

// Whether the program has the terminal in its own modes. Set it before curses starts and clear it
// once the terminal has been given back the normal way. While it is taken, standard error (when
// it is that terminal) is held, and written out once the terminal is given back.
void SetTerminalTaken(bool taken);
bool TerminalTaken();

// Gives the terminal back as a fatal signal's handler does: the saved modes, the restore bytes,
// what standard error held. Async-signal-safe; does nothing while the terminal is not taken.
void RestoreTerminalNow();

// The terminal's own sequences that undo the program's screen: attributes off, cursor shown,
// keypad mode off, normal screen. Written in one piece by a fatal signal's handler.
void SetRestoreBytes(const std::string& bytes);

// The terminal's sequences that take it again after a stop: alternate screen, keypad mode,
// bracketed paste.
void SetResumeBytes(const std::string& bytes);

// Becomes readable when the window size has changed; -1 when no pipe could be made.
int ResizeWakeFd();

// True once after each window size change or continue (or NoteResize); empties the wake-up pipe.
bool TakeResize();
void NoteResize();

}  // namespace zib::platform
