// Console writes as the programs make them, on the headless console (its Show draws nothing, so
// only the cell model is measured): a full desktop with the scroll its last cell causes, boxes,
// and the erase that paints the pattern back.
#include <benchmark/benchmark.h>

#include "headless_backend.h"
#include "micro.h"
#include "zib.h"

using namespace zib;

namespace bench {
namespace {

const ShortText Title = "Benchmark desktop: the title row of a full screen of the pattern";
const ShortText Status = "ESC Exit  A Add  D Delete";

void DrawDesktopWithScroll(benchmark::State& state) {
  platform::HeadlessConsole console;
  SetDefaultColours();
  for (auto _ : state) {
    DrawDesktop(Title, Status);
    benchmark::DoNotOptimize(platform::Screen().At(79, 24));
  }
  state.SetItemsProcessed(state.iterations() * ScreenColumns * ScreenRows);
}

void DrawFourLineBox(benchmark::State& state) {
  platform::HeadlessConsole console;
  SetDefaultColours();
  DrawDesktop(Title, Status);
  for (auto _ : state) {
    FourLineBox(" [R]eset list", " [A]dd a name to list", " [L]ist Names on List",
                " [D]elete a name from List", 40, 7);
    benchmark::DoNotOptimize(platform::Screen().At(40, 7));
  }
}

void DrawTenLineBox(benchmark::State& state) {
  platform::HeadlessConsole console;
  SetDefaultColours();
  DrawDesktop(Title, Status);
  for (auto _ : state) {
    TenLineBox("Line 1", "Line 2", "Line 3", "Line 4", "Line 5", "Line 6", "Line 7", "Line 8",
               "Line 9", "Line 10", 10, 5);
    benchmark::DoNotOptimize(platform::Screen().At(10, 5));
  }
}

void EraseSixLineBoxArea(benchmark::State& state) {
  platform::HeadlessConsole console;
  SetDefaultColours();
  DrawDesktop(Title, Status);
  for (auto _ : state) {
    EraseSixLineBox(20, 8);
    benchmark::DoNotOptimize(platform::Screen().At(20, 8));
  }
}

}  // namespace

void RegisterConsoleBenchmarks() {
  WithSpread(benchmark::RegisterBenchmark("Console/DrawDesktopWithScroll", DrawDesktopWithScroll));
  WithSpread(benchmark::RegisterBenchmark("Console/FourLineBox", DrawFourLineBox));
  WithSpread(benchmark::RegisterBenchmark("Console/TenLineBox", DrawTenLineBox));
  WithSpread(benchmark::RegisterBenchmark("Console/EraseSixLineBox", EraseSixLineBoxArea));
}

}  // namespace bench
