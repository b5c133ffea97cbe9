#include "text_data.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zib::text_data {

AppendPoint FindAppendPoint(int fd, off_t size) {
  AppendPoint point;
  // Two bytes before the last 128 as well: the line end before a 26 that starts them counts.
  char tail[130];
  const off_t from = size > 130 ? size - 130 : 0;
  const auto wanted = static_cast<std::size_t>(size - from);
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t read = ::pread(fd, tail + got, wanted - got, from + static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      point.error = errno;
      return point;
    }
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  std::size_t kept = got;
  const std::size_t searchFrom =
      size - from > 128 ? static_cast<std::size_t>(size - from - 128) : 0;
  if (searchFrom < got) {
    if (const void* mark = std::memchr(tail + searchFrom, EndOfData, got - searchFrom)) {
      kept = static_cast<std::size_t>(static_cast<const char*>(mark) - tail);
    }
  }
  point.cut = from + static_cast<off_t>(kept);
  // A cut lies at least two bytes after `from`, so those two bytes are always at hand.
  point.lineEnd = !EndsWithLineEnd(tail, kept);
  return point;
}

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101ULL;
constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;

// 0x80 in each byte of `word` equal to `c`, 0 elsewhere.
std::uint64_t BytesEqual(std::uint64_t word, char c) {
  const std::uint64_t x = word ^ (Ones * static_cast<unsigned char>(c));
  return ~(((x & Low7) + Low7) | x | Low7);
}

// The 13s in the block, and the empty lines among them (a 13 right after 13, or after 13 10)
// from its third byte on, eight bytes at a time: a list of a million names is read in a few
// milliseconds.
void CountLineEnds(const char* b, std::size_t end, std::size_t* lines, std::size_t* empty) {
  std::size_t k = 0;
  std::uint64_t crBefore = 0;
  std::uint64_t lfBefore = 0;
  for (; k + 8 <= end; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, b + k, 8);
    const std::uint64_t cr = BytesEqual(word, '\r');
    const std::uint64_t lf = BytesEqual(word, '\n');
    *lines += static_cast<std::size_t>(__builtin_popcountll(cr));
    const std::uint64_t crOneBack = (cr << 8) | (crBefore >> 56);
    const std::uint64_t lfOneBack = (lf << 8) | (lfBefore >> 56);
    const std::uint64_t crTwoBack = (cr << 16) | (crBefore >> 48);
    std::uint64_t emptyHere = cr & (crOneBack | (lfOneBack & crTwoBack));
    if (k == 0) emptyHere &= ~std::uint64_t{0xFFFF};  // the first two: with the bytes before
    *empty += static_cast<std::size_t>(__builtin_popcountll(emptyHere));
    crBefore = cr;
    lfBefore = lf;
  }
  for (; k < end; ++k) {
    if (b[k] != '\r') continue;
    ++*lines;
    if (k >= 2 && (b[k - 1] == '\r' || (b[k - 1] == '\n' && b[k - 2] == '\r'))) ++*empty;
  }
}

}  // namespace

bool ScanData(int fd, DataScan* scan) {
  // Read, not mapped: a file cut short by another program while it is searched must not bring
  // SIGBUS. Lines are counted by their 13s, less the empty ones (a 13 right after a line end).
  *scan = DataScan{};
  std::vector<char> buffer(32 * 1024);
  off_t offset = 0;
  std::size_t lines = 0;
  std::size_t empty = 0;
  char before1 = 0;  // the two bytes before the block (none at the start)
  char before2 = 0;
  bool any = false;
  auto emptyAt = [](char c, char p1, char p2) {
    return static_cast<std::size_t>(c == '\r' && (p1 == '\r' || (p1 == '\n' && p2 == '\r')));
  };
  while (true) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    std::size_t end = static_cast<std::size_t>(got);
    if (const void* mark = std::memchr(buffer.data(), EndOfData, end)) {
      end = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer.data());
      scan->mark = offset + static_cast<off_t>(end);
    }
    const char* b = buffer.data();
    if (end > 0) {
      any = true;
      // At the very start a 13 ends an empty first line.
      empty += offset == 0 ? static_cast<std::size_t>(b[0] == '\r')
                           : emptyAt(b[0], before1, before2);
    }
    if (end > 1) empty += emptyAt(b[1], b[0], before1);
    CountLineEnds(b, end, &lines, &empty);
    if (end >= 2) {
      before2 = b[end - 2];
      before1 = b[end - 1];
    } else if (end == 1) {
      before2 = before1;
      before1 = b[0];
    }
    if (scan->mark >= 0) break;
    offset += got;
  }
  // A last line without its line end holds something, unless the data end with 13 or 13 10.
  const bool openLine = any && before1 != '\r' && !(before1 == '\n' && before2 == '\r');
  scan->names = lines - empty + (openLine ? 1 : 0);
  return true;
}

}  // namespace zib::text_data
