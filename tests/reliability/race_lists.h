// What the list's race tests share: the counts they take from the environment, the names and
// lists they start from, and the lines they find afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace reliability {

// A count from the environment (ZIB_RACE_ROUNDS, ZIB_KILLS, ...), or `fallback` when the variable
// is not set to a positive number.
inline int CountFromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  const long number = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
  return number > 0 ? static_cast<int>(number) : fallback;
}

// USER000000, USER000001, ...
inline std::string NameAt(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "USER%06d", index);
  return name;
}

// The first `names` of them, each on a line ending with CR LF.
inline std::string ListOf(int names) {
  std::string list;
  list.reserve(static_cast<std::size_t>(names) * 12);
  for (int i = 0; i < names; ++i) list += NameAt(i) + "\r\n";
  return list;
}

// The lines of a list split at CR LF; a last line without one is marked "<no line end>".
inline std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(pos) + "<no line end>");
      break;
    }
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

}  // namespace reliability
