// The console's mouse: clicks and the wheel become the keys the program declared for the screen
// under the mouse, and nothing else the mouse does reaches the program.
#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "headless_backend.h"

using namespace zib;

namespace console_mouse {
namespace {

using platform::HeadlessConsole;
using platform::MouseClick;
using platform::MouseEvent;
using platform::MouseScript;
using platform::MouseWheel;

// The keys a program reading with GetKey gets from the script, "0+72" for an extended key, until
// the script runs out.
std::string KeysRead(HeadlessConsole& console) {
  std::string keys;
  console.Run([&] {
    for (;;) {
      const unsigned char ch = GetKey();
      if (!keys.empty()) keys += ' ';
      keys += ch == key::Extended ? "0+" + std::to_string(GetKey()) : std::to_string(ch);
    }
  });
  return keys;
}

// Two areas, one lying partly over the other, and wheel keys; then the script.
std::string KeysFor(const std::string& script) {
  HeadlessConsole console(script);
  AddClickArea(10, 5, 20, 6, "a");
  AddClickArea(15, 6, 30, 6, ExtendedKey(scan::Down) + "\r");
  SetWheelKeys(ExtendedKey(scan::Up), "u");
  std::string keys = KeysRead(console);
  EXPECT_EQ(console.Bells(), 0);
  return keys;
}

TEST(ConsoleMouse, ClicksAndTheWheelGiveTheDeclaredKeys) {
  const MouseEvent rightPress{MouseEvent::Action::Press, 3, 12, 5, 0};
  const MouseEvent ctrlPress{MouseEvent::Action::Press, 1, 12, 5, MouseEvent::Ctrl};
  const MouseEvent letGo{MouseEvent::Action::Release, 1, 12, 5, 0};
  const struct {
    const char* what;
    std::string script;
    std::string keys;
  } cases[] = {
      {"a click in an area", MouseClick(12, 5), "97"},
      {"its corners", MouseClick(10, 5) + MouseClick(20, 5) + MouseClick(10, 6), "97 97 97"},
      {"the later area on top", MouseClick(16, 6), "0+80 13"},
      {"the earlier area where the later does not reach", MouseClick(14, 6), "97"},
      {"outside every area", MouseClick(9, 5) + MouseClick(21, 5) + MouseClick(31, 6) + "x", "120"},
      {"the wheel", MouseWheel(true, 1, 1) + MouseWheel(false, 80, 25), "0+72 117"},
      {"another button", MouseScript(rightPress) + "x", "120"},
      {"a button let go", MouseScript(letGo) + "x", "120"},
      {"a click with Ctrl held", MouseScript(ctrlPress), "97"},
      {"keys and the mouse in turn", "x" + MouseClick(12, 5) + "y", "120 97 121"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KeysFor(c.script), c.keys);
  }
}

TEST(ConsoleMouse, ForgottenAreasAndWheelGiveNothing) {
  HeadlessConsole console(MouseClick(12, 5) + MouseWheel(true, 1, 1) + "x");
  AddClickArea(10, 5, 20, 6, "a");
  SetWheelKeys("u", "d");
  ForgetMouseAreas();
  AddClickArea(20, 5, 10, 6, "b");  // the wrong way round: no area
  EXPECT_EQ(KeysRead(console), "120");
  EXPECT_EQ(console.Bells(), 0);
}

// KeyWaiting, as a display loop polls it: a mouse event that gives no key is no key waiting, and
// one that gives keys is.
TEST(ConsoleMouse, KeyWaitingSeesOnlyMouseEventsThatGiveKeys) {
  HeadlessConsole console(MouseWheel(false, 1, 1) + MouseClick(1, 1));
  AddClickArea(1, 1, 1, 1, "ab");
  bool firstWaiting = false;
  bool lastWaiting = true;
  std::string keys;
  console.Run([&] {
    firstWaiting = KeyWaiting();
    keys += static_cast<char>(GetKey());
    keys += static_cast<char>(GetKey());
    lastWaiting = KeyWaiting();
  });
  EXPECT_TRUE(firstWaiting);
  EXPECT_EQ(keys, "ab");
  EXPECT_FALSE(lastWaiting);
}

}  // namespace
}  // namespace console_mouse
