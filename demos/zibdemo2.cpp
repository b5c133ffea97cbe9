// zibdemo2: a welcome box, a command box, and a display that piles up boxes of three sizes at
// random places until a key is pressed.
#include <array>
#include <string>

#include "demos.h"
#include "zib.h"

using namespace zib;

namespace {

// F9's scan code is compared like a character, so F9 runs the display as C does.
static_assert(scan::F9 == 'C');

const ShortText Title =
    PadText("Zib Demo 2  -  zibdemo2, a demonstration of the Zib window toolkit", ScreenColumns);
const ShortText CommandStatus = "ESC Exit  C Cool Display";
const ShortText DisplayStatus = "Pressing a Key Stops Output & Returns to Main Environment";

constexpr int BoxCol = 25, BoxRow = 8;
constexpr int DisplayPauseMs = 125;

void ShowWelcome() {
  FourLineBox("ZIBDEMO2.EXE shows that", "multiple windows can be", "opened at one time.",
              "ZIBDEMO1 can scroll windows", BoxCol, BoxRow);
  // The label sits on the box's bottom frame line, red on the light grey the box left set.
  SetTextColour(colour::Red);
  WriteAt(34, 13, " Press Return ");
  AddClickArea(34, 13, 47, 13, "\r");  // a click on the label is Return
  WaitForReturn();
  ForgetMouseAreas();
  EraseFourLineBox(BoxCol, BoxRow);
}

void DrawCommandBox() {
  ColourScheme.BoxText = colour::Magenta;
  ColourScheme.BoxBack = colour::Green;
  ColourScheme.BoxFrame = colour::Red;
  FourLineBox(" Press C or ESC ", " C Cool Display", " ESC Exit", "", BoxCol, BoxRow);
  SetDefaultColours();
}

// --- The random display ------------------------------------------------------------------------

// Display lines 1 to 10 (l[0] to l[9]): three credit lines, the hint, and numbered lines.
using DisplayLines = std::array<ShortText, 10>;

DisplayLines MakeDisplayLines() {
  DisplayLines l = {"ZIBDEMO2 random display", "Drawn with the Zib toolkit",
                    "Zib window toolkit demo", "Press a key to stop output."};
  for (int k = 5; k <= 10; ++k) l[static_cast<std::size_t>(k - 1)] = "Line " + std::to_string(k);
  return l;
}

// Each corner's column is drawn before its row: the two draws stay in that order.
void DrawOnePass(const DisplayLines& l) {
  int col = RandomBelow(30);
  int row = RandomBelow(16);
  SixLineBox(l[0], l[1], l[2], l[3], l[4], l[5], col, row);
  col = RandomBelow(45);
  row = RandomBelow(17);
  FourLineBox(l[0], l[1], l[2], l[3], col, row);
  col = RandomBelow(25);
  row = RandomBelow(13);
  TenLineBox(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8], l[9], col, row);
}

// Boxes pile up in the window between the title and status rows until a key waits; the key is
// left for the command loop to read.
void RunDisplay() {
  const DisplayLines lines = MakeDisplayLines();
  DrawBars(Title, DisplayStatus);
  DefineWindow(1, 2, ScreenColumns, ScreenRows - 1);
  do {
    SeedRandomFromClock();
    Pause(DisplayPauseMs);
    DrawOnePass(lines);
  } while (!KeyWaiting());
  DefineWindow(1, 1, ScreenColumns, ScreenRows);
  DrawDesktop(Title, CommandStatus);
  DrawCommandBox();
}

}  // namespace

void RunDemoTwo() {
  SetDefaultColours();
  DrawDesktop(Title, CommandStatus);
  ShowWelcome();
  DrawCommandBox();
  for (;;) {
    switch (UpperCase(GetKey())) {
      case key::Escape: CloseToolkit();
      case 'C': RunDisplay(); break;
      default: break;
    }
  }
}
