// SIGTERM and SIGHUP at seeded random moments in each program running in tmux: while it starts,
// while it waits for a key, and in the middle of its work (a list being paged, the reset pause,
// the help box, the movable box, the random display). Every time the program dies of the signal
// and the terminal is back as it was: normal screen, cursor shown, keypad mode off, the line
// discipline cooked. ZIB_SIGNAL_ROUNDS sets the rounds per program and signal (4 by default).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "scratch_dir.h"
#include "tmux_session.h"

namespace e2e {
namespace {

bool HasMode(const std::string& sttyOutput, const std::string& mode) {
  std::istringstream words(sttyOutput);
  for (std::string word; words >> word;) {
    if (word == mode || word == mode + ";") return true;
  }
  return false;
}

// True when the terminal is as the program found it; failures say what is wrong.
bool TerminalRestored(const TmuxSession& session) {
  bool restored = true;
  auto expect = [&restored](bool holds, const std::string& what) {
    EXPECT_TRUE(holds) << what;
    restored = restored && holds;
  };
  expect(session.Query("#{alternate_on}") == "0", "still on the alternate screen");
  expect(session.Query("#{cursor_flag}") == "1", "cursor hidden");
  expect(session.Query("#{keypad_cursor_flag} #{keypad_flag}") == "0 0", "keypad mode left on");
  const std::string modes = RunCommand({"stty", "-a", "-F", session.PaneTty()}).output;
  for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"}) {
    expect(HasMode(modes, mode), std::string(mode) + " is off:\n" + modes);
  }
  return restored;
}

struct Program {
  const char* name;
  const char* firstScreen;  // on row 25 once the program waits for its first key
  // Keys that take the program into the middle of something, one list per choice.
  std::vector<std::vector<std::string>> work;
};

const Program Programs[] = {
    {"vandlock", "Select an option",
     {{"l", "Down", "PageDown", "End"}, {"r"}, {"C-h"}, {"a", "b", "o", "b"}, {"d", "a", "n", "n", "Enter"}}},
    {"zibdemo1", "ESC Quit",
     {{"Down", "Enter"}, {"Right", "Down", "Enter", "Right", "Right", "Down"}, {"Right", "Left", "Home"}}},
    {"zibdemo2", "ESC Exit", {{"Enter"}, {"Enter", "c"}, {"Enter", "c", "Up"}}},
};

int Rounds() {
  const char* value = std::getenv("ZIB_SIGNAL_ROUNDS");
  const int rounds = value != nullptr ? std::atoi(value) : 0;
  return rounds > 0 ? rounds : 4;
}

void PrepareWorkDir(const std::string& dir) {
  testing_support::WriteBytes(dir + "/VANDLOCK.LST", "ANN\r\nBOB\r\nCY\r\n");
  testing_support::WriteBytes(dir + "/VANDLOCK.HLP", "Help line one\r\nHelp line two\r\n");
}

class SignalAtRandom : public TmuxTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalAtRandom, EveryProgramGivesTheTerminalBack) {
  const int signal = GetParam();
  std::mt19937 random(static_cast<unsigned>(7000 + signal));
  int kills = 0, broken = 0;
  for (const Program& program : Programs) {
    for (int round = 0; round < Rounds(); ++round) {
      SCOPED_TRACE(std::string(program.name) + ", round " + std::to_string(round));
      TempDir dir;
      PrepareWorkDir(dir.Path());
      TmuxSession session(ProgramPath(program.name), dir.Path());
      int pid = 0;
      ASSERT_TRUE(WaitUntil([&] { return (pid = session.ProgramPid()) > 0; }));
      // Half the rounds strike during start-up; the others once the program is at work.
      if (random() % 2 == 1) {
        ASSERT_TRUE(session.WaitForText(25, program.firstScreen));
        const auto& keys = program.work[random() % program.work.size()];
        for (const std::string& k : keys) session.SendKeys({k});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
      ASSERT_EQ(::kill(pid, signal), 0);
      ++kills;
      const std::optional<int> code = session.WaitForExit();
      ASSERT_TRUE(code.has_value());
      EXPECT_EQ(*code, 128 + signal);
      if (!TerminalRestored(session)) ++broken;
    }
  }
  std::cout << "[signal] " << sigabbrev_np(signal) << ": " << kills << " kills, " << broken
            << " terminals left broken\n";
}

std::string SignalName(const ::testing::TestParamInfo<int>& param) { return sigabbrev_np(param.param); }

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtRandom, ::testing::Values(SIGTERM, SIGHUP), SignalName);

}  // namespace
}  // namespace e2e
