// The built programs that the reliability tests run as processes of their own: vandlist, and
// vandlock_kill_driver (vandlock deleting names on the headless console). ZIB_PROGRAM_DIR, when
// set, names a folder holding other builds of both to run instead.
#pragma once

#include <cstdlib>
#include <string>

namespace reliability {

inline std::string ListProgram(const std::string& name) {
  const char* dir = std::getenv("ZIB_PROGRAM_DIR");
  if (dir != nullptr && *dir != '\0') return std::string(dir) + "/" + name;
  return name == "vandlist" ? VANDLIST_PATH : KILL_DRIVER_PATH;
}

}  // namespace reliability
