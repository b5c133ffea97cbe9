#include "backend.h"
#include "vandlock.h"

using namespace zib;

int main() {
  platform::StartTerminalConsole();
  RunVandlock();
}
