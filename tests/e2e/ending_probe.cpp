// A program for the end-to-end tests of how a program on zib ends in a terminal, next to code of
// its own: ending_probe <case>, where the case is
//   handler-before, handler-after  a SIGTERM handler of its own, installed before or after the
//                                  console started, that only counts; the loop shows the count
//   give-back                      a SIGTERM handler that gives the terminal back and exits 5
//   throw                          t throws an exception nobody catches
//   assert                         a fails an assert
//   catch-all                      a key loop inside a catch (...) that swallows everything
// In every case q closes the toolkit, and a destructor on the way out of the program's function
// leaves the file DESTROYED behind.
// It shows "ready" on row 1, and "handled <n>" on row 2 once its handler has counted n signals.
#undef NDEBUG
#include <unistd.h>

#include <cassert>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "zib.h"

namespace {

volatile std::sig_atomic_t signalsHandled = 0;

void CountSignal(int) { signalsHandled = signalsHandled + 1; }

void GiveBackAndEnd(int) {
  zib::GiveBackTerminal();
  _exit(5);
}

void Install(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

std::string probeCase;

struct LeavesAFileBehind {
  ~LeavesAFileBehind() {
    if (std::FILE* file = std::fopen("DESTROYED", "w")) std::fclose(file);
  }
};

void Show(int row, const std::string& text) {
  zib::SetTextColour(zib::colour::LightGrey);
  zib::SetBackColour(zib::colour::Black);
  zib::WriteAt(1, row, text);
}

void KeyLoop() {
  int shown = 0;
  for (;;) {
    while (!zib::KeyWaiting()) {
      if (signalsHandled != shown) {
        shown = signalsHandled;
        Show(2, "handled " + std::to_string(shown));
      }
      zib::Pause(20);
    }
    const unsigned char k = zib::GetKey();
    if (k == 'q') zib::CloseToolkit();
    if (k == 't') throw std::runtime_error("the probe threw");
    if (k == 'a') assert(k == 'b' && "the probe's assertion");
  }
}

void Program() {
  LeavesAFileBehind guard;
  if (probeCase == "handler-after") Install(CountSignal);
  Show(1, "ready");
  if (probeCase != "catch-all") {
    KeyLoop();
    return;
  }
  for (;;) {
    try {
      KeyLoop();
    } catch (...) {
      Show(3, "caught");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  probeCase = argc > 1 ? argv[1] : "";
  if (probeCase == "handler-before") Install(CountSignal);
  if (probeCase == "give-back") Install(GiveBackAndEnd);
  return zib::RunInTerminal(Program);
}
