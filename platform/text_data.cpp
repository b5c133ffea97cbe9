#include "text_data.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace text_data {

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
  const std::size_t searchFrom = size - from > 128 ? static_cast<std::size_t>(size - from - 128) : 0;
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

off_t FirstEndOfData(int fd) {
  // Read, not mapped: a file cut short by another program while it is searched must not bring
  // SIGBUS.
  std::vector<char> buffer(32 * 1024);
  off_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -2;
    if (got == 0) return -1;
    if (const void* mark = std::memchr(buffer.data(), EndOfData, static_cast<std::size_t>(got))) {
      return offset + (static_cast<const char*>(mark) - buffer.data());
    }
    offset += got;
  }
}

}  // namespace text_data
