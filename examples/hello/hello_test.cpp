#include <gtest/gtest.h>
#include <zib/headless_backend.h>

#include "hello.h"

using namespace zib;

using platform::HeadlessConsole;

// A test plays a key script on the headless console and reads the screen when the script runs
// out; RecordScreens keeps the screen each key was read on.
TEST(Hello, BShowsTheBoxUntilReturn) {
  HeadlessConsole console("b\r");  // key script: b, Return, then nothing
  console.RecordScreens(true);
  EXPECT_EQ(console.Run(RunHello), HeadlessConsole::ScriptRanOut);
  ASSERT_EQ(console.Screens().size(), 2u);  // the screens b and Return were read on
  EXPECT_EQ(platform::ScreenText(console.Screens()[1], 26, 9, 38, 9), "Hello, world.");
  EXPECT_EQ(console.Text(26, 9, 38, 9), "▒▒▒▒▒▒▒▒▒▒▒▒▒");  // Return took the box away
}

TEST(Hello, FunctionKeysAreDroppedWhole) {
  static_assert(scan::F8 == 'B');  // taken as a letter, F8's scan code would show the box
  HeadlessConsole console(platform::ExtendedKey(scan::F8));
  EXPECT_EQ(console.Run(RunHello), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(console.KeysRead(), 1u);
  EXPECT_EQ(console.Text(1, 1, 12, 1), "Hello on zib");
  EXPECT_EQ(console.Text(26, 9, 38, 9), "▒▒▒▒▒▒▒▒▒▒▒▒▒");
}

TEST(Hello, EscapeEndsTheProgram) {
  HeadlessConsole console("\x1b");
  EXPECT_EQ(console.Run(RunHello), 0);
  EXPECT_EQ(console.Output(), "Zib Succesfully Closed.\n");
}
