// zib_bench: micro-benchmarks of the console, the terminal output, text files and the list
// operations. `--smoke` runs every benchmark on tiny inputs, to keep the code building and working.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "micro.h"
#include "name_list.h"

namespace bench {
namespace {

// Held for the life of the process and keyed by name count, so each list directory is made and
// written once and stays while every benchmark that enters it runs.
std::map<long, std::unique_ptr<WorkDirectory>>& ListDirectories() {
  static std::map<long, std::unique_ptr<WorkDirectory>> directories;
  return directories;
}

// Registered through WithSpread as the "min" and "max" statistics over a benchmark's repetitions.
double Least(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

double Most(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

}  // namespace

// The first call for a count generates its names; later calls return the same vector, whose
// reference stays valid because inserting into a std::map never moves existing entries.
const std::vector<std::string>& ListNames(long count) {
  static std::map<long, std::vector<std::string>> names;
  auto found = names.find(count);
  if (found == names.end()) {
    found = names.emplace(count, FirstNames(static_cast<std::size_t>(count))).first;
  }
  return found->second;
}

benchmark::internal::Benchmark* WithSpread(benchmark::internal::Benchmark* benchmark) {
  return benchmark->ComputeStatistics("min", Least)->ComputeStatistics("max", Most);
}

// The first request writes VANDLOCK.LST with ListNames(count) into a new directory; later requests
// only return its path.
const std::string& ListDirectory(long count) {
  auto& directories = ListDirectories();
  auto found = directories.find(count);
  if (found == directories.end()) {
    auto directory = std::make_unique<WorkDirectory>("list-" + std::to_string(count));
    WriteList(directory->File("VANDLOCK.LST"), ListNames(count));
    found = directories.emplace(count, std::move(directory)).first;
  }
  return found->second->Path();
}

void EnterListDirectory(long count) {
  // Aborts rather than let a benchmark run and measure in whatever directory happened to be
  // current.
  if (chdir(ListDirectory(count).c_str()) != 0) std::abort();
}

}  // namespace bench

int main(int argc, char** argv) {
  bool smoke = false;
  int kept = 1;
  // --smoke is removed from argv before benchmark::Initialize sees it; otherwise
  // ReportUnrecognizedArguments would reject it and main would return 1.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  const std::vector<long> sizes =
      smoke ? std::vector<long>{10} : std::vector<long>{10'000, 100'000, 1'000'000};
  bench::RegisterConsoleBenchmarks();
  bench::RegisterTerminalFlushBenchmarks();
  bench::RegisterTextFileBenchmarks(sizes);
  bench::RegisterLockoutListBenchmarks(sizes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
