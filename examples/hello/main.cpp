#include <zib/backend.h>  // platform::StartTerminalConsole

#include "hello.h"

int main() {
  platform::StartTerminalConsole();
  RunHello();
}
