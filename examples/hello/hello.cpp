#include "hello.h"

#include <zib/zib.h>

using namespace zib;

// Ends only through CloseToolkit, so that a test can run it on the headless console.
void RunHello() {
  SetDefaultColours();
  DrawDesktop("Hello on zib", "ESC Exit  B Box");
  for (;;) {
    unsigned char k = GetKey();
    if (k == key::Extended) {  // a function or cursor key: drop its scan code too
      GetKey();
      continue;
    }
    switch (UpperCase(k)) {
      case key::Escape:
        CloseToolkit();
      case 'B':
        FourLineBox("Hello, world.", "", "", "Press Return", 25, 8);
        WaitForReturn();
        EraseFourLineBox(25, 8);
        break;
      default:
        break;
    }
  }
}
