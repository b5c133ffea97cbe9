// vandlock with the mouse on the headless console: a click on a line of the command box runs its
// command, the wheel scrolls the list viewer and types nothing into a field, a click on a "Press
// Return" label is Return; everything else the mouse does changes nothing and makes no sound.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "headless_backend.h"
#include "scratch_dir.h"
#include "text_helpers.h"
#include "vandlock.h"

using namespace zib;

namespace vandlock_mouse {
namespace {

using platform::ExtendedKey;
using platform::HeadlessConsole;
using platform::MouseClick;
using platform::MouseWheel;
using testing_support::FileExists;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

const std::string Return = "\r";
const std::string Escape = "\x1b";

std::string Notches(bool up, int count, int x, int y) {
  std::string script;
  for (int i = 0; i < count; ++i) script += MouseWheel(up, x, y);
  return script;
}

// The whole screen, its characters and their colours.
std::string Snapshot(const HeadlessConsole& console) {
  std::string text = console.Text(1, 1, ScreenColumns, ScreenRows);
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int col = 1; col <= ScreenColumns; ++col) text += static_cast<char>(console.At(col, row).attribute);
  }
  return text;
}

class VandlockMouse : public ::testing::Test {
 protected:
  // Runs vandlock on the script; returns the exit code.
  int Run(const std::string& script) {
    console_ = std::make_unique<HeadlessConsole>(script);
    return console_->Run(RunVandlock);
  }
  // The screen and bells the script leaves, compared with those the keys leave.
  void ExpectSameAs(const std::string& script, const std::string& keys) {
    Run(keys);
    const std::string byKeys = Snapshot(*console_);
    const int bellsByKeys = console_->Bells();
    Run(script);
    EXPECT_EQ(Snapshot(*console_), byKeys);
    EXPECT_EQ(console_->Bells(), bellsByKeys);
  }
  HeadlessConsole& Console() { return *console_; }

  ScratchDirectory dir_;
  std::unique_ptr<HeadlessConsole> console_;
};

TEST_F(VandlockMouse, AClickOnALineOfTheCommandBoxRunsItsCommand) {
  WriteBytes("VANDLOCK.LST", "ANN\r\nBOB\r\n");
  WriteBytes("VANDLOCK.HLP", "Help\r\n");
  const struct {
    const char* what;
    std::string script;
    std::string keys;
  } cases[] = {
      {"the letter of Add", MouseClick(43, 9), "A"},
      {"the end of Add's line", MouseClick(69, 9), "A"},
      {"List", MouseClick(50, 10), "L"},
      {"Delete", MouseClick(42, 11), "D"},
      {"a command, then keys in its field", MouseClick(45, 9) + "bob", "Abob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAs(c.script, c.keys);
  }
  // Reset empties the list.
  EXPECT_EQ(Run(MouseClick(45, 8) + Escape), 0);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "");
}

TEST_F(VandlockMouse, ElsewhereTheMouseChangesNothingAndMakesNoSound) {
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"the command box's frame", MouseClick(40, 9) + MouseClick(55, 7) + MouseClick(55, 12)},
      {"the info boxes", MouseClick(10, 6) + MouseClick(30, 18)},
      {"the title and status rows", MouseClick(1, 1) + MouseClick(3, 25)},
      {"the wheel", Notches(true, 6, 45, 9) + Notches(false, 6, 45, 9)},
      {"beyond the screen", MouseClick(200, 9) + MouseClick(45, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAs(c.script, "");
    EXPECT_FALSE(FileExists("VANDLOCK.LST"));
  }
}

TEST_F(VandlockMouse, TheWheelAndClicksTypeNothingIntoTheAddField) {
  const std::string wheel = Notches(true, 6, 50, 6) + Notches(false, 6, 50, 6);
  // Return on the empty field: the name is not valid, and no list is made.
  ExpectSameAs("a" + wheel + Return, "a" + Return);
  EXPECT_FALSE(FileExists("VANDLOCK.LST"));
  // A click where the command box stood is no command here.
  EXPECT_EQ(Run("a" + wheel + MouseClick(45, 9) + "bob" + wheel + Return + Escape), 0);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "BOB\r\n");
  EXPECT_EQ(Console().Bells(), 0);
}

TEST_F(VandlockMouse, TheWheelScrollsTheListViewer) {
  std::string names;
  for (int i = 1; i <= 60; ++i) names += "NAME" + std::to_string(i) + "\r\n";
  WriteBytes("VANDLOCK.LST", names);
  const std::string Up = ExtendedKey(scan::Up);
  const std::string Down = ExtendedKey(scan::Down);
  const struct {
    const char* what;
    std::string script;
    std::string keys;
  } cases[] = {
      {"down", "L" + Notches(false, 3, 10, 10), "L" + Down + Down + Down},
      {"down, then up", "L" + Notches(false, 30, 10, 10) + Notches(true, 1, 10, 10),
       "L" + [&] { std::string k; for (int i = 0; i < 30; ++i) k += Down; return k; }() + Up},
      {"anywhere on the screen", "L" + Notches(false, 2, 80, 1), "L" + Down + Down},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAs(c.script, c.keys);
  }
  Run("L");
  const std::string firstPage = Snapshot(Console());
  Run("L" + Notches(false, 1, 10, 10));
  EXPECT_NE(Snapshot(Console()), firstPage);
  // Clicks in the viewer give nothing; once it is left, the command box answers again.
  ExpectSameAs("L" + MouseClick(45, 9) + "x" + MouseClick(45, 10), "LxL");
}

TEST_F(VandlockMouse, AClickOnAPressReturnLabelIsReturn) {
  WriteBytes("VANDLOCK.HLP", "Help\r\n");
  WriteBytes("VANDLOCK.LST", "ANN\r\n");
  const struct {
    const char* what;
    std::string script;
    std::string keys;
  } cases[] = {
      {"the help box's label, either end", "\x08" + MouseClick(45, 16) + "\x08" + MouseClick(62, 16),
       "\x08\r\x08\r"},
      {"beside the help box's label", "\x08" + MouseClick(44, 16) + MouseClick(63, 16), "\x08"},
      {"the wheel over the help box", "\x08" + Notches(false, 3, 40, 10), "\x08"},
      {"a message box's label", "dzed" + Return + Return + MouseClick(40, 15),
       "dzed" + Return + Return + Return},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAs(c.script, c.keys);
  }
}

}  // namespace
}  // namespace vandlock_mouse
