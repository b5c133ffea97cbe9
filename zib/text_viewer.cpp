#include "backend.h"
#include "draw_helpers.h"

#include <cstdint>

namespace zib {

namespace {

// The text window: screen rows 3 to 24, below the header row of the caller's window.
constexpr int TextTop = 3;
constexpr int TextBottom = 24;

constexpr int PageLines = 21;      // a page shows 21 lines above the cursor row
constexpr int HomeLines = 20;      // Home and Up leave the cursor row free for the next Down
constexpr int PageDownLines = 22;  // the first of them scrolls out of view
constexpr int UpDistance = 22;
constexpr int PageUpDistance = 2 * PageDownLines;

constexpr char HeaderStart[] = "Movement: Up ";
constexpr char HeaderMiddle[] = "  Down ";
constexpr char HeaderEnd[] = "  PageUp  PageDown  Home  End -  X or RETURN  Done           ";
constexpr char Hint[] = "Use arrow keys, Home, Page Down\\UP, End, and Home to move; X for Done ";
static_assert(sizeof HeaderStart + sizeof HeaderMiddle + sizeof HeaderEnd - 3 + 2 == 83);
static_assert(sizeof Hint - 1 == 70);

// The open file and where the viewing stands in it. The counter is 1 after each new start and
// stands one above the number of lines counted since. Both are 32 bits wide, so that files of
// more than 32767 lines page correctly to their end.
struct Viewer {
  explicit Viewer(const ShortText& name) : file(name) {}
  TextFile file;
  std::int32_t total = 0;
  std::int32_t counter = 1;
  ShortText line;
};

void WriteHeader() {
  SetTextColour(colour::Black);
  SetBackColour(colour::LightGrey);
  MoveCursor(1, 1);
  WriteText(HeaderStart);
  WriteChar(glyph::UpArrow);
  WriteText(HeaderMiddle);
  WriteChar(glyph::DownArrow);
  WriteText(HeaderEnd);
}

void UseTextWindow() { DefineWindow(1, TextTop, ScreenColumns, TextBottom); }
void UseWholeScreen() { DefineWindow(1, 1, ScreenColumns, ScreenRows); }

// Shows the next line unless the counter has passed the total; an empty line is passed over
// without raising the counter, though it still uses up the step.
void LineSteps(Viewer& v, std::int32_t times) {
  for (std::int32_t i = 0; i < times; ++i) {
    if (v.counter > v.total) continue;
    ++v.counter;
    ReadLine(v.file, v.line, zib::MaxText);
    if (v.line.empty()) {
      --v.counter;
    } else {
      WriteLine(v.line);
    }
  }
}

// Reads lines without showing them; every line counts, empty or not.
void DropSteps(Viewer& v, std::int32_t times) {
  for (std::int32_t i = 0; i < times; ++i) {
    if (v.counter > v.total) continue;
    ReadLine(v.file, v.line, zib::MaxText);
    ++v.counter;
  }
}

void StartAgain(Viewer& v) {
  OpenForReading(v.file);
  v.counter = 1;
}

void ShowFirstLines(Viewer& v) {
  StartAgain(v);
  ClearWindow();
  LineSteps(v, HomeLines);
}

// Up and PageUp: start again, drop the lines that lie `distance` or more counted lines above the
// counter, then show a cleared page.
void ShowEarlierPage(Viewer& v, std::int32_t distance, std::int32_t lines) {
  const std::int32_t previous = v.counter;
  StartAgain(v);
  DropSteps(v, previous - distance);
  ClearWindow();
  LineSteps(v, lines);
}

// The last 21 lines, written at the cursor without clearing first. Neither the total nor empty
// lines stop it: each read writes a row, empty or not.
void ShowLastPage(Viewer& v) {
  StartAgain(v);
  for (std::int32_t i = 0; i < v.total - PageLines; ++i) {
    ++v.counter;
    ReadLine(v.file, v.line, zib::MaxText);
  }
  for (int i = 0; i < PageLines; ++i) {
    ++v.counter;
    ReadLine(v.file, v.line, zib::MaxText);
    WriteLine(v.line);
  }
}

void ShowNextPage(Viewer& v) {
  ClearWindow();
  LineSteps(v, PageDownLines);
}

// Writes the hint on the screen's bottom row. Afterwards the text window is set again and the
// cursor put back on the cell it stood on, so that Down and End go on writing where the page
// left off, exactly as if F1 had not been pressed.
void ShowHint() {
  const platform::CellModel& screen = platform::Screen();
  const int col = screen.CursorX() - screen.WindowLeft() + 1;
  const int row = screen.CursorY() - screen.WindowTop() + 1;
  UseWholeScreen();
  MoveCursor(1, ScreenRows);
  WriteText(Hint);
  UseTextWindow();
  MoveCursor(col, row);
}

// Acts on the scan code that follows a 0. Returns true when the viewing is done.
bool HandleExtendedKey(Viewer& v, unsigned char scanCode) {
  switch (scanCode) {
    case key::Extended: return true;
    case scan::Home: ShowFirstLines(v); break;
    case scan::Up: ShowEarlierPage(v, UpDistance, HomeLines); break;
    case scan::PageUp: ShowEarlierPage(v, PageUpDistance, PageLines); break;
    case scan::End: ShowLastPage(v); break;
    case scan::Down: LineSteps(v, 1); break;
    case scan::PageDown: ShowNextPage(v); break;
    case scan::F1: ShowHint(); break;
    default: WriteChar(key::Bell); break;
  }
  return false;
}

}  // namespace

void ViewTextFile(const ShortText& fileName) {
  Viewer v(CutText(fileName, zib::MaxText));
  v.total = CountLines(fileName);
  WriteHeader();
  SetTextColour(colour::LightGrey);
  SetBackColour(colour::Blue);
  UseTextWindow();
  OpenForReading(v.file, IoCheck::Unchecked);
  if (LastIoResult() != io::Ok) {
    UseWholeScreen();
    return;
  }
  LineSteps(v, PageLines);
  ForgetMouseAreas();
  SetWheelKeys(ExtendedKey(scan::Up), ExtendedKey(scan::Down));
  for (bool done = false; !done;) {
    const unsigned char ch = UpperCase(GetKey());
    if (ch == 'X' || ch == key::Return) {
      done = true;
    } else if (ch == key::Extended) {
      done = HandleExtendedKey(v, GetKey());  // the scan code as it comes, not upper-cased
    }
  }
  ForgetMouseAreas();
  UseWholeScreen();
  CloseFile(v.file);
}

std::int32_t CountLines(const ShortText& fileName) {
  TextFile file(CutText(fileName, zib::MaxText));
  OpenForReading(file, IoCheck::Unchecked);
  if (LastIoResult() != io::Ok) return 0;
  // A line is read before the first end test, so a file of 0 bytes counts one line. The count
  // stops at the largest a 32-bit count holds.
  std::int32_t count = 0;
  ShortText line;
  do {
    ReadLine(file, line, zib::MaxText);
    if (count < INT32_MAX) ++count;
  } while (!AtEnd(file));
  CloseFile(file);
  return count;
}

}  // namespace zib
