// The list operations on lists of growing size: the lookup that every deletion starts with, the
// deletion itself (through its dialog, on the headless console, the flush to disk included) and
// the line count the viewer starts with.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "headless_backend.h"
#include "lockout_list.h"
#include "micro.h"
#include "name_list.h"
#include "zib.h"

using namespace zib;

namespace bench {
namespace {

void LookUp(benchmark::State& state) {
  EnterListDirectory(state.range(0));
  const std::vector<std::string>& names = ListNames(state.range(0));
  bool found = false;
  for (auto _ : state) {
    found = NameInList(names.back());
    benchmark::DoNotOptimize(found);
  }
  if (!found) state.SkipWithError("the last name was not found");
}

// The delete box takes names of up to 30 characters.
constexpr std::size_t DeleteFieldWidth = 30;

// Each pass deletes the next name of the list that fits the delete box, so the list is one line
// shorter each time; a list used up is written anew outside the timing.
void Delete(benchmark::State& state) {
  EnterListDirectory(state.range(0));
  const std::vector<std::string>& names = ListNames(state.range(0));
  std::vector<std::string> deletable;
  for (const std::string& name : names) {
    if (name.size() <= DeleteFieldWidth) deletable.push_back(name);
  }
  if (deletable.empty()) return state.SkipWithError("no name fits the delete box");
  platform::HeadlessConsole console;
  static std::map<long, std::size_t> nextOfSize;  // the list stays shorter from run to run
  std::size_t& next = nextOfSize[state.range(0)];
  for (auto _ : state) {
    if (next == deletable.size()) {
      state.PauseTiming();
      WriteList("VANDLOCK.LST", names);
      next = 0;
      state.ResumeTiming();
    }
    console.AddKeys(deletable[next++] + "\rY\r");
    DeleteName();
  }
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
    for (auto* registered : {benchmark::RegisterBenchmark("List/NameInList", LookUp),
                            benchmark::RegisterBenchmark("List/CountLines", Count),
                            benchmark::RegisterBenchmark("List/DeleteName", Delete)}) {
      WithSpread(registered)->Arg(size)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace bench
