// vandlock, zibdemo1 and zibdemo2 in real terminal emulators (xterm, rxvt-unicode, st, kitty, Eterm) on a
// virtual X display, typed at and clicked with xdotool. Every screen the emulator shows is
// compared, cell by cell, with the screen the same keys give on the headless console.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "cell_model.h"
#include "console_probe.h"
#include "cp437.h"
#include "demos.h"
#include "headless_backend.h"
#include "scratch_dir.h"
#include "vandlock.h"
#include "x_session.h"

using namespace zib;

namespace terminals {
namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using platform::CellModel;
using platform::ExtendedKey;
using platform::HeadlessConsole;
using testing_support::WriteBytes;

// --- Comparing an emulator's screen with the headless console's -----------------------------

enum class Colours {
  Vga,       // every cell in the exact VGA value of its PC colour (24-bit colour)
  Exact,     // every cell in the PC colour it has on the console (256 colours and more)
  Readable,  // the terminal's own palette: every text at least about as readable as in VGA
  Unknown,   // the emulator does not tell its colours
};

// In a terminal without UTF-8, the glyphs the programs can show are the locale's own characters and
// the terminal's line-drawing set (xterm's has single lines and one shade, the checkerboard): a
// glyph shown any other way was sent in an encoding the terminal does not use.
enum class Glyphs {
  Exact,   // the code page 437 glyph itself
  Latin1,  // letters exact; lines of the same shape in single lines; shades as the checkerboard;
           // the rest from Latin-1 or the line-drawing set
  Ascii,   // the same, with ASCII for Latin-1
};

bool IsBlank(char32_t c) { return c == U' ' || c == U'\u00A0'; }

// The directions a line-drawing character joins (up, down, left, right), single and double alike;
// 0 for anything else.
int LineShape(char32_t c) {
  enum { Up = 1, Down = 2, Left = 4, Right = 8 };
  static const std::map<char32_t, int> shapes = {
      {U'─', Left | Right}, {U'═', Left | Right}, {U'│', Up | Down}, {U'║', Up | Down},
      {U'┌', Down | Right}, {U'╔', Down | Right}, {U'╒', Down | Right}, {U'╓', Down | Right},
      {U'┐', Down | Left}, {U'╗', Down | Left}, {U'╕', Down | Left}, {U'╖', Down | Left},
      {U'└', Up | Right}, {U'╚', Up | Right}, {U'╘', Up | Right}, {U'╙', Up | Right},
      {U'┘', Up | Left}, {U'╝', Up | Left}, {U'╛', Up | Left}, {U'╜', Up | Left},
      {U'├', Up | Down | Right}, {U'╠', Up | Down | Right}, {U'╞', Up | Down | Right}, {U'╟', Up | Down | Right},
      {U'┤', Up | Down | Left}, {U'╣', Up | Down | Left}, {U'╡', Up | Down | Left}, {U'╢', Up | Down | Left},
      {U'┬', Down | Left | Right}, {U'╦', Down | Left | Right}, {U'╤', Down | Left | Right}, {U'╥', Down | Left | Right},
      {U'┴', Up | Left | Right}, {U'╩', Up | Left | Right}, {U'╧', Up | Left | Right}, {U'╨', Up | Left | Right},
      {U'┼', 15}, {U'╬', 15}, {U'╪', 15}, {U'╫', 15}};
  auto found = shapes.find(c);
  return found == shapes.end() ? 0 : found->second;
}

bool IsShade(char32_t c) { return c == U'░' || c == U'▒' || c == U'▓'; }

// The characters of the DEC line-drawing set, as Unicode.
bool InLineDrawingSet(char32_t c) {
  static const std::u32string set = U"◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·";
  return set.find(c) != std::u32string::npos;
}

bool GlyphShows(char32_t expected, char32_t shown, Glyphs glyphs) {
  if (IsBlank(expected)) return IsBlank(shown);
  if (glyphs == Glyphs::Exact || expected < 0x80) return expected == shown;
  if (int shape = LineShape(expected)) return LineShape(shown) == shape && InLineDrawingSet(shown);
  if (IsShade(expected)) return shown == U'▒';
  const char32_t localeLimit = glyphs == Glyphs::Latin1 ? 0xFF : 0x7F;
  return !IsBlank(shown) && shown >= 0x20 && (shown <= localeLimit || InLineDrawingSet(shown));
}

// Compares `rows` rows of the console screen, from `firstRow` on, with the emulator's rows from
// its first; reports each row whose text differs and the first cells whose colours do.
::testing::AssertionResult ShowsConsole(const EmulatorScreen& shown, const CellModel& console, Colours colours,
                                        Glyphs glyphs, int firstRow = 1, int rows = ScreenRows) {
  std::ostringstream wrong;
  int colourFaults = 0;
  for (int row = 0; row < rows; ++row) {
    const int y = firstRow - 1 + row;
    bool rowDiffers = false;
    std::string expectedText;
    for (int x = 0; x < ScreenColumns; ++x) {
      const platform::Cell& cell = console.At(x, y);
      const EmulatorCell& seen = shown.At(x + 1, row + 1);
      const char32_t glyph = GlyphFor(cell.glyph);
      expectedText += Utf8For(glyph);
      if (!GlyphShows(glyph, seen.glyph, glyphs)) rowDiffers = true;
      const int fg = platform::ForegroundOf(cell.attribute), bg = platform::BackgroundOf(cell.attribute);
      if (colours == Colours::Unknown || platform::BlinksIn(cell.attribute)) continue;
      if (!seen.fg || !seen.bg) {
        if (colourFaults++ < 8) wrong << "row " << y + 1 << " column " << x + 1 << ": colours not told\n";
        continue;
      }
      const bool showsText = !IsBlank(glyph) && fg != bg;
      if (colours == Colours::Vga) {
        if (*seen.bg != VgaRgb(bg) || (showsText && *seen.fg != VgaRgb(fg))) {
          if (colourFaults++ < 8)
            wrong << "row " << y + 1 << " column " << x + 1 << ": not the VGA values of " << fg << " on " << bg << "\n";
        }
      } else if (colours == Colours::Exact) {
        const int seenFg = NearestPcColour(*seen.fg), seenBg = NearestPcColour(*seen.bg);
        if (seenBg != bg || (showsText && seenFg != fg)) {
          if (colourFaults++ < 8)
            wrong << "row " << y + 1 << " column " << x + 1 << ": colour " << seenFg << " on " << seenBg
                  << ", not " << fg << " on " << bg << "\n";
        }
      } else if (showsText) {
        const double needed = std::min(3.0, 0.9 * Contrast(VgaRgb(fg), VgaRgb(bg)));
        const double seenContrast = Contrast(*seen.fg, *seen.bg);
        if (seenContrast < needed && colourFaults++ < 8) {
          wrong << "row " << y + 1 << " column " << x + 1 << ": colour " << fg << " on " << bg
                << " shown with a contrast of " << seenContrast << ":1, below " << needed << ":1\n";
        }
      }
    }
    if (rowDiffers) {
      wrong << "row " << y + 1 << " should be:\n  " << expectedText << "\nbut shows:\n  " << shown.Row(row + 1)
            << "\n";
    }
  }
  if (colourFaults > 8) wrong << "(" << colourFaults << " cells in wrong colours in all)\n";
  if (wrong.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong.str();
}

// In a terminal one row short, the emulator shows 24 consecutive rows of the console's 25, the
// cursor's row among them, plus a plain sign of the hidden row: a mark in one row, which is the
// only row that may differ.
::testing::AssertionResult ShowsConsoleOneRowShort(const EmulatorScreen& shown, const CellModel& console) {
  const int rows = ScreenRows - 1;
  std::ostringstream tried;
  for (int firstRow : {1, 2}) {
    const int cursorRow = console.CursorY() + 1;
    if (cursorRow < firstRow || cursorRow > firstRow + rows - 1) {
      tried << "rows " << firstRow << " to " << firstRow + rows - 1 << " would hide the cursor's row "
            << cursorRow << "\n";
      continue;
    }
    std::vector<int> differing;
    for (int row = 1; row <= rows; ++row) {
      for (int x = 0; x < ScreenColumns; ++x) {
        if (!GlyphShows(GlyphFor(console.At(x, firstRow - 2 + row).glyph), shown.At(x + 1, row).glyph,
                        Glyphs::Exact)) {
          differing.push_back(row);
          break;
        }
      }
    }
    if (differing.size() == 1) return ::testing::AssertionSuccess();
    tried << "rows " << firstRow << " to " << firstRow + rows - 1 << ": " << differing.size()
          << " rows differ (one, the mark of the hidden row, should)\n";
  }
  return ::testing::AssertionFailure() << tried.str();
}

// --- The programs on the headless console ----------------------------------------------------

const std::string Return = "\r";
const std::string Escape = "\x1b";

// vandlock's folder: a help file and a list long enough to scroll.
void FillVandlockFolder(const std::string& dir) {
  WriteBytes(dir + "/VANDLOCK.HLP", "Help for the operator\r\nR empties the list\r\n");
  std::string list;
  for (int i = 1; i <= 30; ++i) list += "NAME" + std::to_string(i) + "\r\n";
  WriteBytes(dir + "/VANDLOCK.LST", list);
}

// The screen the program shows on the headless console once it has read the keys and waits for
// the next, run in a copy of its folder.
CellModel ConsoleScreen(const std::function<void()>& program, const std::string& keys,
                        const std::function<void(const std::string&)>& fillFolder) {
  e2e::TempDir dir;
  if (fillFolder) fillFolder(dir.Path());
  const fs::path home = fs::current_path();
  fs::current_path(dir.Path());
  HeadlessConsole console(keys);
  console.Run(program);
  CellModel screen = platform::Screen();
  fs::current_path(home);
  return screen;
}

// --- Cases -----------------------------------------------------------------------------------

// One step: keys pressed in the emulator, and the same keys as a console key script. Alt with a
// cursor or function key has no PC counterpart: the emulator sends it as one sequence (xterm and
// st with a modifier parameter, rxvt-unicode as Escape and the key's sequence), and it must be
// dropped whole, never read as Escape.
struct Step {
  std::vector<std::string> xKeys;
  std::string consoleKeys;
};

struct ProgramRun {
  const char* name;
  std::function<void()> procedure;
  std::function<void(const std::string&)> fillFolder;
  std::vector<Step> steps;          // each followed by a comparison of the screens
  std::vector<std::string> exitKeys;  // keys that then end the program with code 0
  const char* lastWords;            // what stays on the terminal after the end ("" for nothing)
};

std::vector<ProgramRun> Programs() {
  const std::string end = ExtendedKey(scan::End), right = ExtendedKey(scan::Right), down = ExtendedKey(scan::Down);
  return {
      {"vandlock", RunVandlock, FillVandlockFolder,
       {{{}, ""}, {{"alt+Up", "alt+F1", "alt+Home", "l"}, "l"}, {{"End"}, "l" + end}},
       {"x", "Escape"}, ""},
      {"zibdemo1", RunDemoOne, nullptr,
       {{{}, ""}, {{"alt+Right", "Right", "alt+Down", "Down"}, right + down}, {{"Return"}, right + down + Return},
        {{"Down", "Right"}, right + down + Return + down + right}},
       {"F10", "Down", "Return"}, "Zib Succesfully Closed."},
      {"zibdemo2", RunDemoTwo, nullptr, {{{}, ""}, {{"alt+Up", "alt+F5", "Return"}, Return}}, {"Escape"},
       "Zib Succesfully Closed."},
  };
}

// An emulator as a user starts it, with the TERM it sets or one the user picked.
struct Terminal {
  Emulator emulator;
  std::string term;  // empty: the emulator's own
  Colours colours;
  std::string label;
  std::vector<std::string> environment = {};  // more for the program
};

void PrintTo(const Terminal& terminal, std::ostream* out) { *out << terminal.label; }

std::string LabelOf(const ::testing::TestParamInfo<Terminal>& info) { return info.param.label; }

class InTerminal : public ::testing::TestWithParam<Terminal> {
 protected:
  void SetUp() override {
    const std::string missing = MissingTools();
    if (missing.empty()) return;
    if (e2e::MissingToolsMaySkip()) GTEST_SKIP() << missing << " not installed";
    FAIL() << e2e::MissingToolMessage(missing);
  }

  // Runs the program in the emulator through its steps, each screen compared with the console's,
  // then ends it.
  void Play(const ProgramRun& run, const EmulatorOptions& options, Glyphs glyphs = Glyphs::Exact) {
    XServer x;
    ASSERT_FALSE(x.Display().empty());
    EmulatorOptions withFolder = options;
    std::optional<e2e::TempDir> folder;
    if (run.fillFolder) {
      folder.emplace();
      run.fillFolder(folder->Path());
      withFolder.workDir = folder->Path();
    }
    EmulatorSession s(x, GetParam().emulator, e2e::ProgramPath(run.name), withFolder);
    for (const Step& step : run.steps) {
      SCOPED_TRACE(std::string(run.name) + " after the keys: " + ::testing::PrintToString(step.xKeys));
      if (!step.xKeys.empty()) s.Keys(step.xKeys);
      const CellModel expected = ConsoleScreen(run.procedure, step.consoleKeys, run.fillFolder);
      ASSERT_TRUE(s.WaitForScreen([&](const EmulatorScreen& shown) {
        return ShowsConsole(shown, expected, GetParam().colours, glyphs);
      }));
    }
    for (const std::string& key : run.exitKeys) s.Keys({key});
    EXPECT_EQ(s.WaitForExit(), 0);
    if (*run.lastWords != '\0') {
      EXPECT_TRUE(s.WaitForText(run.lastWords));
    }
  }
};

EmulatorOptions OptionsFor(const Terminal& terminal) {
  EmulatorOptions options;
  options.term = terminal.term;
  options.environment = terminal.environment;
  return options;
}

TEST_P(InTerminal, Vandlock) { Play(Programs()[0], OptionsFor(GetParam())); }
TEST_P(InTerminal, ZibDemo1) { Play(Programs()[1], OptionsFor(GetParam())); }
TEST_P(InTerminal, ZibDemo2) { Play(Programs()[2], OptionsFor(GetParam())); }

// A pasted text reaches an input field only up to its first line end, and the rest never acts as
// keys: were it typed, the r of richard would be Reset on the main screen and empty the list.
TEST_P(InTerminal, PasteIntoVandlocksAddField) {
  XServer x;
  ASSERT_FALSE(x.Display().empty());
  e2e::TempDir folder;
  FillVandlockFolder(folder.Path());
  const std::string list = ReadFile(folder.Path() + "/VANDLOCK.LST");
  EmulatorOptions options = OptionsFor(GetParam());
  options.workDir = folder.Path();
  EmulatorSession s(x, GetParam().emulator, e2e::ProgramPath("vandlock"), options);
  auto shows = [&](const std::string& keys) {
    const CellModel expected = ConsoleScreen(RunVandlock, keys, FillVandlockFolder);
    return s.WaitForScreen(
        [&](const EmulatorScreen& shown) { return ShowsConsole(shown, expected, GetParam().colours, Glyphs::Exact); });
  };
  s.Keys({"a"});
  ASSERT_TRUE(shows("a"));
  s.Paste("alice\nbob\nrichard\n");
  ASSERT_TRUE(shows("aalice"));
  s.Keys({"Return"});
  ASSERT_TRUE(shows("aalice" + Return));
  EXPECT_EQ(ReadFile(folder.Path() + "/VANDLOCK.LST"), list + "ALICE\r\n");
  s.Keys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(folder.Path() + "/VANDLOCK.LST"), list + "ALICE\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Emulators, InTerminal,
    ::testing::Values(Terminal{Emulator::Xterm, "", Colours::Readable, "xterm_TERM_xterm"},
                      Terminal{Emulator::Xterm, "xterm-256color", Colours::Exact, "xterm_256color"},
                      Terminal{Emulator::Xterm, "xterm-256color", Colours::Vga, "xterm_truecolor", {"COLORTERM=truecolor"}},
                      Terminal{Emulator::Urxvt, "", Colours::Exact, "urxvt"},
                      Terminal{Emulator::St, "", Colours::Unknown, "st"}),
    LabelOf);

// --- 80x24 -----------------------------------------------------------------------------------

class OneRowShort : public InTerminal {};

TEST_P(OneRowShort, ProgramsAreUsable) {
  for (const ProgramRun& run : Programs()) {
    XServer x;
    ASSERT_FALSE(x.Display().empty());
    std::optional<e2e::TempDir> folder;
    EmulatorOptions options = OptionsFor(GetParam());
    options.rows = 24;
    if (run.fillFolder) {
      folder.emplace();
      run.fillFolder(folder->Path());
      options.workDir = folder->Path();
    }
    EmulatorSession s(x, GetParam().emulator, e2e::ProgramPath(run.name), options);
    for (const Step& step : run.steps) {
      SCOPED_TRACE(std::string(run.name) + " at 80x24 after the keys: " +
                   ::testing::PrintToString(step.xKeys));
      if (!step.xKeys.empty()) s.Keys(step.xKeys);
      const CellModel expected = ConsoleScreen(run.procedure, step.consoleKeys, run.fillFolder);
      ASSERT_TRUE(s.WaitForScreen([&](const EmulatorScreen& shown) { return ShowsConsoleOneRowShort(shown, expected); }));
    }
    for (const std::string& key : run.exitKeys) s.Keys({key});
    EXPECT_EQ(s.WaitForExit(), 0) << run.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Emulators, OneRowShort,
                         ::testing::Values(Terminal{Emulator::Xterm, "", Colours::Readable, "xterm"},
                                           Terminal{Emulator::Urxvt, "", Colours::Exact, "urxvt"},
                                           Terminal{Emulator::St, "", Colours::Unknown, "st"}),
                         LabelOf);

// --- A Latin-1 terminal ----------------------------------------------------------------------

// An ISO-8859-1 locale built into a folder of its own (the system need not have one).
class Latin1Locale {
 public:
  Latin1Locale() {
    e2e::CommandResult built =
        e2e::RunCommand({"localedef", "-i", "en_US", "-f", "ISO-8859-1", dir_.Path() + "/" + Name});
    if (!fs::exists(dir_.Path() + "/" + Name)) ADD_FAILURE() << "localedef failed: " << built.output;
  }
  const std::string& Path() const { return dir_.Path(); }
  static constexpr const char* Name = "en_US.ISO-8859-1";

 private:
  e2e::TempDir dir_;
};

class EightBitTerminal : public InTerminal {};

TEST_P(EightBitTerminal, InALatin1Terminal) {
  Latin1Locale locale;
  EmulatorOptions options = OptionsFor(GetParam());
  options.lang = Latin1Locale::Name;
  options.localePath = locale.Path();
  Play(Programs()[0], options, Glyphs::Latin1);
  Play(Programs()[1], options, Glyphs::Latin1);
}

// LANG=C in a UTF-8 terminal, as over ssh or under sudo: no UTF-8 is sent, so the programs look
// as in a Latin-1 terminal, with ASCII stand-ins for what the line-drawing set lacks.
TEST_P(EightBitTerminal, CLocaleInAUtf8Terminal) {
  EmulatorOptions options = OptionsFor(GetParam());
  options.environment = {"LANG=C", "LC_ALL=C"};
  Play(Programs()[0], options, Glyphs::Ascii);
  Play(Programs()[1], options, Glyphs::Ascii);
}

// A UTF-8 locale in a Latin-1 xterm, as over ssh from one to a host in C.UTF-8: the terminal shows
// the first frame's glyphs as junk, but the program finds out, draws everything again as in the C
// locale and says why on leaving. A UTF-8 xterm keeps every glyph and hears nothing of it.
TEST_P(EightBitTerminal, Utf8LocaleFindsOutWhetherTheTerminalDecodesIt) {
  const struct {
    const char* what;
    bool latin1Terminal;
    Glyphs glyphs;
  } cases[] = {{"a Latin-1 xterm", true, Glyphs::Ascii}, {"a UTF-8 xterm", false, Glyphs::Exact}};
  for (const auto& c : cases) {
    for (const ProgramRun& run : {Programs()[0], Programs()[1]}) {
      SCOPED_TRACE(std::string(run.name) + " in " + c.what);
      std::optional<Latin1Locale> locale;
      EmulatorOptions options = OptionsFor(GetParam());
      if (c.latin1Terminal) {
        locale.emplace();
        options.lang = Latin1Locale::Name;
        options.localePath = locale->Path();
      }
      options.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
      e2e::TempDir folder;
      if (run.fillFolder) run.fillFolder(folder.Path());
      options.workDir = folder.Path();
      XServer x;
      ASSERT_FALSE(x.Display().empty());
      EmulatorSession s(x, GetParam().emulator, e2e::ProgramPath(run.name), options);
      for (const Step& step : run.steps) {
        SCOPED_TRACE("after the keys: " + ::testing::PrintToString(step.xKeys));
        if (!step.xKeys.empty()) s.Keys(step.xKeys);
        const CellModel expected = ConsoleScreen(run.procedure, step.consoleKeys, run.fillFolder);
        ASSERT_TRUE(s.WaitForScreen([&](const EmulatorScreen& shown) {
          return ShowsConsole(shown, expected, GetParam().colours, c.glyphs);
        }));
      }
      for (const std::string& key : run.exitKeys) s.Keys({key});
      EXPECT_EQ(s.WaitForExit(), 0);
      const std::string fault = std::string(run.name) + ": the terminal did not decode UTF-8";
      if (c.latin1Terminal) {
        EXPECT_TRUE(s.WaitForText(fault));
      } else {
        const std::optional<EmulatorScreen> left = s.Screen();
        ASSERT_TRUE(left.has_value());
        EXPECT_FALSE(left->Contains(fault)) << left->Text();
      }
      if (*run.lastWords != '\0') {
        EXPECT_TRUE(s.WaitForText(run.lastWords));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Emulators, EightBitTerminal,
                         ::testing::Values(Terminal{Emulator::Xterm, "xterm-256color", Colours::Exact, "xterm"}),
                         LabelOf);

// --- Keys with Shift, Ctrl and Alt ------------------------------------------------------------

// What the console probe reads for keys pressed in the emulator with its default settings: xterm
// sends Alt with a letter or digit as the character with its top bit set (Alt-A as á) and Alt
// with a cursor key as a parameter of its sequence; rxvt-unicode sends Escape before the key,
// which for a cursor key drops it whole, and Shift-F2 as F12; st sends Escape before a letter or
// digit and parameters with a cursor or function key.
class KeysInTerminal : public InTerminal {};

std::string Echo(unsigned char ch) { return std::to_string(ch); }
std::string ScanEcho(unsigned char scanCode) { return "0+" + std::to_string(scanCode); }

TEST_P(KeysInTerminal, ModifiedKeysReachTheProgram) {
  const struct {
    const char* key;                // as xdotool names it
    std::string xterm, urxvt, st;  // the probe's echo in each; empty: dropped whole
  } cases[] = {
      {"alt+Up", ScanEcho(scan::AltUp), "", ScanEcho(scan::AltUp)},
      {"alt+a", Echo(160), ScanEcho(scan::AltA), ScanEcho(scan::AltA)},  // á in xterm
      {"alt+1", Echo(241), ScanEcho(scan::Alt1), ScanEcho(scan::Alt1)},  // ± in xterm
      {"shift+F2", ScanEcho(scan::ShiftF2), ScanEcho(scan::F12), ScanEcho(scan::ShiftF2)},
      {"ctrl+F5", ScanEcho(scan::CtrlF5), ScanEcho(scan::CtrlF5), ScanEcho(scan::CtrlF5)},
      {"F5", ScanEcho(scan::F5), ScanEcho(scan::F5), ScanEcho(scan::F5)},
  };
  XServer x;
  ASSERT_FALSE(x.Display().empty());
  EmulatorSession s(x, GetParam().emulator, e2e::ProgramPath("console_probe"), OptionsFor(GetParam()));
  ASSERT_TRUE(s.WaitForText("ready"));
  int keysRead = 0;
  auto echoes = [&](const std::string& echo) {
    return s.WaitForText("Key " + std::to_string(++keysRead) + ": [" + echo + "]");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    s.Keys({c.key});
    const Emulator emulator = GetParam().emulator;
    const std::string& echo = emulator == Emulator::Xterm ? c.xterm : emulator == Emulator::Urxvt ? c.urxvt : c.st;
    if (!echo.empty()) {
      ASSERT_TRUE(echoes(echo));
    }
    s.Keys({"z"});  // after a key dropped whole, the next key read
    ASSERT_TRUE(echoes(Echo('z')));
  }
}

INSTANTIATE_TEST_SUITE_P(Emulators, KeysInTerminal,
                         ::testing::Values(Terminal{Emulator::Xterm, "", Colours::Readable, "xterm"},
                                           Terminal{Emulator::Urxvt, "", Colours::Exact, "urxvt"},
                                           Terminal{Emulator::St, "", Colours::Unknown, "st"}),
                         LabelOf);

// --- The mouse -------------------------------------------------------------------------------

// The mouse as each emulator turns it into bytes: a click on a command or a menu-bar item acts as
// its keys, a notch of the wheel over the list viewer moves it a line, and the wheel over an input
// field types nothing. An emulator left to itself (no mouse reports asked for) may send the wheel
// on the alternate screen as cursor keys, several a notch (kitty five), which a field would take
// as letters (Up as H).
class MouseInTerminal : public InTerminal {
 protected:
  // vandlock in a folder of its own holding the list, the screens compared with the console's.
  bool StartVandlock(const std::string& list) {
    WriteBytes(folder_.Path() + "/VANDLOCK.HLP", "Help for the operator\r\n");
    WriteBytes(folder_.Path() + "/VANDLOCK.LST", list);
    list_ = list;
    return Start("vandlock", RunVandlock);
  }
  // False when the X server did not start (the failure is already reported).
  bool Start(const std::string& name, std::function<void()> procedure) {
    x_.emplace();
    if (x_->Display().empty()) return false;
    procedure_ = std::move(procedure);
    EmulatorOptions options = OptionsFor(GetParam());
    options.workDir = folder_.Path();
    session_.emplace(*x_, GetParam().emulator, e2e::ProgramPath(name), options);
    return true;
  }
  // Waits until the emulator shows what the keys give on the console.
  ::testing::AssertionResult Shows(const std::string& keys) {
    const std::string list = list_;
    const CellModel expected = ConsoleScreen(procedure_, keys, [&](const std::string& dir) {
      if (list.empty()) return;
      WriteBytes(dir + "/VANDLOCK.HLP", "Help for the operator\r\n");
      WriteBytes(dir + "/VANDLOCK.LST", list);
    });
    return session_->WaitForScreen([&](const EmulatorScreen& shown) {
      return ShowsConsole(shown, expected, GetParam().colours, Glyphs::Exact);
    });
  }
  std::string List() const { return ReadFile(folder_.Path() + "/VANDLOCK.LST"); }

  std::optional<XServer> x_;
  e2e::TempDir folder_;
  std::string list_;
  std::function<void()> procedure_;
  std::optional<EmulatorSession> session_;
};

std::string Names(int count) {
  std::string list;
  for (int i = 1; i <= count; ++i) list += "NAME" + std::to_string(i) + "\r\n";
  return list;
}

std::string Repeated(const std::string& keys, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += keys;
  return all;
}

// Return on an empty add field says the name is not valid; any letter the wheel typed would be
// added as a name instead.
TEST_P(MouseInTerminal, TheWheelTypesNothingIntoVandlocksAddField) {
  ASSERT_TRUE(StartVandlock(Names(3)));
  session_->Keys({"a"});
  ASSERT_TRUE(Shows("a"));
  session_->Wheel(true, 3, 50, 6);
  session_->Wheel(false, 3, 50, 6);
  session_->Keys({"Return"});
  EXPECT_TRUE(Shows("a" + Return));
  EXPECT_EQ(List(), Names(3));
}

TEST_P(MouseInTerminal, TheWheelScrollsTheListViewerALineANotch) {
  ASSERT_TRUE(StartVandlock(Names(40)));
  session_->Keys({"l"});
  ASSERT_TRUE(Shows("l"));
  const std::string down = ExtendedKey(scan::Down), up = ExtendedKey(scan::Up);
  session_->Wheel(false, 3, 40, 12);
  ASSERT_TRUE(Shows("l" + Repeated(down, 3)));
  session_->Wheel(true, 1, 40, 12);
  EXPECT_TRUE(Shows("l" + Repeated(down, 3) + up));
}

TEST_P(MouseInTerminal, AClickOnACommandOfVandlocksCommandBoxRunsIt) {
  ASSERT_TRUE(StartVandlock(Names(40)));
  ASSERT_TRUE(Shows(""));
  session_->Click(50, 10);  // [L]ist Names on List
  ASSERT_TRUE(Shows("L"));
  session_->Keys({"x"});
  ASSERT_TRUE(Shows("Lx"));
  session_->Click(60, 9);  // [A]dd a name to list, at the line's far end
  EXPECT_TRUE(Shows("LxA"));
}

TEST_P(MouseInTerminal, AClickOnAMenuBarItemOpensItsDropDown) {
  ASSERT_TRUE(Start("zibdemo1", RunDemoOne));
  ASSERT_TRUE(Shows(""));
  session_->Click(12, 1);  // " Demo "
  EXPECT_TRUE(Shows(ExtendedKey(scan::Right) + Return));
}

INSTANTIATE_TEST_SUITE_P(Emulators, MouseInTerminal,
                         ::testing::Values(Terminal{Emulator::Xterm, "", Colours::Readable, "xterm"},
                                           Terminal{Emulator::Kitty, "", Colours::Unknown, "kitty"}),
                         LabelOf);

// --- A paste without brackets ------------------------------------------------------------------

// Eterm never marks a paste: a pasted text comes as a burst of keys. On vandlock's main screen,
// which reads commands, such a burst is dropped whole; were its keys taken one by one, the r of
// richard would empty the list and its a would add the rest as a name. Adding a name by keys
// before and after marks where the program is: the list shows each once it is read.
class UnbracketedPaste : public InTerminal {};

TEST_P(UnbracketedPaste, APasteOnVandlocksMainScreenRunsNoCommand) {
  XServer x;
  ASSERT_FALSE(x.Display().empty());
  e2e::TempDir folder;
  const std::string list = Names(3);
  WriteBytes(folder.Path() + "/VANDLOCK.LST", list);
  EmulatorOptions options = OptionsFor(GetParam());
  options.workDir = folder.Path();
  EmulatorSession s(x, GetParam().emulator, e2e::ProgramPath("vandlock"), options);
  auto listEndsWith = [&](const std::string& name) {
    return e2e::WaitUntil([&] {
      const std::string now = ReadFile(folder.Path() + "/VANDLOCK.LST");
      return now.size() >= name.size() && now.compare(now.size() - name.size(), name.size(), name) == 0;
    });
  };
  // Typed as a person types: the command, then the name once its field has had time to come up.
  // (Keys that reach the main screen together, as at a busy start, are a paste there.)
  auto typeName = [&](const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s.Type("a");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s.Type(name);
    s.Keys({"Return"});
  };
  typeName("zed");
  ASSERT_TRUE(listEndsWith("ZED\r\n"));
  s.Paste("richard\nbob\n");
  // A key right after the burst may go with it: the first one is a key the main screen ignores.
  s.Type("z");
  typeName("end");
  EXPECT_TRUE(listEndsWith("END\r\n"));
  EXPECT_EQ(ReadFile(folder.Path() + "/VANDLOCK.LST"), list + "ZED\r\nEND\r\n");
  s.Keys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Emulators, UnbracketedPaste,
                         ::testing::Values(Terminal{Emulator::Eterm, "", Colours::Unknown, "Eterm"}),
                         LabelOf);

}  // namespace
}  // namespace terminals
