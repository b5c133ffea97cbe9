// The demos with the mouse on the headless console: zibdemo1's menus open, choose and close by
// clicks and the wheel; zibdemo2's "Press Return" label takes a click as Return. Each mouse script
// leaves the screen, the bells and the exit code its keys would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demos.h"
#include "headless_backend.h"
#include "zib.h"

using namespace zib;

namespace demos_mouse {
namespace {

using platform::ExtendedKey;
using platform::HeadlessConsole;
using platform::MouseClick;
using platform::MouseWheel;

const std::string Return = "\r";
const std::string Up = ExtendedKey(scan::Up);
const std::string Down = ExtendedKey(scan::Down);
const std::string Left = ExtendedKey(scan::Left);
const std::string Right = ExtendedKey(scan::Right);

struct Outcome {
  int exitCode;
  int bells;
  std::vector<std::string> rows;  // each row's characters, then their colours
};

Outcome Play(void (*program)(), const std::string& script) {
  HeadlessConsole console(script);
  Outcome outcome{console.Run(program), console.Bells(), {}};
  for (int row = 1; row <= ScreenRows; ++row) {
    std::string text = console.Row(row) + " ";
    for (int col = 1; col <= ScreenColumns; ++col) {
      text += static_cast<char>('A' + console.At(col, row).attribute % 64);
    }
    outcome.rows.push_back(text);
  }
  return outcome;
}

struct MouseCase {
  const char* what;
  std::string script;
  std::string keys;
};

void ExpectSameAsKeys(void (*program)(), const MouseCase& c) {
  SCOPED_TRACE(c.what);
  const Outcome byKeys = Play(program, c.keys);
  const Outcome byMouse = Play(program, c.script);
  EXPECT_EQ(byMouse.exitCode, byKeys.exitCode);
  EXPECT_EQ(byMouse.bells, byKeys.bells);
  for (std::size_t row = 0; row < byKeys.rows.size(); ++row) {
    EXPECT_EQ(byMouse.rows[row], byKeys.rows[row]) << "row " << row + 1;
  }
}

// The menu bar: " = " at columns 1 to 3, " Demo " at 10 to 15. The Information menu's one entry
// is on row 3, the Run Demo menu's on rows 3 and 4, from column 11.
TEST(DemoOneMouse, MenusOpenChooseAndCloseByTheMouse) {
  const MouseCase cases[] = {
      {"a click on = opens Information", MouseClick(2, 1), Return},
      {"a click on Demo opens Run Demo", MouseClick(15, 1), Right + Return},
      {"Demo, then =", MouseClick(12, 1) + MouseClick(1, 1),
       Right + Return + Left + Right + Return},
      {"Information's entry shows the about box", MouseClick(2, 1) + MouseClick(5, 3),
       Return + Return},
      {"a click in the about box gives nothing", MouseClick(2, 1) + MouseClick(5, 3) + MouseClick(30, 10),
       Return + Return},
      {"Run Demo's first entry runs the movable box", MouseClick(12, 1) + MouseClick(12, 3),
       Right + Return + Return},
      {"the wheel in the movable box gives nothing",
       MouseClick(12, 1) + MouseClick(12, 3) + MouseWheel(false, 10, 10) + MouseClick(5, 5),
       Right + Return + Return},
      {"Run Demo's exit entry ends the program", MouseClick(12, 1) + MouseClick(20, 4),
       Right + Return + Down + Return},
      {"the exit entry, chosen when already selected",
       MouseClick(12, 1) + MouseWheel(false, 12, 3) + MouseClick(12, 4),
       Right + Return + Down + Return},
      {"the wheel moves Run Demo's selection", MouseClick(12, 1) + MouseWheel(false, 40, 20),
       Right + Return + Down},
      {"down, then up", MouseClick(12, 1) + MouseWheel(false, 1, 1) + MouseWheel(true, 1, 1),
       Right + Return + Down + Up},
      {"a click outside an open menu closes it", MouseClick(12, 1) + MouseClick(60, 20),
       Right + Return + Left},
      {"outside the Information menu", MouseClick(2, 1) + MouseClick(2, 10), Return + Left},
      {"the menu's frame is outside no entry", MouseClick(12, 1) + MouseClick(9, 3),
       Right + Return},
      {"clicks and the wheel elsewhere on the bar screen", MouseClick(30, 1) + MouseClick(40, 12) +
       MouseWheel(true, 2, 1) + MouseWheel(false, 2, 1), ""},
  };
  for (const MouseCase& c : cases) ExpectSameAsKeys(RunDemoOne, c);
}

// The welcome box's label is on row 13 from column 34 to 47.
TEST(DemoTwoMouse, AClickOnPressReturnIsReturn) {
  const MouseCase cases[] = {
      {"the label's first cell", MouseClick(34, 13), Return},
      {"its last cell", MouseClick(47, 13), Return},
      {"beside it", MouseClick(33, 13) + MouseClick(48, 13) + MouseClick(40, 12), ""},
      {"the wheel", MouseWheel(false, 40, 13), ""},
      {"the command box gives nothing", MouseClick(34, 13) + MouseClick(34, 13) + MouseClick(30, 10),
       Return},
  };
  for (const MouseCase& c : cases) ExpectSameAsKeys(RunDemoTwo, c);
}

}  // namespace
}  // namespace demos_mouse
