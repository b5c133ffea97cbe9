#include <zib/backend.h>  // platform::StartTerminalConsole

#include "hello.h"

using namespace zib;

int main() {
  platform::StartTerminalConsole();
  RunHello();
}
