#include <zib/backend.h>  // platform::StartTerminalConsole

#include "menus.h"

using namespace zib;

int main() {
  platform::StartTerminalConsole();
  RunMenus();
}
