// The programs under a terminal description whose right margin does not match the terminal's:
// `ansi` says the cursor wraps at once after the last column (am without xenl), while tmux, like
// xterm, holds it at the margin until the next character. Every screen must still land on the
// cells the headless console has, glyph by glyph and background by background, with the
// foregrounds of the same program under TERM=xterm (the same 8 colours, from a description that
// wraps as the terminal does).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cell_model.h"
#include "cp437.h"
#include "demos.h"
#include "headless_backend.h"
#include "scratch_dir.h"
#include "tmux_session.h"
#include "vandlock.h"

using namespace zib;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using platform::CellModel;
using platform::ExtendedKey;
using platform::HeadlessConsole;

// vandlock's folder: a help file and a list longer than the viewer's box.
void FillVandlockFolder(const std::string& dir) {
  testing_support::WriteBytes(dir + "/VANDLOCK.HLP", "Help for the operator\r\nR empties the list\r\n");
  std::string list;
  for (int i = 1; i <= 30; ++i) list += "NAME" + std::to_string(i) + "\r\n";
  testing_support::WriteBytes(dir + "/VANDLOCK.LST", list);
}

// The screen the program shows on the headless console once it has read the keys.
CellModel HeadlessScreen(const std::function<void()>& program, const std::string& keys,
                         const std::function<void(const std::string&)>& fillFolder) {
  TempDir dir;
  if (fillFolder) fillFolder(dir.Path());
  const fs::path home = fs::current_path();
  fs::current_path(dir.Path());
  HeadlessConsole console(keys);
  console.Run(program);
  CellModel screen = platform::Screen();
  fs::current_path(home);
  return screen;
}

bool SameGlyph(char32_t shown, char32_t glyph) {
  auto blank = [](char32_t c) { return c == U' ' || c == U'\u00A0'; };
  return shown == glyph || (blank(shown) && blank(glyph));
}

bool SameGlyphs(const CellModel& console, const CapturedScreen& shown) {
  for (int y = 0; y < ScreenRows; ++y) {
    for (int x = 0; x < ScreenColumns; ++x) {
      if (!SameGlyph(shown.At(x + 1, y + 1).glyph, GlyphFor(console.At(x, y).glyph))) return false;
    }
  }
  return true;
}

// The cells that differ: glyphs and backgrounds from the console's, foregrounds as the reference
// pane shows them (8 colours make some of them black or white). A background is always one the
// program sets: the terminal's own (after a stray reset of the colours) is wrong even where it
// looks black.
std::string Mismatches(const CellModel& console, const CapturedScreen& reference, const CapturedScreen& shown) {
  std::ostringstream wrong;
  for (int y = 0; y < ScreenRows; ++y) {
    for (int x = 0; x < ScreenColumns; ++x) {
      const ScreenCell& got = shown.At(x + 1, y + 1);
      const char32_t glyph = GlyphFor(console.At(x, y).glyph);
      const bool blank = SameGlyph(U' ', glyph);
      const bool glyphOk = SameGlyph(got.glyph, glyph);
      const ScreenCell& want = reference.At(x + 1, y + 1);
      const int background = platform::BackgroundOf(console.At(x, y).attribute);
      // A blank's foreground is never seen.
      if (!glyphOk || (!blank && got.fg != want.fg) || got.bg != background || got.defaultBg) {
        wrong << "cell " << x + 1 << "," << y + 1 << ": U+" << std::hex << static_cast<int>(got.glyph)
              << std::dec << " " << got.fg << "/" << (got.defaultBg ? "default" : std::to_string(got.bg))
              << ", not U+" << std::hex
              << static_cast<int>(glyph) << std::dec << " " << want.fg << "/" << background << "\n";
      }
    }
  }
  return wrong.str();
}

struct Step {
  std::vector<std::string> tmuxKeys;
  std::string consoleKeys;
};

struct ProgramRun {
  const char* name;
  std::function<void()> procedure;
  std::function<void(const std::string&)> fillFolder;
  std::vector<Step> steps;  // each followed by a comparison of the screens
};

void PrintTo(const ProgramRun& run, std::ostream* out) { *out << run.name; }

std::vector<ProgramRun> Runs() {
  const std::string down = ExtendedKey(scan::Down), right = ExtendedKey(scan::Right);
  return {
      {"vandlock", RunVandlock, FillVandlockFolder,
       {{{}, ""}, {{"A"}, "A"}, {{"Enter"}, "A\r"}, {{"Enter"}, "A\r\r"}, {{"l"}, "A\r\rl"},
        {{"Down"}, "A\r\rl" + down}, {{"x"}, "A\r\rl" + down + "x"}, {{"C-h"}, "A\r\rl" + down + "x\b"}}},
      {"zibdemo1", RunDemoOne, nullptr,
       {{{}, ""}, {{"Right"}, right}, {{"Down"}, right + down}, {{"Enter"}, right + down + "\r"}}},
      {"zibdemo2", RunDemoTwo, nullptr, {{{}, ""}, {{"Enter"}, "\r"}}},
  };
}

class AnsiDescription : public TmuxTest, public ::testing::WithParamInterface<ProgramRun> {};

TEST_P(AnsiDescription, EveryScreenLandsOnTheConsolesCells) {
  const ProgramRun& run = GetParam();
  TempDir ansiDir, xtermDir;
  if (run.fillFolder) {
    run.fillFolder(ansiDir.Path());
    run.fillFolder(xtermDir.Path());
  }
  TmuxSession ansi(ProgramPath(run.name), ansiDir.Path(), SessionOptions().WithTerm("ansi"));
  TmuxSession xterm(ProgramPath(run.name), xtermDir.Path(), SessionOptions().WithTerm("xterm"));
  for (const Step& step : run.steps) {
    SCOPED_TRACE("after \"" + step.consoleKeys + "\"");
    for (const std::string& key : step.tmuxKeys) {
      ansi.SendKeys({key});
      xterm.SendKeys({key});
    }
    const CellModel console = HeadlessScreen(run.procedure, step.consoleKeys, run.fillFolder);
    auto sameGlyphs = [&](const CapturedScreen& screen) { return SameGlyphs(console, screen); };
    ASSERT_TRUE(xterm.WaitForScreen(sameGlyphs, "the console's glyphs under TERM=xterm"));
    const CapturedScreen reference = xterm.Capture();
    EXPECT_TRUE(ansi.WaitForScreen(
        [&](const CapturedScreen& screen) { return Mismatches(console, reference, screen).empty(); },
        "the console's cells under TERM=ansi"))
        << Mismatches(console, reference, ansi.Capture());
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, AnsiDescription, ::testing::ValuesIn(Runs()),
                         [](const auto& run) { return std::string(run.param.name); });

}  // namespace
}  // namespace e2e
