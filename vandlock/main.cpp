#include "backend.h"
#include "vandlock.h"

int main() {
  platform::StartTerminalConsole();
  RunVandlock();
}
