// Shared between the platform's own files: the one way a program ends.
#pragma once

#include <string>

namespace zib::platform {

// Shows the last frame, restores the display, prints the last words and ends with the code.
[[noreturn]] void EndProgram(int code, const std::string& lastWords);

}  // namespace zib::platform
