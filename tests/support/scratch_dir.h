// A fresh temporary working directory for a test, and byte-exact file helpers.
#pragma once

#include <string>

namespace testing_support {

// Makes a temporary directory the working directory for its lifetime, then removes it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void WriteBytes(const std::string& name, const std::string& bytes);
std::string ReadBytes(const std::string& name);  // "<missing>" when the file cannot be read
bool FileExists(const std::string& name);

}  // namespace testing_support
