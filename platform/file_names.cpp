// File names in the current directory: a name matches an existing file whatever the case of
// either, and a new file takes the upper-case form of its name.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "text_file.h"

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string UpperCaseName(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return name;
}

}  // namespace

std::string ResolveFileName(const std::string& name) {
  // Names with a folder part are taken as they are; names in the current directory match an
  // existing entry whatever its case (an exact match wins).
  if (name.find('/') != std::string::npos) return name;
  if (::access(name.c_str(), F_OK) == 0) return name;
  std::string found;
  if (DIR* dir = ::opendir(".")) {
    while (const dirent* entry = ::readdir(dir)) {
      std::string candidate = entry->d_name;
      if (SameIgnoringCase(candidate, name) && (found.empty() || candidate < found)) {
        found = candidate;
      }
    }
    ::closedir(dir);
  }
  return found.empty() ? UpperCaseName(name) : found;
}
