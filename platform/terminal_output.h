// The terminal backend's drawing on its own: frames go out through a curses screen of a given
// terminal type into any file (a null sink, a file of bytes), exactly as the backend sends them to
// its terminal. For measuring the output path; it takes no terminal modes, signals or keys.
#pragma once

#include <cstdio>
#include <memory>

#include "cell_model.h"

namespace zib::platform {

class TerminalOutput {
 public:
  virtual ~TerminalOutput() = default;
  // Sends what differs from the last frame (the first frame whole); nothing when nothing changed.
  virtual void Show(const CellModel& screen) = 0;
};

// An 80x25 screen of the terminal type (TERM's when null) writing to out, or null when curses
// does not know the type. One at a time, and never beside the terminal console.
std::unique_ptr<TerminalOutput> OpenTerminalOutput(const char* termType, std::FILE* out);

}  // namespace zib::platform
