// zibdemo1: a menu bar with two items, a drop-down menu under each, an about box, and a box the
// user moves round the desktop with the arrow keys.
#include <algorithm>

#include "demos.h"
#include "zib.h"

using namespace zib;

namespace {

// The loops read scan codes and characters alike, without telling them apart: each cursor key
// and the capital letter with its code (Up and H, F10 and D, ...) do the same.
static_assert(scan::Home == 'G' && scan::Up == 'H' && scan::Left == 'K');
static_assert(scan::Right == 'M' && scan::Down == 'P' && scan::F10 == 'D');

const ShortText Title(80, ' ');
const ShortText Status = "ESC Quit  F1 Help  F10 Menu ";
const ShortText BoxStatus =
    "Arrw. Keys Move Window  F10 Return to Main Environment" + ShortText(21, ' ');

const ShortText InformationEntry = "Information";
const ShortText RunDemoEntry = "Run Demo";
const ShortText ExitEntry = "Exit  Ctrl-Q";
const ShortText NoEntry;

const ShortText Return(1, key::Return);
const ShortText UpKey = ExtendedKey(scan::Up);
const ShortText DownKey = ExtendedKey(scan::Down);
const ShortText LeftKey = ExtendedKey(scan::Left);
const ShortText RightKey = ExtendedKey(scan::Right);

constexpr int InformationCol = 2;
constexpr int RunDemoCol = 9;
constexpr int MenuRow = 2;
constexpr int EntryColOffset = 2;
constexpr int MenuWidth = 16;  // a MenuBox's frame

// The movable box keeps its frame and shadow on the desktop between the title and status rows.
constexpr int BoxLeftmost = 2, BoxRightmost = 47;
constexpr int BoxTopmost = 3, BoxBottommost = 17;

void LoadSettings() {
  ColourScheme.DesktopFore = colour::Blue;
  ColourScheme.DesktopBack = colour::LightGrey;
  ColourScheme.BarFore = colour::Red;
  ColourScheme.BoxText = colour::Blue;
  ColourScheme.BoxBack = colour::LightGrey;
  ColourScheme.BoxFrame = colour::Blue;
  ColourScheme.FillChar = glyph::MediumShade;
  ColourScheme.MenuFore = colour::Blue;
  ColourScheme.MenuBack = colour::Green;
  ColourScheme.HighlightBack = colour::Green;
  MenuBarItems[1] = " = ";
  MenuBarItems[2] = " Demo ";
  for (int item = 3; item <= 7; ++item) MenuBarItems[item] = "";
}

// --- The about box and the Information menu --------------------------------------------------

void ShowAboutBox() {
  FourLineBox("This is a demo of Zib 1.0", "", "", "Zib toolkit demonstration", 25, 8);
  ForgetMouseAreas();
  WaitForReturn();
  EraseFourLineBox(25, 8);
}

// The mouse while the drop-down menu at menuCol with `items` entries is open: a click outside it
// closes it (Left: the menus close on Left or Right), one on its frame does nothing, one on the
// = item gives barOneKeys, and the wheel moves the selection. The caller adds the entries.
void DeclareMenuMouse(int menuCol, int items, const ShortText& barOneKeys) {
  ForgetMouseAreas();
  AddClickArea(1, 1, ScreenColumns, ScreenRows, LeftKey);
  AddClickArea(menuCol, MenuRow, menuCol + MenuWidth - 1, MenuRow + items + 1, "");
  AddMenuBarClickArea(1, barOneKeys);
  SetWheelKeys(UpKey, DownKey);
}

void OpenInformationMenu() {
  MenuBox(InformationEntry, NoEntry, NoEntry, NoEntry, NoEntry, NoEntry, NoEntry, NoEntry,
          InformationCol, MenuRow, 1);
  WriteHighlightedAt(InformationCol + EntryColOffset, MenuRow + 1, InformationEntry);
  for (;;) {
    DeclareMenuMouse(InformationCol, 1, LeftKey);
    AddMenuBarClickArea(2, LeftKey + RightKey + Return);
    AddMenuEntryClickArea(InformationCol, MenuRow, 1, Return);
    const unsigned char ch = GetKey();
    if (ch == scan::Right || ch == scan::Left) {
      EraseFourLineBox(1, MenuRow);
      return;
    }
    if (ch == key::Return) ShowAboutBox();
  }
}

// --- The movable box ---------------------------------------------------------------------------

void DrawMovableBox(int col, int row) {
  FourLineBox("Use the arrow keys to move", "the window around the ", "screen.  F10 returns you",
              "back to the main environment.", col, row);
}

// Moves the box by one arrow key's scan code, held within its bounds. Returns false for any
// other code, which leaves the box erased.
bool MoveBox(unsigned char scanCode, int& col, int& row) {
  switch (scanCode) {
    case scan::Up: row = std::max(row - 1, BoxTopmost); return true;
    case scan::Down: row = std::min(row + 1, BoxBottommost); return true;
    case scan::Left: col = std::max(col - 1, BoxLeftmost); return true;
    case scan::Right: col = std::min(col + 1, BoxRightmost); return true;
    default: return false;
  }
}

// Runs until F10 (scan code 'D', the box then erased) or a plain D (the box left drawn).
void RunMovableBox() {
  ForgetMouseAreas();
  DrawBars("", BoxStatus);
  int col = BoxLeftmost, row = BoxTopmost;
  DrawMovableBox(col, row);
  unsigned char ch;
  do {
    ch = UpperCase(GetKey());
    if (ch != key::Extended) continue;
    EraseFourLineBox(col, row);
    ch = UpperCase(GetKey());
    if (MoveBox(ch, col, row)) {
      EraseFourLineBox(col, row);
      DrawMovableBox(col, row);
    }
  } while (ch != scan::F10);
}

// --- The Run Demo menu -------------------------------------------------------------------------

// Item 1 is "Run Demo", item 2 the exit entry, on the menu's first two rows.
void WriteRunDemoEntry(int item, bool highlighted) {
  const int col = RunDemoCol + EntryColOffset;
  const ShortText& text = item == 1 ? RunDemoEntry : ExitEntry;
  if (highlighted) {
    WriteHighlightedAt(col, MenuRow + item, text);
  } else {
    WriteAt(col, MenuRow + item, text);
  }
}

void DrawRunDemoMenu() {
  MenuBox(RunDemoEntry, ExitEntry, NoEntry, NoEntry, NoEntry, NoEntry, NoEntry, NoEntry, RunDemoCol,
          MenuRow, 2);
  WriteRunDemoEntry(1, true);
}

void OpenRunDemoMenu() {
  DrawRunDemoMenu();
  int current = 1;
  for (;;) {
    // A click on an entry moves the selection to it and chooses it.
    DeclareMenuMouse(RunDemoCol, 2, LeftKey + LeftKey + Return);
    AddMenuBarClickArea(2, LeftKey);
    AddMenuEntryClickArea(RunDemoCol, MenuRow, 1, (current == 1 ? "" : UpKey) + Return);
    AddMenuEntryClickArea(RunDemoCol, MenuRow, 2, (current == 2 ? "" : DownKey) + Return);
    const unsigned char ch = GetKey();
    const int other = 3 - current;
    if (ch == scan::Right || ch == scan::Left) {
      EraseFourLineBox(1, MenuRow);
      return;
    }
    if (ch == key::Return && current == 2) CloseToolkit();
    if (ch == key::Return) {
      EraseFourLineBox(RunDemoCol, MenuRow);
      RunMovableBox();
      DrawRunDemoMenu();
      current = 1;
      HighlightMenuItem(2);
    } else if (ch == scan::Up) {
      // The order of the two writes matters: WriteAt uses whatever colours are current.
      WriteRunDemoEntry(other, true);
      WriteRunDemoEntry(current, false);
      current = other;
    } else if (ch == scan::Down) {
      WriteRunDemoEntry(current, false);
      WriteRunDemoEntry(other, true);
      current = other;
    }
  }
}

// --- The menu bar ------------------------------------------------------------------------------

void Select(int& selected, int item) {
  UnhighlightMenuItem(selected);
  selected = item;
  HighlightMenuItem(selected);
}

}  // namespace

void RunDemoOne() {
  LoadSettings();
  DrawDesktop(Title, Status, glyph::MediumShade, colour::Blue, colour::LightGrey, colour::White);
  SetDefaultColours();
  DrawMenuBar();
  int selected = 1;
  HighlightMenuItem(selected);
  for (;;) {
    // A click on a bar item selects it and opens its menu.
    ForgetMouseAreas();
    for (int item = 1; item <= 2; ++item) {
      AddMenuBarClickArea(item, (item == selected ? "" : RightKey) + Return);
    }
    switch (UpperCase(GetKey())) {
      case key::Escape: CloseToolkit();
      case scan::Home: Select(selected, 1); break;
      case scan::Right:
      case scan::Left: Select(selected, 3 - selected); break;  // two items: next is previous
      case key::Return:
      case scan::Down:
        if (selected == 1) {
          OpenInformationMenu();
        } else {
          OpenRunDemoMenu();
        }
        break;
      default: break;
    }
  }
}
