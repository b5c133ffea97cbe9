// The form of a text file's data: the names a whole-file scan counts (lines that hold something,
// before the first 26) against a plain model, on contents that put line ends and empty lines
// across the scan's blocks.
#include "text_data.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "scratch_dir.h"

using namespace zib;

namespace {

// Lines end at 13; a 10 right after it belongs to the line end; the data end at the first 26.
std::size_t ModelNames(const std::string& bytes) {
  const std::string data = bytes.substr(0, bytes.find('\x1a'));
  std::size_t names = 0;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = data.find('\r', pos);
    if (end == std::string::npos) end = data.size();
    if (end > pos) ++names;
    pos = end + 1;
    if (end < data.size() && pos < data.size() && data[pos] == '\n') ++pos;
  }
  return names;
}

}  // namespace

TEST(TextData, ScanCountsTheNamesAReaderSeesAcrossBlocks) {
  testing_support::ScratchDirectory dir;
  std::mt19937 random(20261213);
  const char alphabet[] = {'\r', '\n', 'A', 'B', '\r', '\r'};
  for (int round = 0; round < 60; ++round) {
    // The first rounds are a few bytes long, the others span several of the scan's blocks.
    const std::size_t size = round < 10 ? static_cast<std::size_t>(round) : 1000 + random() % 100000;
    std::string bytes;
    for (std::size_t k = 0; k < size; ++k) bytes += alphabet[random() % sizeof alphabet];
    if (round % 7 == 3 && !bytes.empty()) bytes[random() % bytes.size()] = '\x1a';
    testing_support::WriteBytes("SCAN.TXT", bytes);
    const int fd = ::open("SCAN.TXT", O_RDONLY);
    ASSERT_GE(fd, 0);
    text_data::DataScan scan;
    ASSERT_TRUE(text_data::ScanData(fd, &scan));
    ::close(fd);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(bytes.size()) + " bytes");
    EXPECT_EQ(scan.names, ModelNames(bytes));
    const auto mark = bytes.find('\x1a');
    EXPECT_EQ(scan.mark, mark == std::string::npos ? -1 : static_cast<off_t>(mark));
  }
}
