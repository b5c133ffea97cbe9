// The console procedures: thin wrappers over the active cell model and backend.
#include "console.h"

#include <cstdlib>
#include <optional>

#include "backend.h"
#include "console_internal.h"

namespace zib {

namespace platform {
namespace {

struct ConsoleState {
  Backend* backend = nullptr;
  CellModel screen;
  std::optional<Key> lookahead;              // a key KeyWaiting has seen but not handed out
  std::optional<unsigned char> heldScan;     // the scan code after an extended key's 0
  bool breakCheck = true;
  std::uint32_t randomSeed = 0;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

Backend& ActiveBackend() { return *State().backend; }

void ShowScreen() { ActiveBackend().Show(State().screen); }

// What stays readable once the program has gone: the rows down to the cursor, without their
// trailing blanks. A screen cleared before the end leaves only what was written after it.
std::string ScreenTranscript() {
  const CellModel& screen = State().screen;
  int lastRow = screen.CursorX() > 0 ? screen.CursorY() : screen.CursorY() - 1;
  std::string text;
  std::string pendingBlankRows;
  for (int y = 0; y <= lastRow; ++y) {
    std::string row;
    for (int x = 0; x < ScreenColumns; ++x) row.push_back(static_cast<char>(screen.At(x, y).glyph));
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
    if (row.empty()) {
      pendingBlankRows += '\n';
      continue;
    }
    text += pendingBlankRows + row + '\n';
    pendingBlankRows.clear();
  }
  return text;
}

// Ctrl-C with the break check on ends the program.
void CheckBreak(const Key& k) {
  if (k.ch == key::CtrlC && State().breakCheck) EndProgram(255, "^C\n");
}

}  // namespace

void UseBackend(Backend* backend) {
  // A checked file failure ends the program through the console while one runs.
  const ProgramEndHook throughConsole = [](int code, const std::string& message) {
    EndProgram(code, message);
  };
  SetProgramEndHook(backend != nullptr ? throughConsole : nullptr);
  ConsoleState& state = State();
  state.backend = backend;
  state.screen.Reset();
  state.lookahead.reset();
  state.heldScan.reset();
  state.breakCheck = true;
  state.randomSeed = 0;
}

void DetachBackend(const Backend* backend) {
  if (State().backend != backend) return;
  State().backend = nullptr;
  SetProgramEndHook(nullptr);
}

CellModel& Screen() { return State().screen; }

[[noreturn]] void EndProgram(int code, const std::string& lastWords) {
  ShowScreen();
  ActiveBackend().End(code, lastWords);
  std::abort();  // a backend's End never returns
}

}  // namespace platform

using platform::State;

ShortText CutText(const ShortText& text, int max) {
  if (max < 0) max = 0;
  return text.size() > static_cast<std::size_t>(max) ? text.substr(0, static_cast<std::size_t>(max))
                                                    : text;
}

ShortText PadText(const ShortText& text, int width) {
  const auto size = static_cast<std::size_t>(width < 0 ? 0 : width);
  return text.size() >= size ? text : text + ShortText(size - text.size(), ' ');
}

void DefineWindow(int x1, int y1, int x2, int y2) { State().screen.DefineWindow(x1, y1, x2, y2); }

void ClearWindow() { State().screen.ClearWindow(); }

void MoveCursor(int col, int row) { State().screen.MoveCursor(col, row); }

void SetTextColour(int colour) { State().screen.SetTextColour(colour); }

void SetBackColour(int colour) { State().screen.SetBackColour(colour); }

void WriteChar(unsigned char ch) {
  if (State().screen.Write(ch)) platform::ActiveBackend().Bell();
}

void WriteText(const ShortText& text) {
  for (char c : text) WriteChar(static_cast<unsigned char>(c));
}

void WriteLine(const ShortText& text) {
  WriteText(text);
  WriteChar(key::Return);
  WriteChar(key::LineFeed);
}

unsigned char GetKey() {
  auto& state = State();
  if (state.heldScan) {
    unsigned char scanCode = *state.heldScan;
    state.heldScan.reset();
    return scanCode;
  }
  platform::Key k;
  if (state.lookahead) {
    k = *state.lookahead;
    state.lookahead.reset();
  } else {
    platform::ShowScreen();
    k = state.backend->ReadKey();
    platform::CheckBreak(k);
  }
  if (k.ch == key::Extended) state.heldScan = k.scan;
  return k.ch;
}

bool KeyWaiting() {
  auto& state = State();
  if (state.heldScan || state.lookahead) return true;
  platform::ShowScreen();
  if (!state.backend->KeyReady()) return false;
  platform::Key k = state.backend->ReadKey();
  platform::CheckBreak(k);
  state.lookahead = k;
  return true;
}

bool platform::PeekKey(unsigned char* ch) {
  if (!KeyWaiting()) return false;
  const auto& state = State();
  *ch = state.heldScan ? *state.heldScan : state.lookahead->ch;
  return true;
}

void BeginTextEntry() { State().backend->TextEntry(true); }

void EndTextEntry() {
  State().lookahead.reset();
  State().backend->TextEntry(false);
}

void Pause(int milliseconds) {
  platform::ShowScreen();
  if (milliseconds > 0) State().backend->Sleep(milliseconds);
}

int RandomBelow(int n) {
  auto& seed = State().randomSeed;
  seed = seed * 0x08088405u + 1u;
  if (n <= 0) return 0;
  return static_cast<int>((static_cast<std::uint64_t>(seed) * static_cast<std::uint64_t>(n)) >> 32);
}

void SeedRandomFromClock() {
  State().randomSeed = static_cast<std::uint32_t>(State().backend->HundredthsSinceMidnight());
}

unsigned char UpperCase(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<unsigned char>(ch - 'a' + 'A') : ch;
}

void SetBreakCheck(bool on) { State().breakCheck = on; }

void SetRetraceWait(bool) {}

[[noreturn]] void Terminate(int code) { platform::EndProgram(code, platform::ScreenTranscript()); }

}  // namespace zib
