// The description curses is given has the wrap after the last column left unknown exactly where
// the installed one says the cursor wraps at once (am without xenl); nothing else of it changes.
#include "terminal_margin.h"

#include <gtest/gtest.h>

#include <string>

using namespace zib;

namespace {

// One installed terminal description by name, with whether WithWrapLeftUnknown is expected to hand
// back a changed copy of it.
struct Description {
  const char* term;
  bool changed;  // am without xenl
};

class CompiledDescription : public ::testing::TestWithParam<Description> {};

// Each installed description must either give no change or a change of exactly one byte at the
// same size. Running the function again on that change gives nothing, so the byte it sets is the
// one it tests for.
TEST_P(CompiledDescription, GetsXenlOnlyWhereItWrapsAtOnce) {
  const std::optional<std::string> installed = platform::ReadCompiledDescription(GetParam().term);
  // A terminal missing from the machine fails the test rather than skipping it.
  ASSERT_TRUE(installed.has_value()) << GetParam().term << " is not installed";
  const std::optional<std::string> changed = platform::WithWrapLeftUnknown(*installed);
  ASSERT_EQ(changed.has_value(), GetParam().changed);
  if (!changed) return;
  ASSERT_EQ(changed->size(), installed->size());
  int differing = 0;
  for (std::size_t i = 0; i < installed->size(); ++i) differing += (*changed)[i] != (*installed)[i];
  EXPECT_EQ(differing, 1);
  EXPECT_FALSE(platform::WithWrapLeftUnknown(*changed).has_value()) << "xenl is not set";
}

// Two descriptions expect a change and four expect none; the generator gives each case a test name
// built from the terminal's name.
INSTANTIATE_TEST_SUITE_P(Installed, CompiledDescription,
                         ::testing::Values(Description{"ansi", true}, Description{"adm3a", true},
                                           Description{"xterm", false}, Description{"screen", false},
                                           Description{"vt52", false}, Description{"tmux-256color", false}),
                         [](const auto& param) {
                           std::string name = param.param.term;
                           // GoogleTest names take only letters, digits and underscores, so
                           // tmux-256color becomes tmux_256color.
                           for (char& c : name) c = (c == '-') ? '_' : c;
                           return name;
                         });

// Bytes that are not such a description give nothing: empty input, plain text, forty bytes of 1,
// and six bytes alone.
TEST(DescriptionBytes, AnythingElseIsLeftAlone) {
  for (const std::string& bytes : {std::string(), std::string("ansi"), std::string(40, '\x01'),
                                  std::string("\x1a\x01\x28\x00\x26\x00", 6)}) {
    EXPECT_FALSE(platform::WithWrapLeftUnknown(bytes).has_value());
  }
  // A name holding a path and a name with no installed description are both refused.
  EXPECT_FALSE(platform::ReadCompiledDescription("../a/ansi").has_value());
  EXPECT_FALSE(platform::ReadCompiledDescription("no-such-terminal").has_value());
}

}  // namespace
