// Reading UTF-8, one character at a time: shared by the key decoder (the terminal's bytes) and
// FromUtf8 (texts handed to the console).
#pragma once

#include <cstddef>
#include <string_view>

namespace zib::platform {

struct Decoded {
  enum Status { Complete, Incomplete, Invalid } status;
  std::size_t length;
  char32_t ch;
};

// One UTF-8 character at the front of bytes (which must not be empty). Overlong forms,
// surrogates and code points past U+10FFFF are invalid; an invalid first byte is the whole of
// what is invalid (length 1). Incomplete: the bytes end inside a character that may still come.
Decoded DecodeUtf8(std::string_view bytes);

}  // namespace zib::platform
