// A program for the end-to-end tests of the terminal console. It shows every code page 437 glyph
// and every colour combination, then echoes each key it reads on the key row as
// "Key <count>: [<character>]" or "Key <count>: [0+<scan code>]", leaving the cursor after it, and
// adds the echo to a log of the latest keys. It reads keys as an input field does, so that keys a
// test sends in one burst all reach it (on a screen that reads commands a burst of printable keys
// is a paste, and dropped).
//
// Some keys also have a job, done after their echo:
//   q  closes the toolkit (exit code 0, "Zib Succesfully Closed.")
//   x  ends with exit code 3, the screen as it stands
//   b  rings the bell
//   p  shows "pausing", pauses, then shows "paused"
//   i  polls for keys a while without drawing anything, then rings the bell
//   e  calls exit(4) without going through the console
//   k  crashes with a segmentation fault
// Ctrl-C ends the program through the break check.
#include <sys/mman.h>

#include <cstdlib>
#include <string>

#include "backend.h"
#include "cell_model.h"
#include "console.h"
#include "console_probe.h"
#include "zib.h"

using namespace zib;

namespace {

using namespace probe;

constexpr std::size_t LogLength = 60;

void DrawGlyphChart() {
  for (int code = 0; code < 256; ++code) {
    platform::Screen().At(GlyphLeft - 1 + code % 16, GlyphTop - 1 + code / 16) =
        platform::Cell{static_cast<std::uint8_t>(code), platform::Attr(colour::LightGrey, colour::Black)};
  }
}

void DrawColourChart() {
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      platform::Screen().At(ColourLeft - 1 + foreground, ColourTop - 1 + background) =
          platform::Cell{ColourSample, platform::Attr(foreground, background)};
    }
  }
  for (int foreground = 0; foreground < 16; ++foreground) {
    platform::Screen().At(ColourLeft - 1 + foreground, BlinkRow - 1) =
        platform::Cell{ColourSample, platform::Attr(foreground, BlinkBackground, true)};
  }
}

void WriteRow(int row, const std::string& text) {
  SetTextColour(colour::LightGrey);
  SetBackColour(colour::Black);
  MoveCursor(1, row);
  WriteText(std::string(ScreenColumns - 1, ' '));
  MoveCursor(1, row);
  WriteText(text);
}

// Polls as a program that waits for a key between frames would, with nothing to draw.
void IdleThenRing() {
  for (int i = 0; i < IdlePolls; ++i) {
    KeyWaiting();
    Pause(IdlePollMs);
  }
  WriteChar(key::Bell);
}

// A write to a read-only page: a real fault, not one a sanitizer would catch first.
void Crash() {
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
  std::abort();
}

void PauseAndReport() {
  WriteRow(StateRow, "pausing");
  Pause(PauseMs);
  WriteRow(StateRow, "paused");
}

}  // namespace

int main() {
  platform::StartTerminalConsole();
  DrawGlyphChart();
  DrawColourChart();
  WriteRow(StateRow, "ready");
  BeginTextEntry();
  std::string log;
  for (int count = 1;; ++count) {
    unsigned char ch = GetKey();
    std::string echo = ch == key::Extended ? "0+" + std::to_string(GetKey()) : std::to_string(ch);
    log += echo + " ";
    if (log.size() > LogLength) log.erase(0, log.size() - LogLength);
    WriteRow(LogRow, "Log: " + log);
    WriteRow(KeyRow, "Key " + std::to_string(count) + ": [" + echo + "]");
    switch (ch) {
      case 'q': CloseToolkit();
      case 'x': Terminate(3);
      case 'b': WriteChar(key::Bell); break;
      case 'p': PauseAndReport(); break;
      case 'i': IdleThenRing(); break;
      case 'e': std::exit(4);
      case 'k': Crash();
      default: break;
    }
  }
}
