// zib: a text-mode window toolkit on the console. Plain procedures draw straight onto the screen
// and forget: there is no window bookkeeping, and a box is taken away by painting the desktop
// pattern over its area. Positions are column and row in the active console window, from 1,1.
//
// The desktop, bar, box and erase routines come in two forms: the explicit form takes its colours
// as arguments; the scheme form reads them from ColourScheme at the moment of the call.
// Texts longer than 255 characters are cut to their first 255.
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include <array>
#include <cstdint>

#include "console.h"

namespace zib {

// --- Colour scheme ---------------------------------------------------------------------------

// The toolkit's one record of colours and fill characters. It has no start values: each program
// fills it (SetDefaultColours or field by field) before it draws. Only the low 8 bits of a colour
// field reach the console.
struct ColourSchemeRecord {
  std::int16_t MenuFore;       // selected menu-bar item
  std::int16_t MenuBack;
  std::int16_t HighlightBack;  // WriteHighlightedAt (its foreground is BoxText)
  std::int16_t DesktopFore;    // desktop pattern and erased areas
  std::int16_t DesktopBack;    // ... and the title and status rows
  std::int16_t BarFore;        // title and status texts
  std::int16_t BoxText;        // text in boxes and menus, unselected bar items, finished fields
  std::int16_t BoxBack;
  std::int16_t BoxFrame;       // box and menu frames
  unsigned char FillChar;      // the desktop's pattern character
  std::int16_t InputFore;      // an input field while it is edited
  std::int16_t InputBack;
  unsigned char InputBlank;    // marks the empty positions of an input field
};
extern ColourSchemeRecord ColourScheme;

// Sets FillChar 177, DesktopFore 1, DesktopBack 7, BarFore 4, BoxText 1, BoxBack 7, BoxFrame 1.
// The menu, highlight and input fields keep their values. Draws nothing.
void SetDefaultColours();

// --- Desktop and bars ------------------------------------------------------------------------

// Clears the whole screen (expected as the active window), covers it with the fill character
// (the 2000th character scrolls once, leaving row 25 blank), then writes the title at 1,1 and the
// status at 1,25 in the bar colour. Leaves the bar colour on the pattern background set, the
// cursor behind the status text.
void DrawDesktop(const ShortText& title, const ShortText& status, unsigned char fillChar,
                 int patternFore, int patternBack, int barColour);
void DrawDesktop(const ShortText& title, const ShortText& status);  // FillChar, DesktopFore/Back, BarFore

// Rewrites the status text at 1,25, then the title at 1,1; cells behind the texts keep what they
// showed. Leaves barColour on back set.
void DrawBars(const ShortText& title, const ShortText& status, int back, int barColour);
void DrawBars(const ShortText& title, const ShortText& status);  // DesktopBack, BarFore

// Writes the text at the column and row in the current colours, with no line end.
void WriteAt(int col, int row, const ShortText& text);

// Writes the text in BoxText on HighlightBack, then leaves BoxText on BoxBack set.
void WriteHighlightedAt(int col, int row, const ShortText& text);

// Reads keys until Return; every other key (both parts of an extended one) is dropped. The mouse
// gives what the caller declared before (a "Press Return" label's click as Return).
void WaitForReturn();

// Clears the active window in light grey on black, writes "Zib Succesfully Closed." and a line
// end, and ends the program with exit code 0.
[[noreturn]] void CloseToolkit();

// Clears the active window in light grey on black and ends the program with exit code 0.
[[noreturn]] void CloseScreen();

// --- Framed boxes ----------------------------------------------------------------------------
// A double-line frame with the given number of text lines, top-left corner at (col, row), and a
// light-shade shadow two columns right and one row down. Text lines start one column inside the
// frame and are neither cut nor padded. Nothing is checked or clipped. Each box leaves blue on
// light grey set.

// 31 columns by 6 rows; shadow to column col+32 and row row+6.
void FourLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                 const ShortText& line4, int textColour, int boxBack, int frameColour, int col,
                 int row);
void FourLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                 const ShortText& line4, int col, int row);  // BoxText, BoxBack, BoxFrame

// 48 columns by 8 rows; shadow to column col+49 and row row+8.
void SixLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                const ShortText& line4, const ShortText& line5, const ShortText& line6,
                int textColour, int boxBack, int frameColour, int col, int row);
void SixLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                const ShortText& line4, const ShortText& line5, const ShortText& line6, int col,
                int row);

// 59 columns by 12 rows; shadow to column col+60 and row row+12.
void TenLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                const ShortText& line4, const ShortText& line5, const ShortText& line6,
                const ShortText& line7, const ShortText& line8, const ShortText& line9,
                const ShortText& line10, int textColour, int boxBack, int frameColour, int col,
                int row);
void TenLineBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
                const ShortText& line4, const ShortText& line5, const ShortText& line6,
                const ShortText& line7, const ShortText& line8, const ShortText& line9,
                const ShortText& line10, int col, int row);

// Paints the medium shade (177, whatever FillChar holds) over 38 columns by 8 rows from (col,
// row): a four-line box with its shadow and a margin. Leaves the pattern colours set.
void EraseFourLineBox(int col, int row, int patternFore, int patternBack);
void EraseFourLineBox(int col, int row);  // DesktopFore, DesktopBack

// The same over 50 columns by 10 rows: a six-line box with its shadow, and one more row.
void EraseSixLineBox(int col, int row, int patternFore, int patternBack);
void EraseSixLineBox(int col, int row);

// --- Menu bar and drop-down menus ------------------------------------------------------------

// The seven menu-bar item texts, items 1 to 7, each cut to 10 characters when drawn. Item n
// starts at column 1, 10, 20, 30, 40, 50, 60. Any other item number stops the program with a
// "zib: " line on standard error and exit code 70.
struct MenuBarItemTexts {
  ShortText& operator[](int item);
  const ShortText& operator[](int item) const;
  std::array<ShortText, 7> texts;
};
extern MenuBarItemTexts MenuBarItems;

// Writes all seven items on row 1 in BoxText on BoxBack (left set on return).
void DrawMenuBar();

// Rewrites item 1 to 7 in MenuFore on MenuBack (left set); any other number does nothing.
void HighlightMenuItem(int item);

// Rewrites item 1 to 7 in BoxText on BoxBack (left set); any other number does nothing.
void UnhighlightMenuItem(int item);

// A single-line drop-down box 16 columns wide with `items` side rows, top-left at (col, row), its
// shadow, and all eight entries at col+2 on rows row+1 to row+8 (pass empty texts for entries
// beyond the item count). Leaves BoxText on BoxBack set.
void MenuBox(const ShortText& entry1, const ShortText& entry2, const ShortText& entry3,
             const ShortText& entry4, const ShortText& entry5, const ShortText& entry6,
             const ShortText& entry7, const ShortText& entry8, int col, int row, int items);

// A left click on menu-bar item 1 to 7, as DrawMenuBar writes it on row 1, gives the keys (a key
// text, see AddClickArea in console.h); an empty item has no cells to click. Any other number
// does nothing.
void AddMenuBarClickArea(int item, const ShortText& keys);

// A left click on entry 1 to 8 of a MenuBox drawn at (col, row), anywhere on its row inside the
// frame, gives the keys. Any other entry number does nothing.
void AddMenuEntryClickArea(int col, int row, int entry, const ShortText& keys);

// --- Help file viewer ------------------------------------------------------------------------

// Shows the first nine lines (at most 42 characters each) of a help file in a titled box at
// 20,6 until Return, then paints the pattern (177, blue on light grey) over columns 20 to 70 of
// rows 6 to 17. Leaves the cursor at 71,17 and blue on light grey set. A file that cannot be
// opened gives a one-line message on row 25 instead, and the routine returns at once.
// The title goes into the gap of the top border from column 24 (11 characters fit), in red, and
// " Press Return (◄┘)" onto the bottom border; a click on that label is Return, and the rest of
// the mouse gives nothing while the box shows. Keys are read only after a 500 ms pause; keys typed
// during it wait. Reading and closing the opened file are checked (a failure stops the program).
void ShowHelpFile(const ShortText& fileName, const ShortText& title, int textColour,
                  int backColour, int frameColour);

// --- One-line input field --------------------------------------------------------------------

// Lets the user type into a field of `width` positions at (col, row), marked with InputBlank in
// InputFore on InputBack, until Return. Accepts letters, digits, blank, '.', '/', ':' and '\';
// everything else rings the bell. keep: the initial text is the starting content (cut to the
// width); otherwise it is only shown. Returns the text as typed; the field is then redrawn in
// BoxText on BoxBack, which stay set. Editing happens at the end only: Backspace removes the last
// character, a full field rings the bell, and nothing cancels. A function or cursor key rings
// the bell for its 0 and is then judged by its scan code as a character (Up adds 'H'). The mouse
// gives nothing while the field reads (ForgetMouseAreas is called first).
ShortText EditField(int col, int row, int width, bool keep, const ShortText& initial);

// --- Text file viewer ------------------------------------------------------------------------

// Shows a text file below a header row (written at the active window's 1,1) in the text window of
// screen rows 3 to 24, and pages it with Home, Up, PageUp, Down, PageDown and End until X, Return
// or a 0,0 pair; F1 writes a hint on row 25, other extended keys ring the bell. A notch of the
// mouse wheel is Up or Down; clicks give nothing (the mouse areas are forgotten on the way in and
// out). Empty lines are
// passed over except by End. The caller clears the text window first. Returns with the whole
// screen as window, the cursor at 1,1, light grey on blue set and the file closed; a file that
// cannot be opened gets only the header. Reads after the open are checked.
void ViewTextFile(const ShortText& fileName);

// The number of lines of a text file as the viewer counts them (a file of 0 bytes has one); 0
// when the file cannot be opened.
std::int32_t CountLines(const ShortText& fileName);

}  // namespace zib
