// The terminal backend's flush, through the same curses drawing the programs use, into a sink
// that counts the bytes and keeps none: an unchanged screen (nothing may go out) and a screen of
// which every cell changed (every cell must go out).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "cell_model.h"
#include "micro.h"
#include "terminal_glyphs.h"
#include "terminal_screen.h"
#include "terminal_session.h"

using namespace zib;

namespace bench {
namespace {

constexpr const char* TermType = "xterm-256color";

// A TerminalScreen drawing through a curses screen of TermType into a file, at 80x25
// and in the curses modes the programs use. One at a time.
class ScreenInto {
 public:
  explicit ScreenInto(std::FILE* out) : in_(std::fopen("/dev/null", "r")) {
    const bool utf8 = platform::ChooseLocale();
    if (in_ != nullptr) curses_ = newterm(TermType, out, in_);
    if (curses_ == nullptr) return;
    resize_term(ScreenRows, ScreenColumns);
    platform::terminal::SetCursesModes();
    screen_.Prepare(utf8);
    screen_.TakeSize(COLS, LINES);
  }
  ~ScreenInto() {
    if (curses_ != nullptr) {
      endwin();
      delscreen(curses_);
    }
    if (in_ != nullptr) std::fclose(in_);
  }
  ScreenInto(const ScreenInto&) = delete;
  ScreenInto& operator=(const ScreenInto&) = delete;

  bool Ready() const { return curses_ != nullptr; }
  void Show(const platform::CellModel& screen) { screen_.Show(screen); }

 private:
  std::FILE* in_;
  SCREEN* curses_ = nullptr;
  platform::terminal::TerminalScreen screen_;
};

// Every cell of a differs from the same cell of b in glyph and colours.
void FillScreens(platform::CellModel& a, platform::CellModel& b) {
  for (int y = 0; y < ScreenRows; ++y) {
    for (int x = 0; x < ScreenColumns; ++x) {
      a.At(x, y) = {glyph::MediumShade, platform::Attr(colour::Blue, colour::LightGrey)};
      const auto code = static_cast<std::uint8_t>('A' + (x + y) % 26);
      b.At(x, y) = {code, platform::Attr(colour::Yellow, 1 + (x + y) % 7)};
    }
  }
}

// The bytes of one flush after the first frame, written to a scratch file and measured there.
long BytesPerFlush(const platform::CellModel& first, const platform::CellModel& next) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  long bytes = -1;
  if (auto output = std::make_unique<ScreenInto>(file); output->Ready()) {
    output->Show(first);
    std::fflush(file);
    const long before = std::ftell(file);
    output->Show(next);
    std::fflush(file);
    bytes = std::ftell(file) - before;
  }
  std::fclose(file);
  return bytes;
}

// Flushes alternate between a and b, so that each is a full change (or, without a change, a
// again and again).
void Flush(benchmark::State& state, bool changeEveryCell) {
  platform::CellModel a;
  platform::CellModel b;
  FillScreens(a, b);
  const platform::CellModel& other = changeEveryCell ? b : a;
  const long bytes = BytesPerFlush(a, other);
  std::FILE* sink = std::fopen("/dev/null", "w");
  auto output = sink != nullptr ? std::make_unique<ScreenInto>(sink) : nullptr;
  if (output == nullptr || !output->Ready()) {
    output.reset();
    state.SkipWithError("no terminal output to /dev/null (is the terminal type known?)");
    if (sink != nullptr) std::fclose(sink);
    return;
  }
  output->Show(a);
  bool showOther = true;
  for (auto _ : state) {
    output->Show(showOther ? other : a);
    showOther = !showOther;
  }
  state.counters["bytes_per_flush"] = static_cast<double>(bytes);
  output.reset();
  std::fclose(sink);
}

void FlushUnchangedScreen(benchmark::State& state) { Flush(state, false); }
void FlushFullyChangedScreen(benchmark::State& state) { Flush(state, true); }

}  // namespace

void RegisterTerminalFlushBenchmarks() {
  WithSpread(benchmark::RegisterBenchmark("TerminalFlush/Unchanged", FlushUnchangedScreen));
  WithSpread(benchmark::RegisterBenchmark("TerminalFlush/FullyChanged", FlushFullyChangedScreen));
}

}  // namespace bench
