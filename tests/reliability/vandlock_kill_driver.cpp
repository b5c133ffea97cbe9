// Deletes the names given on the command line from the list in the current directory, one after
// another, each in a vandlock session of its own on the headless console: D, the name, Return, Y,
// Return, then Escape. The Escape comes late on the headless console's clock, so that a deletion
// waiting for the list (the busy box reads keys meanwhile) waits to its end instead of taking the
// Escape as its cancel. Before deletion i starts it writes "S i" on standard output, and "D i"
// once that session has ended, so that whoever kills it knows which deletion was in flight.
//
//   usage: vandlock_kill_driver NAME...
#include <unistd.h>

#include <cstdio>
#include <string>

#include "headless_backend.h"
#include "vandlock.h"

using namespace zib;

namespace {

constexpr long EscapeAtMs = 60L * 60 * 1000;

void Say(char what, int index) {
  const std::string line = std::string(1, what) + " " + std::to_string(index) + "\n";
  if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    Say('S', i - 1);
    platform::HeadlessConsole console("d" + std::string(argv[i]) + "\ry\r");
    console.AddKeys("\x1b", EscapeAtMs);
    const int exitCode = console.Run(RunVandlock);
    if (exitCode != 0) {
      std::fprintf(stderr, "deleting %s ended with %d: %s\n", argv[i], exitCode, console.Output().c_str());
      return 2;
    }
    Say('D', i - 1);
  }
  return 0;
}
