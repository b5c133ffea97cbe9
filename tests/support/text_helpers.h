// Small helpers for writing expected screens and key scripts in tests.
#pragma once

#include <string>

namespace testing_support {

// The text written `times` times in a row ("▒" 80 times is a row of pattern).
inline std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace testing_support
