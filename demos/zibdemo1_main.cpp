/*
 * Starts the terminal console, then runs the first demo, which never returns.
 */
#include "backend.h"
#include "demos.h"

int main() {
  platform::StartTerminalConsole();
  RunDemoOne();
}
