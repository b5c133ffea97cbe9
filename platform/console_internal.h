// Shared between the platform's own files: the one way a program ends.
#pragma once

#include <string>

namespace zib::platform {

// Shows the last frame, gives the display back, prints the last words and throws ProgramEnded
// with the code. Once a program has ended, only throws ProgramEnded again with the first code.
// Without showLastFrame the screen as it stands is not drawn first (the terminal has gone, or
// the program is hidden).
[[noreturn]] void EndProgram(int code, const std::string& lastWords, bool showLastFrame = true);

// A program's mistake in using zib (no console, a menu item out of range): gives the terminal
// back, writes "zib: " and the mistake as one line on standard error and exits with
// MisuseExitCode.
constexpr int MisuseExitCode = 70;
[[noreturn]] void StopOnMisuse(const std::string& mistake);

}  // namespace zib::platform
