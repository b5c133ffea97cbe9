#include "backend.h"
#include "demos.h"

using namespace zib;

int main() {
  platform::StartTerminalConsole();
  RunDemoTwo();
}
