// Placeholder: the terminal backend.
#include <cstdio>
#include <cstdlib>

#include "backend.h"

namespace platform {
void StartTerminalConsole() {
  std::fputs("no terminal backend yet\n", stderr);
  std::exit(1);
}
}  // namespace platform
