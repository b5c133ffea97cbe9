// The list operations on lists of growing size: the lookup that every deletion starts with, the
// deletion itself (through its dialog, on the headless console, the flush to disk included) and
// the line count the viewer starts with.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "headless_backend.h"
#include "lockout_list.h"
#include "micro.h"
#include "name_list.h"
#include "zib.h"

namespace bench {
namespace {

void LookUp(benchmark::State& state) {
  EnterListDirectory(state.range(0));
  const std::vector<std::string> names = FirstNames(static_cast<std::size_t>(state.range(0)));
  bool found = false;
  for (auto _ : state) {
    found = NameInList(names.back());
    benchmark::DoNotOptimize(found);
  }
  if (!found) state.SkipWithError("the last name was not found");
}

// Each pass deletes the next name of the list, so the list is one line shorter each time; a
// list used up is written anew outside the timing.
void Delete(benchmark::State& state) {
  EnterListDirectory(state.range(0));
  const std::vector<std::string> names = FirstNames(static_cast<std::size_t>(state.range(0)));
  platform::HeadlessConsole console;
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == names.size()) {
      state.PauseTiming();
      WriteList("VANDLOCK.LST", names);
      next = 0;
      state.ResumeTiming();
    }
    console.AddKeys(names[next++] + "\rY\r");
    DeleteName();
  }
  state.counters["deleted"] = static_cast<double>(next);
}

void Count(benchmark::State& state) {
  EnterListDirectory(state.range(0));
  std::int32_t lines = 0;
  for (auto _ : state) {
    lines = CountLines("VANDLOCK.LST");
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
}

}  // namespace

void RegisterLockoutListBenchmarks(const std::vector<long>& listSizes) {
  for (long size : listSizes) {
    benchmark::RegisterBenchmark("List/NameInList", LookUp)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("List/CountLines", Count)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("List/DeleteName", Delete)->Arg(size)->Unit(benchmark::kMillisecond);
  }
}

}  // namespace bench
