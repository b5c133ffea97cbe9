// The console without a terminal, for tests: keys come from a script, Pause advances a virtual
// clock, bells are counted, the cells can be read, and the end of a program is caught.
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backend.h"
#include "console.h"

namespace zib::platform {

// Key scripts are byte strings: a character stands for itself, and 0 followed by a scan code
// for an extended key (ExtendedKey(scan::Up) gives that pair, console.h). They carry the mouse
// too: MouseClick and MouseWheel give what a terminal reports, which the console turns into keys
// by the areas the program declared.
using zib::ExtendedKey;

// A left click at a screen cell (1 to 255): the button pressed and let go.
std::string MouseClick(int x, int y);
// One notch of the wheel, up or down, with the mouse at a screen cell (1 to 255).
std::string MouseWheel(bool up, int x, int y);
// Any mouse event, as the terminal reports it (x and y from 1 to 255).
std::string MouseScript(const MouseEvent& mouse);

class HeadlessConsole final : public Backend {
 public:
  // Becomes the active console, in its start state, with the given key script.
  explicit HeadlessConsole(const std::string& keys = "");
  ~HeadlessConsole() override;
  HeadlessConsole(const HeadlessConsole&) = delete;
  HeadlessConsole& operator=(const HeadlessConsole&) = delete;

  // Appends keys (and mouse events) to the script; these become readable once the virtual clock
  // reaches atMs.
  void AddKeys(const std::string& keys, long atMs = 0);

  // Runs a program (or any code that may end the program) to its end, as RunInTerminal does on a
  // terminal. Returns the exit code (0 when the program returns), or ScriptRanOut when it asked for
  // a key after the script was used up, which ends the program as Terminate would.
  static constexpr int ScriptRanOut = -1;
  int Run(const std::function<void()>& program);

  // Whether the last Run stopped because the script was used up, and at which key.
  bool RanOut() const { return ranOut_; }
  std::size_t KeysRead() const { return keysRead_; }  // a mouse event counts as one
  std::size_t KeysLeft() const { return script_.size(); }

  int Bells() const { return bells_; }
  long PausedMs() const { return pausedMs_; }
  long ClockMs() const { return clockMs_; }
  const std::string& Output() const { return output_; }  // the program's last words

  // Keeps a copy of the screen each time a key is read (Screens()[i] is the screen the i-th key
  // was read on).
  void RecordScreens(bool on) { recording_ = on; }
  const std::vector<CellModel>& Screens() const { return screens_; }

  // Screen reading, 1-based inclusive screen coordinates.
  Cell At(int col, int row) const;
  std::string Text(int col1, int row1, int col2, int row2) const;  // UTF-8 rows joined by '\n'
  std::string Row(int row) const { return Text(1, row, ScreenColumns, row); }
  // One legend letter per cell, '.' for an attribute the legend lacks.
  std::string Colours(int col1, int row1, int col2, int row2,
                      const std::map<char, std::uint8_t>& legend) const;

  // Backend
  void Show(const CellModel& screen) override;
  Input ReadInput() override;
  bool KeyReady() override;
  void Sleep(int milliseconds) override;
  void Bell() override;
  long HundredthsSinceMidnight() override;
  void End(int exitCode, const std::string& lastWords) override;

 private:
  struct ScriptedKey {
    Input input;
    long atMs;
  };
  [[noreturn]] void RunOut();

  std::deque<ScriptedKey> script_;
  std::vector<CellModel> screens_;
  std::string output_;
  long clockMs_ = 0;
  long pausedMs_ = 0;
  int bells_ = 0;
  std::size_t keysRead_ = 0;
  std::uint64_t idlePolls_ = 0;
  bool recording_ = false;
  bool ranOut_ = false;
};

// Text of a cell model, for tests that look at recorded screens.
std::string ScreenText(const CellModel& screen, int col1, int row1, int col2, int row2);

}  // namespace zib::platform
