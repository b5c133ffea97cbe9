// The form of a text file's data, as every reader and writer of the platform sees it: lines end
// with 13 (a 10 right after it belongs to the line end; a 10 alone is an ordinary character), and
// the data end at the file's end or at its first 26.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zib::text_data {

inline constexpr char EndOfData = 26;

// The bytes read so far end a line, so the next byte starts one: none at all, a 13, or 13 10.
inline bool EndsWithLineEnd(const char* bytes, std::size_t size) {
  return size == 0 || bytes[size - 1] == '\r' ||
         (size >= 2 && bytes[size - 2] == '\r' && bytes[size - 1] == '\n');
}

// Where an append to the open file `fd` of `size` bytes goes: a 26 in the last 128 bytes ends the
// data, and it and everything after it are to be cut off (cut < size); `lineEnd` says that the
// data's last line lacks its end, which an append must write first. The bytes before the cut are
// what decides, not the 26.
struct AppendPoint {
  off_t cut = 0;
  bool lineEnd = false;
  int error = 0;  // errno of a failed read
};
AppendPoint FindAppendPoint(int fd, off_t size);

// What a reading of the whole file finds: where the first 26 is (-1 when there is none), and how
// many lines before it hold something (the names of a list). False with errno set when the file
// cannot be read.
struct DataScan {
  off_t mark = -1;
  std::size_t names = 0;
};
bool ScanData(int fd, DataScan* scan);

}  // namespace zib::text_data
