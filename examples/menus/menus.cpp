/*
 * A two-menu bar program: F10 hands control to ChooseFromMenus, which redraws the open menu on
 * each key and returns a code of menu times ten plus entry, or 0 on Escape. RunMenus then redraws
 * the screen and acts on that code: a name for the status line, the file viewer, the exit, or the
 * about box. DrawScreen refills the shared MenuBarItems each time it draws.
 */
#include "menus.h"

#include <zib/zib.h>

#include <array>

using namespace zib;

namespace {

constexpr char Title[] = "Menus on zib";
constexpr int MenuCol = 1;
constexpr int MenuRow = 2;

// entries past count stay empty, and MenuBox is told count so only those rows show.
struct Menu {
  ShortText name;
  std::array<ShortText, 3> entries;
  int count;
};
const std::array<Menu, 2> Menus = {{{"File", {"Name...", "View...", "Exit"}, 3},
                                    {"Help", {"About", "", ""}, 1}}};

void DrawScreen(const ShortText& status) {
  DrawDesktop(Title, status);
  // MenuBarItems counts from 1, so Menus[0] is bar item 1.
  for (std::size_t i = 0; i < Menus.size(); ++i) MenuBarItems[static_cast<int>(i) + 1] = Menus[i].name;
  DrawMenuBar();
}

// The menu's box below its bar item, with the chosen entry highlighted.
void DrawMenu(int menu, int entry) {
  const Menu& m = Menus[static_cast<std::size_t>(menu - 1)];
  // Each menu sits nine columns right of the last: menu 2 opens at column 10.
  const int col = MenuCol + (menu - 1) * 9;
  MenuBox(m.entries[0], m.entries[1], m.entries[2], "", "", "", "", "", col, MenuRow, m.count);
  WriteHighlightedAt(col + 2, MenuRow + entry, m.entries[static_cast<std::size_t>(entry - 1)]);
}

// Asks for a text in a box; returns what was typed.
ShortText Ask(const ShortText& question, const ShortText& initial) {
  FourLineBox(question, "", "", "Return: done", 25, 8);
  ShortText answer = EditField(26, 10, 20, true, initial);
  EraseFourLineBox(25, 8);
  return answer;
}

void ViewFile() {
  const ShortText name = Ask("File to view:", "NOTES.TXT");
  SetTextColour(colour::LightGrey);
  SetBackColour(colour::Blue);
  // Clears the viewer's rows, then gives the whole screen back before the viewer runs.
  DefineWindow(1, 3, ScreenColumns, 24);  // the viewer's text window, cleared by the caller
  ClearWindow();
  DefineWindow(1, 1, ScreenColumns, ScreenRows);
  ViewTextFile(name);
  DrawScreen("F10 Menu  ESC Exit");
}

// Runs the menu bar until an entry is chosen or Escape; returns "menu * 10 + entry", or 0.
int ChooseFromMenus() {
  int menu = 1;
  int entry = 1;
  for (;;) {
    HighlightMenuItem(menu);
    DrawMenu(menu, entry);
    const unsigned char k = GetKey();
    // Plain keys get scan code 0, so a letter that equals a scan code, such as 'H', moves nothing.
    const unsigned char scanCode = k == key::Extended ? GetKey() : 0;
    const int count = Menus[static_cast<std::size_t>(menu - 1)].count;
    if (k == key::Return) return menu * 10 + entry;
    if (k == key::Escape) break;
    // Wraps downwards: with count 3, entry 3 gives 3 % 3 + 1 = 1.
    if (scanCode == scan::Down) entry = entry % count + 1;
    // Wraps upwards: with count 3, entry 1 gives (1 + 1) % 3 + 1 = 3; with count 1 it stays 1.
    if (scanCode == scan::Up) entry = (entry + count - 2) % count + 1;
    if (scanCode == scan::Left || scanCode == scan::Right) {
      UnhighlightMenuItem(menu);
      EraseFourLineBox(MenuCol + (menu - 1) * 9, MenuRow);
      DrawMenuBar();
      // With two menus, Left and Right both go to the other one: 2 % 2 + 1 = 1.
      menu = menu % static_cast<int>(Menus.size()) + 1;
      entry = 1;
    }
  }
  return 0;
}

}  // namespace

// Ends only through CloseToolkit, so that a test can run it on the headless console.
void RunMenus() {
  SetDefaultColours();
  ColourScheme.MenuFore = colour::White;
  ColourScheme.MenuBack = colour::Red;
  ColourScheme.HighlightBack = colour::Cyan;
  ColourScheme.InputFore = colour::Yellow;
  ColourScheme.InputBack = colour::Blue;
  ColourScheme.InputBlank = glyph::LightShade;
  ShortText status = "F10 Menu  ESC Exit";
  DrawScreen(status);
  for (;;) {
    const unsigned char k = GetKey();
    if (k == key::Escape) CloseToolkit();
    // GetKey runs a second time only for an extended key, so a whole function key is taken up.
    if (k != key::Extended || GetKey() != scan::F10) continue;
    const int choice = ChooseFromMenus();
    // Redrawing takes away the menu box left open.
    DrawScreen(status);
    switch (choice) {
      case 11:
        // Kept in status so that later redraws still show the greeting.
        status = "Hello, " + Ask("Your name:", "");
        DrawScreen(status);
        break;
      case 12:
        ViewFile();
        break;
      case 13:
        CloseToolkit();
      case 21:
        FourLineBox("A menu bar, an input field", "and the text viewer.", "", "Press Return", 25, 8);
        WaitForReturn();
        EraseFourLineBox(25, 8);
        break;
      default:
        break;
    }
  }
}
