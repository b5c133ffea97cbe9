// Small helpers for writing expected screens and key scripts in tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// The text written `times` times in a row ("▒" 80 times is a row of pattern).
inline std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The lines as a text file has them, each ending with CR LF.
inline std::string FileOf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Whether `text` is exactly the line a run-time error stops the program with, for error `code`:
// "Runtime error 002 at 0001:0010.\n", the address two groups of four upper-case hex digits.
inline bool IsRunTimeErrorLine(const std::string& text, int code) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  const std::string prefix = head;
  const std::string address_form = "XXXX:XXXX.\n";
  if (text.size() != prefix.size() + address_form.size()) return false;
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = 0; i < address_form.size(); ++i) {
    const char c = text[prefix.size() + i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (address_form[i] == 'X' ? !hex : c != address_form[i]) return false;
  }
  return true;
}

}  // namespace testing_support
