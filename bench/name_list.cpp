/*
 * Makes the benchmarks' fixed lockout lists and the places they live. NameSequence keeps one
 * 64-bit state, Draw advances it, and Next spends draws on a name's length and letters; FirstNames
 * takes names from a fresh sequence and WriteList stores them with CR LF line ends. WorkDirectory
 * gives a measurement a uniquely named directory, under ZIB_BENCH_DIR when that is set and
 * non-empty, and deletes it with its contents on destruction; CopyFile copies a file and forces
 * the copy to disk.
 */
#include "name_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace bench {

// xorshift64*: small, fast and the same on every platform.
std::uint32_t NameSequence::Draw() {
  // Three shift-xors update the state; the multiply then scrambles it and only the high 32 bits
  // are returned.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32);
}

std::string NameSequence::Next() {
  constexpr std::uint32_t Shortest = 8;
  constexpr std::uint32_t Longest = 40;
  // Draw() % 33 gives 0 to 32, so lengths run from 8 to 40 inclusive; a draw of 100 gives 100 % 33
  // = 1, a length of 9.
  const std::uint32_t length = Shortest + Draw() % (Longest - Shortest + 1);
  std::string name(length, 'A');
  // Each letter takes a draw of its own, so one name uses length + 1 draws.
  for (char& c : name) c = static_cast<char>('A' + Draw() % 26);
  return name;
}

std::vector<std::string> FirstNames(std::size_t count) {
  // A fresh sequence each call, so a shorter list is always the start of a longer one.
  NameSequence sequence;
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(sequence.Next());
  return names;
}

bool WriteList(const std::string& path, const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& name : names) bytes += name + "\r\n";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is checked as well, since buffered bytes can fail to reach the file only when it is
  // closed.
  return std::fclose(file) == 0 && written;
}

WorkDirectory::WorkDirectory(const std::string& label) {
  const char* base = std::getenv("ZIB_BENCH_DIR");
  std::string pattern = (base != nullptr && *base != '\0')
                            ? std::string(base)
                            : std::filesystem::temp_directory_path().string();
  std::filesystem::create_directories(pattern);
  pattern += "/zib-bench-" + label + "-XXXXXX";
  // mkdtemp replaces the six X's in place, which is why the pattern is a writable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  path_ = pattern;
}

WorkDirectory::~WorkDirectory() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return false;
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

}  // namespace bench
