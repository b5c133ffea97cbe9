// A program of one's own on an installed zib: names of its own at global scope that zib has too
// (inside namespace zib), and a feature-test macro of its own before any header, compiled with
// every warning an error. Built as a program it prints the versions; built with OWN_PLUGIN it is a
// plug-in, a shared object, with the same check for a loader to call.
#define _XOPEN_SOURCE 700

#include <zib/headless_backend.h>
#include <zib/zib.h>

#include <cstdio>
#include <string>

int key = 1;
int io = 2;
void scan() {}
class TextFile {
 public:
  int lines = 0;
};
constexpr int ScreenRows = 50;
int paused = 0;
void Pause(int milliseconds) { paused += milliseconds; }
int terminatedWith = -1;
void Terminate(int code) { terminatedWith = code; }

namespace {

// Draws the desktop and ends on Escape, through zib's own names.
void RunOwn() {
  zib::SetDefaultColours();
  zib::DrawDesktop("Own program", "ESC Exit");
  while (zib::GetKey() != zib::key::Escape) {
  }
  zib::CloseToolkit();
}

}  // namespace

// 0 when the program ran on the headless console as it should, and this program's own names
// kept their own meaning.
extern "C" int OwnProgramCheck() {
  zib::platform::HeadlessConsole console("x\x1b");
  console.RecordScreens(true);
  int code = console.Run(RunOwn);
  Pause(5);
  Terminate(3);
  scan();
  TextFile file;
  bool ownNames = key == 1 && io == 2 && ScreenRows == 50 && paused == 5 && terminatedWith == 3 &&
                  file.lines == 0 && zib::ScreenRows == 25;
  bool ran = code == 0 && console.Screens().size() == 2 &&
             zib::platform::ScreenText(console.Screens()[0], 1, 1, 11, 1) == "Own program" &&
             console.Output() == "Zib Succesfully Closed.\n";
  return ownNames && ran ? 0 : 1;
}

#ifndef OWN_PLUGIN
int main() {
  static_assert(ZIB_VERSION_NUMBER ==
                ZIB_VERSION_MAJOR * 10000 + ZIB_VERSION_MINOR * 100 + ZIB_VERSION_PATCH);
  std::printf("headers %s %d\nlibrary %s %d\n", ZIB_VERSION, ZIB_VERSION_NUMBER, zib::Version(),
              zib::VersionNumber());
  return OwnProgramCheck();
}
#endif
