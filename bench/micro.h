// The micro-benchmarks of zib_bench, registered at start-up for the list sizes asked for.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

void RegisterConsoleBenchmarks();
void RegisterTerminalFlushBenchmarks();
void RegisterTextFileBenchmarks(const std::vector<long>& listSizes);
void RegisterLockoutListBenchmarks(const std::vector<long>& listSizes);

// A list of `count` names (see name_list.h) as "VANDLOCK.LST" in a directory of its own, made on
// first use and kept until the program ends. Returns the directory.
const std::string& ListDirectory(long count);

// Makes the list's directory the current one.
void EnterListDirectory(long count);

// The names in that list, in their order; kept until the program ends.
const std::vector<std::string>& ListNames(long count);

// Adds the minimum and the maximum to the statistics of repeated runs.
benchmark::internal::Benchmark* WithSpread(benchmark::internal::Benchmark* benchmark);

}  // namespace bench
