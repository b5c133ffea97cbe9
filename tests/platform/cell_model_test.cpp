/*
 * Checks zib's console routines against a HeadlessConsole, which each test makes first so that the
 * routines have a console to draw on. Tests call the routines directly, then read the result back
 * through the console's Row, Text, At and Colours helpers (1-based columns and rows) and through
 * platform::Screen(), whose cursor and window values are 0-based. Keys come from the script string
 * given to the constructor. Run executes a program body and returns its exit code, or ScriptRanOut
 * once the script is used up.
 */
#include "cell_model.h"

#include <gtest/gtest.h>

#include "console.h"
#include "headless_backend.h"

using namespace zib;

using platform::Attr;
using platform::HeadlessConsole;

// 2000 characters are 80 columns times 25 rows, so the last one fills the bottom-right cell. The
// test expects exactly one scroll: row 24 full and row 25 blank, with the cursor at 0-based column
// 0 on 0-based row 24, the start of that blank row.
TEST(ConsoleWriting, TwoThousandCharactersScrollOnceLeavingRow25Blank) {
  HeadlessConsole console;
  for (int i = 0; i < 2000; ++i) WriteChar('x');
  EXPECT_EQ(console.Row(24), std::string(80, 'x'));
  EXPECT_EQ(console.Row(25), std::string(80, ' '));
  EXPECT_EQ(platform::Screen().CursorX(), 0);
  EXPECT_EQ(platform::Screen().CursorY(), 24);
}

TEST(ConsoleWriting, ControlCharactersMoveTheCursorWithinTheWindow) {
  HeadlessConsole console;
  // The window covers columns 10 to 20 and rows 5 to 8. After "ab" the cursor is at column 12, and
  // three backspaces stop at column 10, so X overwrites a and Y overwrites b.
  DefineWindow(10, 5, 20, 8);
  WriteText("ab");
  WriteChar(8);
  WriteChar(8);
  WriteChar(8);  // not past the window's first column
  WriteText("X");
  WriteChar(7);  // the bell writes nothing
  WriteLine("Y");
  WriteText("Z");
  EXPECT_EQ(console.Text(10, 5, 12, 6), "XY \nZ  ");
  EXPECT_EQ(console.Bells(), 1);
}

TEST(ConsoleWriting, WrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  HeadlessConsole console;
  // Row 1 is filled with dots first, so the later expectation shows that scrolling leaves it
  // alone. In the 3 by 2 window, "abc" fills row 2, "def" fills row 3 and "g" scrolls the window
  // up one row.
  WriteText(std::string(80, '.'));
  DefineWindow(2, 2, 4, 3);
  WriteText("abcdefgh");
  EXPECT_EQ(console.Text(1, 1, 5, 3), ".....\n def \n gh  ");
  WriteText("i");  // the window's bottom-right cell scrolls at once
  EXPECT_EQ(console.Text(1, 1, 5, 3), ".....\n ghi \n     ");
}

TEST(ConsoleWriting, CursorMovesOutsideTheWindowAreIgnored) {
  HeadlessConsole console;
  // Cursor positions are window-relative, so (5, 5) is absolute column 5, row 6, seen as 0-based
  // (4, 5). The window has 23 rows, so row 24 lies below it.
  DefineWindow(1, 2, 80, 24);
  MoveCursor(5, 5);
  const struct { const char* name; int col, row; } cases[] = {
      {"column 0", 0, 3}, {"row 0", 3, 0}, {"past the right edge", 81, 3}, {"below the window", 3, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MoveCursor(c.col, c.row);
    EXPECT_EQ(platform::Screen().CursorX(), 4);
    EXPECT_EQ(platform::Screen().CursorY(), 5);
  }
}

TEST(ConsoleWriting, InvalidWindowsAreIgnored) {
  HeadlessConsole console;
  // A valid 5,5,10,10 window is set first, and every later call must leave it as 0-based left 4
  // and bottom 9. The cases are: column 0, column 81, left past right, and top below bottom.
  DefineWindow(5, 5, 10, 10);
  for (auto [x1, y1, x2, y2] : {std::array{0, 1, 80, 25}, {1, 1, 81, 25}, {10, 1, 9, 25}, {1, 5, 80, 4}}) {
    DefineWindow(x1, y1, x2, y2);
    EXPECT_EQ(platform::Screen().WindowLeft(), 4);
    EXPECT_EQ(platform::Screen().WindowBottom(), 9);
  }
}

// The background 15 keeps only its low three bits, giving 7. A text colour of 17 is 16 plus 1, so
// it shows colour 1 blinking, while 14 shows unblinking.
TEST(ConsoleColours, ForegroundAboveFifteenBlinksAndBackgroundKeepsThreeBits) {
  HeadlessConsole console;
  SetBackColour(15);
  SetTextColour(17);
  WriteChar('a');
  SetTextColour(14);
  WriteChar('b');
  EXPECT_EQ(console.At(1, 1).attribute, Attr(1, 7, true));
  EXPECT_EQ(console.At(2, 1).attribute, Attr(14, 7));
}

TEST(ConsoleColours, ClearWindowUsesTheCurrentColours) {
  HeadlessConsole console;
  DefineWindow(3, 3, 4, 4);
  SetBackColour(1);
  ClearWindow();
  // Colours marks cells with the listed attribute by letter and all others with a dot. Only the 2
  // by 2 window takes the new background.
  EXPECT_EQ(console.Colours(2, 2, 5, 5, {{'B', Attr(7, 1)}}), "....\n.BB.\n.BB.\n....");
}

TEST(ConsoleKeys, ExtendedKeysGiveZeroThenTheScanCode) {
  // ExtendedKey encodes one key that GetKey returns in two calls: 0, then its scan code.
  HeadlessConsole console("a" + platform::ExtendedKey(scan::Up));
  EXPECT_FALSE(console.Run([] {
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(GetKey(), 'a');
    EXPECT_EQ(GetKey(), 0);
    EXPECT_TRUE(KeyWaiting());  // the held scan code waits
    EXPECT_EQ(GetKey(), scan::Up);
    EXPECT_FALSE(KeyWaiting());
  }));
}

TEST(ConsoleKeys, BreakCheckEndsWithCaretCOnlyWhenOn) {
  {
    HeadlessConsole console("\x03");
    // With break checking on by default, Ctrl-C ends the run with 255 and leaves "^C" as output.
    // With it off, the key reaches the program as 3.
    EXPECT_EQ(console.Run([] { GetKey(); }), 255);
    EXPECT_EQ(console.Output(), "^C\n");
  }
  {
    HeadlessConsole console("\x03");
    SetBreakCheck(false);
    EXPECT_EQ(console.Run([] { EXPECT_EQ(GetKey(), 3); }), 0);
  }
}

TEST(ConsoleKeys, TimedKeysWaitForTheVirtualClock) {
  HeadlessConsole console;
  // The key becomes available at 300 virtual milliseconds. Each Pause(125) advances the clock, so
  // after two passes (250) it is still absent, and after three (375) it is waiting.
  console.AddKeys("k", 300);
  int passes = 0;
  console.Run([&] {
    while (!KeyWaiting()) {
      Pause(125);
      ++passes;
    }
  });
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(console.PausedMs(), 375);
}

TEST(ConsoleKeys, RunningOutOfKeysEndsTheRun) {
  HeadlessConsole console("a");
  // A one-key script read twice makes the second read end the run.
  EXPECT_EQ(console.Run([] {
    GetKey();
    GetKey();
  }),
            HeadlessConsole::ScriptRanOut);
  EXPECT_TRUE(console.RanOut());
}

TEST(ConsoleRandom, SeededSequenceRepeatsAndStaysInRange) {
  HeadlessConsole console;
  // On the headless console, seeding from the clock gives the same sequence each time, which makes
  // the repeat check possible.
  SeedRandomFromClock();
  std::vector<int> first;
  for (int i = 0; i < 50; ++i) first.push_back(RandomBelow(30));
  SeedRandomFromClock();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(RandomBelow(30), first[static_cast<std::size_t>(i)]);
  for (int v : first) EXPECT_LT(v, 30);
  // A bound of 0 yields 0.
  EXPECT_EQ(RandomBelow(0), 0);
}

TEST(ConsoleTerminate, LeavesTheRowsAboveTheCursorAsLastWords) {
  HeadlessConsole console;
  // Terminate's code becomes Run's result, and the rows above the cursor become Output.
  EXPECT_EQ(console.Run([] {
    WriteLine("Goodbye.");
    Terminate(3);
  }),
            3);
  EXPECT_EQ(console.Output(), "Goodbye.\n");
}

TEST(UpperCase, OnlyLettersAToZChange) {
  EXPECT_EQ(UpperCase('a'), 'A');
  EXPECT_EQ(UpperCase('z'), 'Z');
  EXPECT_EQ(UpperCase('A'), 'A');
  EXPECT_EQ(UpperCase('1'), '1');
  // Only a to z change; 0x84 is above ASCII and stays.
  EXPECT_EQ(UpperCase(0x84), 0x84);  // ä stays
}
