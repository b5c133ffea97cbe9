// Lockout lists for the benchmarks: user names of 8 to 40 upper-case letters from a fixed seed,
// so that every run and every machine works on the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The same names in the same order every time.
class NameSequence {
 public:
  std::string Next();

 private:
  std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
  std::uint32_t Draw();
};

// The first `count` names of the sequence.
std::vector<std::string> FirstNames(std::size_t count);

// Writes the names as a list: one per line, each line ending with CR LF. False when it fails.
bool WriteList(const std::string& path, const std::vector<std::string>& names);

// A temporary directory, removed with everything in it.
class WorkDirectory {
 public:
  explicit WorkDirectory(const std::string& label);
  ~WorkDirectory();
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Copies a file byte for byte and flushes the copy to disk, so that no write-back of it runs
// behind what is measured next; false when it fails.
bool CopyFile(const std::string& from, const std::string& to);

}  // namespace bench
