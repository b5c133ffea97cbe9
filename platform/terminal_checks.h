// What is checked before a program takes its terminal, kept apart so that tests can ask. Each
// problem is told in plain words; the program prints it after its own name and ends.
#pragma once

#include <string>

namespace zib::platform {

// Empty when both standard input and standard output are terminals.
std::string StreamProblem(bool inputIsTerminal, bool outputIsTerminal);

// Empty when TERM names a terminal the programs can drive: one the terminal descriptions know,
// that can put the cursor anywhere on the screen.
std::string TerminalTypeProblem(const char* term);

// The whole message: "<program>: <problem>" and a line end.
std::string StartupMessage(const std::string& program, const std::string& problem);

// The Escape delay in milliseconds that ESCDELAY asks for: a whole number from 0 to 10,000,
// digits only. Anything else (unset, empty, negative, not a number, too large) gives the default.
int EscapeDelayFrom(const char* value, int fallback);

}  // namespace zib::platform
