#include <gtest/gtest.h>
#include <zib/headless_backend.h>

#include <fstream>

#include "menus.h"

using namespace zib;

using platform::ExtendedKey;
using platform::HeadlessConsole;

namespace {

const std::string F10 = ExtendedKey(scan::F10);
const std::string Down = ExtendedKey(scan::Down);

TEST(Menus, NameTypedInTheFieldGoesToTheStatusBar) {
  HeadlessConsole console(F10 + "\r" + "Ada\r");
  EXPECT_EQ(console.Run(RunMenus), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(console.Text(1, 25, 10, 25), "Hello, Ada");
  EXPECT_EQ(console.Text(1, 1, 4, 1), "File");  // the desktop and bar were drawn again
}

TEST(Menus, ViewShowsTheFileLineByLine) {
  // Lines end with CR LF; an LF alone would not end a line.
  std::ofstream("NOTES.TXT", std::ios::binary) << "first line\r\nsecond line\r\n";
  HeadlessConsole console(F10 + Down + "\r" + "\r");  // View, and the offered name as it is
  EXPECT_EQ(console.Run(RunMenus), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(console.Text(1, 3, 11, 4), "first line \nsecond line");
  std::remove("NOTES.TXT");
}

TEST(Menus, ExitAndEscapeEndTheProgram) {
  for (const std::string& keys : {F10 + Down + Down + "\r", std::string("\x1b")}) {
    HeadlessConsole console(keys);
    EXPECT_EQ(console.Run(RunMenus), 0);
    EXPECT_EQ(console.Output(), "Zib Succesfully Closed.\n");
  }
}

}  // namespace
