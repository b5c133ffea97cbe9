/*
 * Tests the checks run before the terminal is driven: which TERM values are refused and the
 * sentence naming the reason, which stream is named when standard input or output is not a
 * terminal, how a message is prefixed with the program name, and which strings parse as an escape
 * delay.
 */
#include "terminal_checks.h"

#include <gtest/gtest.h>

using namespace zib;

namespace zib::platform {
namespace {

TEST(TerminalChecks, TerminalTypesThatCannotBeDrivenAreNamed) {
  const struct {
    const char* term;
    std::string problem;
  } cases[] = {
      {nullptr, "TERM is not set"},
      {"", "TERM is not set"},
      {"dumb", "the terminal type \"dumb\" cannot move the cursor"},
      {"no-such-terminal", "the terminal type \"no-such-terminal\" is not known"},
      {"xterm-256color", ""},
      {"tmux-256color", ""},
      {"linux", ""},
      {"vt220", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "(unset)");
    EXPECT_EQ(TerminalTypeProblem(c.term), c.problem);
  }
}

TEST(TerminalChecks, StreamsAndMessages) {
  EXPECT_EQ(StreamProblem(true, true), "");
  EXPECT_EQ(StreamProblem(false, true), "standard input is not a terminal");
  EXPECT_EQ(StreamProblem(true, false), "standard output is not a terminal");
  // When both streams fail only standard input is named, so input is checked before output.
  EXPECT_EQ(StreamProblem(false, false), "standard input is not a terminal");
  EXPECT_EQ(StartupMessage("vandlock", "TERM is not set"), "vandlock: TERM is not set\n");
}

TEST(TerminalChecks, EscapeDelayTakesOnlyANumberFrom0To10000) {
  const struct {
    const char* value;
    int delay;
  } cases[] = {
      {nullptr, 25}, {"", 25},      {"abc", 25},  {"-5", 25},     {"+5", 25},    {" 5", 25},
      {"5ms", 25},   {"10001", 25}, {"99999", 25}, {"123456", 25}, {"0", 0},      {"7", 7},
      {"100", 100},  {"10000", 10000}, {"0010", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    // Anything rejected gives the fallback 25, including signs, spaces, suffixes and values above
    // 10000; leading zeros are accepted, so 0010 gives 10.
    EXPECT_EQ(EscapeDelayFrom(c.value, 25), c.delay);
  }
}

}  // namespace
}  // namespace zib::platform
