// How a program on zib starts and ends, as someone else's code meets it: routines called with no
// console, consoles made inside one another, ends caught by catch (...) or thrown through
// noexcept, destructors on the way out, and indexes out of range.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "backend.h"
#include "headless_backend.h"
#include "zib.h"

using namespace zib;

using platform::HeadlessConsole;

namespace {

constexpr int MisuseExit = 70;

// --- No console -------------------------------------------------------------------------------

struct NoConsoleCase {
  const char* name;
  void (*call)();
  const char* routine;  // the routine the message names
};

const NoConsoleCase NoConsoleCases[] = {
    {"DrawDesktop", [] { DrawDesktop("Title", "Status", 177, 1, 7, 4); }, "SetTextColour"},
    {"GetKey", [] { GetKey(); }, "GetKey"},
    {"KeyWaiting", [] { KeyWaiting(); }, "KeyWaiting"},
    {"WriteText", [] { WriteText("x"); }, "WriteChar"},
    {"Terminate", [] { Terminate(3); }, "Terminate"},
    {"CloseToolkit", [] { CloseToolkit(); }, "SetTextColour"},
};

class NoConsole : public ::testing::TestWithParam<NoConsoleCase> {};

TEST_P(NoConsole, StopsWithOneLineThatSaysSo) {
  platform::UseBackend(nullptr);
  const std::string expected = std::string("^zib: ") + GetParam().routine +
                               " was called with no console started \\(zib::RunInTerminal or a "
                               "HeadlessConsole starts one\\)\n$";
  EXPECT_EXIT(GetParam().call(), ::testing::ExitedWithCode(MisuseExit), expected);
}

INSTANTIATE_TEST_SUITE_P(Routines, NoConsole, ::testing::ValuesIn(NoConsoleCases),
                         [](const auto& routine) { return std::string(routine.param.name); });

// --- Consoles inside one another ----------------------------------------------------------------

TEST(NestedConsoles, TheOuterConsoleRunsOnAfterAnInnerOneHasGone) {
  HeadlessConsole outer("ab");
  WriteText("outer");
  {
    HeadlessConsole inner("x");
    WriteText("inner");
    EXPECT_EQ(inner.Run([] { EXPECT_EQ(GetKey(), 'x'); }), 0);
    EXPECT_EQ(inner.Text(1, 1, 5, 1), "inner");
    EXPECT_EQ(outer.Text(1, 1, 5, 1), "outer");  // each console reads its own cells
  }
  std::string read;
  EXPECT_EQ(outer.Run([&] {
              read += static_cast<char>(GetKey());
              read += static_cast<char>(GetKey());
              WriteText("!");
              Terminate(5);
            }),
            5);
  EXPECT_EQ(read, "ab");
  EXPECT_EQ(outer.Text(1, 1, 6, 1), "outer!");
}

TEST(NestedConsoles, AnOuterConsoleGoingFirstLeavesTheInnerOneActive) {
  auto outer = std::make_unique<HeadlessConsole>("");
  HeadlessConsole inner("k");
  outer.reset();
  EXPECT_EQ(inner.Run([] { EXPECT_EQ(GetKey(), 'k'); }), 0);
}

// --- The end of a program ----------------------------------------------------------------------

struct Tracer {
  explicit Tracer(std::string& log) : log_(log) {}
  ~Tracer() {
    log_ += "destroyed;";
    WriteText("drawn while unwinding");  // does nothing once the program has ended
  }
  std::string& log_;
};

TEST(ProgramEnd, DestructorsRunOnTheWayOutAndTheCodeComesBack) {
  HeadlessConsole console("");
  std::string log;
  EXPECT_EQ(console.Run([&] {
              Tracer tracer(log);
              WriteText("before");
              Terminate(7);
            }),
            7);
  EXPECT_EQ(log, "destroyed;");
  EXPECT_EQ(console.Text(1, 1, 6, 1), "before");
  EXPECT_EQ(console.Output(), "before\n");
}

TEST(ProgramEnd, ACatchAllInTheKeyLoopDoesNotKeepTheProgramGoing) {
  // A key loop that guards each command with catch (...): the end is swallowed once, and the next
  // key read ends the process with the end's code instead of reading on.
  HeadlessConsole console(std::string("ab") + '\x1b' + "cd");
  EXPECT_EXIT(console.Run([] {
                for (;;) {
                  try {
                    const unsigned char k = GetKey();
                    if (k == key::Escape) Terminate(3);
                    if (k == 'c') std::fputs("read on after the end", stderr);
                  } catch (...) {
                  }
                }
              }),
              ::testing::ExitedWithCode(3), "^$");
}

TEST(ProgramEnd, AProgramThatSwallowsItsEndAndReturnsStillGivesTheCode) {
  HeadlessConsole console("");
  EXPECT_EQ(console.Run([] {
              try {
                Terminate(9);
              } catch (...) {
              }
            }),
            9);
}

TEST(ProgramEnd, EndingThroughNoexceptExitsWithTheCode) {
  HeadlessConsole console("");
  EXPECT_EXIT(console.Run([] { [&]() noexcept { Terminate(6); }(); }),
              ::testing::ExitedWithCode(6), "");
}

TEST(ProgramEnd, TheEndIsNoStandardException) {
  HeadlessConsole console("");
  bool caughtAsStdException = false;
  EXPECT_EQ(console.Run([&] {
              try {
                Terminate(4);
              } catch (const std::exception&) {
                caughtAsStdException = true;
              }
            }),
            4);
  EXPECT_FALSE(caughtAsStdException);
}

TEST(ProgramEnd, AConsoleRunsAProgramAgainAfterAnEnd) {
  HeadlessConsole console("x");
  EXPECT_EQ(console.Run([] { Terminate(2); }), 2);
  EXPECT_EQ(console.Run([] { EXPECT_EQ(GetKey(), 'x'); }), 0);
  EXPECT_EQ(console.Run([] { GetKey(); }), HeadlessConsole::ScriptRanOut);
}

// --- Indexes checked ---------------------------------------------------------------------------

TEST(MenuBarItemsIndex, ItemsOneToSevenOnly) {
  HeadlessConsole console("");
  MenuBarItems[1] = "First";
  MenuBarItems[7] = "Last";
  EXPECT_EQ(MenuBarItems.texts.front(), "First");
  EXPECT_EQ(MenuBarItems.texts.back(), "Last");
  for (int item : {0, 8, -1}) {
    EXPECT_EXIT(MenuBarItems[item] = "x", ::testing::ExitedWithCode(MisuseExit),
                "^zib: MenuBarItems\\[" + std::to_string(item) + "\\]: the items are 1 to 7\n$");
  }
}

// --- Texts from UTF-8 --------------------------------------------------------------------------

TEST(FromUtf8, EachCharacterBecomesTheCodeThatShowsIt) {
  struct Case {
    std::string utf8;
    std::string codes;
  };
  const Case cases[] = {
      {"Zoë", "Zo\x89"},
      {"naïve café", "na\x8bve caf\x82"},
      {"╔═╗ ░▒▓ ■", "\xc9\xcd\xbb \xb0\xb1\xb2 \xfe"},
      {"über Straße", "\x81" "ber Stra\xe1" "e"},  // ß shows as 225, the code page's beta
      {"line\r\n", "line\r\n"},                     // ASCII, controls included, stays as it is
      {"日本", "??"},                               // no glyph: the stand-in
      {"a\xff" "b", "a?b"},                         // not UTF-8
      {"\xc3", "?"},                                // cut short
      {"\xc0\xaf", "??"},                           // overlong
      {"\xed\xa0\x80", "???"},                      // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.utf8), c.codes) << c.utf8;
  EXPECT_EQ(FromUtf8("Łódź", '_'), "_\xa2" "d_");
}

TEST(FromUtf8, WrittenTextShowsAsTyped) {
  HeadlessConsole console("");
  WriteText(FromUtf8("Zoë — ok"));
  EXPECT_EQ(console.Text(1, 1, 8, 1), "Zoë ? ok");
}

}  // namespace
