// The two demonstration programs fed long seeded streams of random keys. A model of each
// program's screens follows the keys and says which key ends it; every session must end exactly
// there, with exit code 0 and the closing line, having reached every screen along the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <string>

#include "demos.h"
#include "headless_backend.h"
#include "soak_keys.h"

using namespace zib;

namespace {

using platform::ExtendedKey;
using platform::HeadlessConsole;

// Ctrl-C ends the demonstrations at once with 255; the soaks leave it out.
const std::string NoBreak = "\x03";

// --- zibdemo1 --------------------------------------------------------------------------------

enum class DemoOneScreen { MenuBar, Information, About, RunDemo, MovableBox, Count };

// Follows zibdemo1 one character at a time (an extended key is its 0, then its scan code).
struct DemoOneModel {
  DemoOneScreen screen = DemoOneScreen::MenuBar;
  int selected = 1;
  int current = 1;
  bool boxScanNext = false;  // the movable box has read a 0 and reads the scan code next
  bool ended = false;

  void Take(unsigned char ch) {
    switch (screen) {
      case DemoOneScreen::MenuBar: {
        const unsigned char c = UpperCase(ch);
        if (c == key::Escape) ended = true;
        if (c == 'G') selected = 1;
        if (c == 'M' || c == 'K') selected = 3 - selected;
        if (c == key::Return || c == 'P') {
          screen = selected == 1 ? DemoOneScreen::Information : DemoOneScreen::RunDemo;
          current = 1;
        }
        break;
      }
      case DemoOneScreen::Information:
        if (ch == 'M' || ch == 'K') screen = DemoOneScreen::MenuBar;
        if (ch == key::Return) screen = DemoOneScreen::About;
        break;
      case DemoOneScreen::About:
        if (ch == key::Return) screen = DemoOneScreen::Information;
        break;
      case DemoOneScreen::RunDemo:
        if (ch == 'M' || ch == 'K') screen = DemoOneScreen::MenuBar;
        if (ch == key::Return && current == 2) ended = true;
        if (ch == key::Return && current == 1) screen = DemoOneScreen::MovableBox;
        if (ch == 'H' || ch == 'P') current = 3 - current;
        break;
      case DemoOneScreen::MovableBox: {
        const unsigned char c = UpperCase(ch);
        if (!boxScanNext && c == key::Extended) {
          boxScanNext = true;
          return;
        }
        boxScanNext = false;
        if (c == 'D') screen = DemoOneScreen::RunDemo, current = 1;
        break;
      }
      case DemoOneScreen::Count: break;
    }
  }
};

// Keys that move between the screens, with the rest of the keyboard mixed in; Escape and Return
// are rare, so that sessions run long before they end.
std::string DemoOneKey(soak::Keys& keys) {
  switch (keys.Below(10)) {
    case 0: case 1: case 2:
      return ExtendedKey(
          keys.Pick({scan::Up, scan::Down, scan::Left, scan::Right, scan::Home, scan::F10, scan::F1}));
    case 3: case 4:
      return std::string(1, keys.Pick({'m', 'M', 'k', 'K', 'g', 'G', 'p', 'P', 'h', 'H', 'd', 'D'}));
    case 5: return keys.Chance(0.8) ? "\r" : "\x1b";
    case 6: return keys.AnyExtended();
    default: return std::string(1, static_cast<char>(keys.Character(NoBreak + "\r\x1b")));
  }
}

// --- zibdemo2 --------------------------------------------------------------------------------

// After the welcome box, Escape ends the program and C (or any key whose code upper-cases to C)
// runs the display; the display reads no key of its own.
struct DemoTwoModel {
  bool welcome = true;
  bool ended = false;
  bool startedDisplay = false;  // the last key started the display

  void Take(unsigned char ch) {
    startedDisplay = false;
    if (welcome) {
      welcome = ch != key::Return;
      return;
    }
    const unsigned char c = UpperCase(ch);
    if (c == key::Escape) ended = true;
    if (c == 'C') startedDisplay = true;
  }
};

std::string DemoTwoKey(soak::Keys& keys) {
  switch (keys.Below(10)) {
    case 0: case 1: return keys.Pick<std::string>({"c", "C", ExtendedKey(scan::F9)});
    case 2: return keys.Chance(0.1) ? "\x1b" : "\r";
    case 3: case 4: return keys.AnyExtended();
    default: return std::string(1, static_cast<char>(keys.Character(NoBreak + "\x1b")));
  }
}

// --- Running sessions ------------------------------------------------------------------------

struct Session {
  std::string keys;
  std::vector<long> arrivals;  // the virtual time each key arrives at
};

struct Totals {
  long keys = 0, sessions = 0, pausedMs = 0;
};

// Runs sessions until the budget of keys is used up. Each session's keys are drawn until the
// model ends it, now and then arriving a while after the key before; the program must end at
// the session's last key. `visit` sees the model after each key.
template <typename Model, typename KeyMaker, typename Visit>
Totals RunSessions(long budget, soak::Keys& random, const std::function<void()>& program,
                   KeyMaker nextKey, Visit visit) {
  Totals totals;
  while (totals.keys < budget) {
    Model model;
    HeadlessConsole console;
    long clock = 0;
    while (!model.ended) {
      const std::string k = nextKey(random);
      for (char c : k) model.Take(static_cast<unsigned char>(c));
      visit(model);
      clock += random.Chance(0.05) ? random.Below(1000) : 0;
      console.AddKeys(k, clock);
    }
    ++totals.sessions;
    const int exitCode = console.Run(program);
    totals.keys += static_cast<long>(console.KeysRead());
    totals.pausedMs += console.PausedMs();
    EXPECT_EQ(exitCode, 0) << "session " << totals.sessions;
    EXPECT_EQ(console.KeysLeft(), 0u) << "session " << totals.sessions << " ended early";
    EXPECT_EQ(console.Output(), "Zib Succesfully Closed.\n") << "session " << totals.sessions;
    if (testing::Test::HasFailure()) break;
  }
  return totals;
}

}  // namespace

TEST(DemoSoak, DemoOneEndsOnlyThroughItsExitKeysAndReachesEveryScreen) {
  soak::Keys random(1701);
  std::array<long, static_cast<std::size_t>(DemoOneScreen::Count)> visits{};
  const Totals totals = RunSessions<DemoOneModel>(
      soak::KeyBudget(100000), random, RunDemoOne, DemoOneKey,
      [&](const DemoOneModel& m) { ++visits[static_cast<std::size_t>(m.screen)]; });
  std::cout << "[soak] zibdemo1: " << totals.keys << " keys in " << totals.sessions
            << " sessions; keys read on the menu bar " << visits[0] << ", Information menu "
            << visits[1] << ", about box " << visits[2] << ", Run Demo menu " << visits[3]
            << ", movable box " << visits[4] << "\n";
  for (long v : visits) EXPECT_GT(v, 0);
}

TEST(DemoSoak, DemoTwoEndsOnlyThroughEscapeAndRunsTheDisplay) {
  soak::Keys random(1702);
  long displays = 0;
  const Totals totals = RunSessions<DemoTwoModel>(
      soak::KeyBudget(100000), random, RunDemoTwo, DemoTwoKey, [&](const DemoTwoModel& m) {
        if (m.startedDisplay) ++displays;
      });
  const long passes = totals.pausedMs / 125;
  std::cout << "[soak] zibdemo2: " << totals.keys << " keys in " << totals.sessions << " sessions; "
            << displays << " displays of " << passes << " passes\n";
  // Each display draws at least one pass of boxes before it looks for a key.
  EXPECT_GT(displays, 0);
  EXPECT_GE(passes, displays);
}
