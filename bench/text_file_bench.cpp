// Reading a list line by line through the text file routines, against a plain read of the same
// file that only counts its line ends: the routines' cost over the system's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "micro.h"
#include "text_file.h"

using namespace zib;

namespace bench {
namespace {

constexpr int MaxLine = 255;

std::string ListPath(long count) { return ListDirectory(count) + "/VANDLOCK.LST"; }

long FileBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  return static_cast<long>(size);
}

void ReadLines(benchmark::State& state) {
  const std::string path = ListPath(state.range(0));
  long lines = 0;
  for (auto _ : state) {
    TextFile file(path);
    OpenForReading(file);
    std::string line;
    lines = 0;
    do {
      ReadLine(file, line, MaxLine);
      ++lines;
    } while (!AtEnd(file));
    CloseFile(file);
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(path));
  state.counters["lines"] = static_cast<double>(lines);
}

long CountLineEnds(const char* from, const char* end) {
  long count = 0;
  while (const void* found = std::memchr(from, '\n', static_cast<std::size_t>(end - from))) {
    from = static_cast<const char*>(found) + 1;
    ++count;
  }
  return count;
}

// The same file in blocks of the size the text file routines read, its line ends counted.
void PlainRead(benchmark::State& state) {
  const std::string path = ListPath(state.range(0));
  std::vector<char> buffer(32 * 1024);
  long lines = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    lines = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      lines += CountLineEnds(buffer.data(), buffer.data() + got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(path));
  state.counters["lines"] = static_cast<double>(lines);
}

}  // namespace

void RegisterTextFileBenchmarks(const std::vector<long>& listSizes) {
  for (long size : listSizes) {
    for (auto* registered : {benchmark::RegisterBenchmark("TextFile/ReadLine", ReadLines),
                            benchmark::RegisterBenchmark("TextFile/PlainRead", PlainRead)}) {
      WithSpread(registered)->Arg(size)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace bench
