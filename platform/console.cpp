// The console procedures: thin wrappers over the active cell model and backend.
#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "backend.h"
#include "console_internal.h"
#include "terminal_guard.h"
#include "utf8.h"

namespace zib {

namespace platform {
namespace {

// A rectangle of screen cells and the keys a left click in it gives.
struct ClickArea {
  int x1, y1, x2, y2;
  std::vector<Key> keys;
};

// A program that declares areas in a loop without forgetting them keeps only the newest.
constexpr std::size_t MaxClickAreas = 256;

// One console's state. Consoles nest: a console made while another is active works on a state of
// its own, and when it goes the one before is active again, as it was.
struct ConsoleState {
  Backend* backend = nullptr;
  CellModel screen;
  std::optional<Key> lookahead;              // a key KeyWaiting has seen but not handed out
  std::optional<unsigned char> heldScan;     // the scan code after an extended key's 0
  bool breakCheck = true;
  std::uint32_t randomSeed = 0;
  std::optional<int> endedWith;              // the exit code once the program has ended
  std::vector<ClickArea> clickAreas;         // the last declared on top
  std::vector<Key> wheelUp;
  std::vector<Key> wheelDown;
  std::deque<Key> mouseKeys;                 // keys a mouse event gave, not yet handed out
};

std::vector<std::unique_ptr<ConsoleState>>& Consoles() {
  static std::vector<std::unique_ptr<ConsoleState>> consoles;
  return consoles;
}

// The active console; with none, a state without a backend, which Live() refuses.
ConsoleState& State() {
  static ConsoleState none;
  auto& consoles = Consoles();
  return consoles.empty() ? none : *consoles.back();
}

// A routine of the console called before any console was started: a program's mistake, told in
// one line instead of a crash.
[[noreturn]] void NoConsole(const char* routine) {
  StopOnMisuse(std::string(routine) +
               " was called with no console started (zib::RunInTerminal or a HeadlessConsole "
               "starts one)");
}

// Every console routine that touches the screen or the keys starts here. With no console it stops
// the program. Once the program has ended, a routine called while the stack unwinds from the end
// (a destructor) does nothing: Live returns false. Called otherwise, the end has been caught and
// swallowed (a catch (...) in a key loop), and throwing again would only be swallowed again: the
// process ends there with the exit code, as std::exit ends it.
bool Live(const char* routine) {
  ConsoleState& state = State();
  if (state.backend == nullptr) NoConsole(routine);
  if (!state.endedWith) return true;
  if (std::uncaught_exceptions() > 0) return false;
  std::exit(*state.endedWith);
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

// The keys of a key text: characters, and 0 with the scan code after it.
std::vector<Key> KeysOfText(const std::string& text) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    Key k{static_cast<unsigned char>(text[i]), 0};
    if (k.ch == key::Extended) {
      if (i + 1 == text.size()) break;  // half an extended key is none
      k.scan = static_cast<unsigned char>(text[++i]);
    }
    keys.push_back(k);
  }
  return keys;
}

// The keys what the mouse did gives on the screen as declared: a left click in the topmost area
// under it, or a notch of the wheel. Everything else gives none.
const std::vector<Key>& KeysForMouse(const MouseEvent& mouse) {
  static const std::vector<Key> none;
  const ConsoleState& state = State();
  switch (mouse.action) {
    case MouseEvent::Action::WheelUp: return state.wheelUp;
    case MouseEvent::Action::WheelDown: return state.wheelDown;
    case MouseEvent::Action::Press: break;
    case MouseEvent::Action::Release:
    case MouseEvent::Action::None: return none;
  }
  if (mouse.button != 1) return none;
  for (auto area = state.clickAreas.rbegin(); area != state.clickAreas.rend(); ++area) {
    if (mouse.x >= area->x1 && mouse.x <= area->x2 && mouse.y >= area->y1 && mouse.y <= area->y2) {
      return area->keys;
    }
  }
  return none;
}

// The next key from the backend: a key read, or the first key of a mouse event that gives some
// (the rest wait in mouseKeys). waitForOne false: nothing when no key is ready.
std::optional<Key> NextKey(bool waitForOne) {
  ConsoleState& state = State();
  while (waitForOne || state.backend->KeyReady()) {
    ShowScreen();
    const Input input = state.backend->ReadInput();
    if (!input.IsMouse()) {
      CheckBreak(input.key);
      return input.key;
    }
    const std::vector<Key>& keys = KeysForMouse(input.mouse);
    if (keys.empty()) continue;
    state.mouseKeys.insert(state.mouseKeys.end(), keys.begin() + 1, keys.end());
    return keys.front();
  }
  return std::nullopt;
}

}  // namespace

namespace {

// What ends a program that threw ProgramEnded past every handler (out of main, or through a
// noexcept function): the exit code, as std::exit gives it. Any other exception that nobody caught
// gives the terminal back first, so that the run-time library's message about it stays readable.
std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void OnTerminate() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const ProgramEnded& end) {
      std::exit(end.exitCode);
    } catch (...) {
    }
  }
  GiveBackTerminal();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

}  // namespace

void UseBackend(Backend* backend) {
  auto& consoles = Consoles();
  if (backend == nullptr) {
    consoles.clear();
    SetProgramEndHook(nullptr);
    return;
  }
  // A checked file failure ends the program through the console while one runs.
  SetProgramEndHook([](int code, const std::string& message) { EndProgram(code, message); });
  static const bool terminateHandled = [] {
    previousTerminate = std::set_terminate(OnTerminate);
    return true;
  }();
  static_cast<void>(terminateHandled);
  consoles.push_back(std::make_unique<ConsoleState>());
  consoles.back()->backend = backend;
}

void DetachBackend(const Backend* backend) {
  auto& consoles = Consoles();
  std::erase_if(consoles, [backend](const auto& state) { return state->backend == backend; });
  if (consoles.empty()) SetProgramEndHook(nullptr);
}

CellModel& Screen() { return State().screen; }

const CellModel& ScreenOf(const Backend* backend) {
  for (const auto& state : Consoles()) {
    if (state->backend == backend) return state->screen;
  }
  return State().screen;
}

[[noreturn]] void EndProgram(int code, const std::string& lastWords, bool showLastFrame) {
  ConsoleState& state = State();
  if (state.backend == nullptr) NoConsole("the end of the program");
  if (!state.endedWith) {
    state.endedWith = code;
    if (showLastFrame) ShowScreen();
    ActiveBackend().End(code, lastWords);
  }
  throw ProgramEnded{*state.endedWith};
}

std::optional<int> ProgramEndedWith() { return State().endedWith; }

void ForgetProgramEnd() { State().endedWith.reset(); }

[[noreturn]] void StopOnMisuse(const std::string& mistake) {
  GiveBackTerminal();
  const std::string line = "zib: " + mistake + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(MisuseExitCode);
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


ShortText FromUtf8(std::string_view utf8, unsigned char standIn) {
  ShortText text;
  for (std::size_t at = 0; at < utf8.size();) {
    const platform::Decoded read = platform::DecodeUtf8(utf8.substr(at));
    if (read.status != platform::Decoded::Complete) {  // not UTF-8, or cut short: one byte goes
      text.push_back(static_cast<char>(standIn));
      ++at;
      continue;
    }
    const int code = read.ch < 0x80 ? static_cast<int>(read.ch) : CodeForGlyph(read.ch);
    text.push_back(static_cast<char>(code < 0 ? standIn : static_cast<unsigned char>(code)));
    at += read.length;
  }
  return text;
}

void DefineWindow(int x1, int y1, int x2, int y2) {
  if (platform::Live("DefineWindow")) State().screen.DefineWindow(x1, y1, x2, y2);
}

void ClearWindow() {
  if (platform::Live("ClearWindow")) State().screen.ClearWindow();
}

void MoveCursor(int col, int row) {
  if (platform::Live("MoveCursor")) State().screen.MoveCursor(col, row);
}

void SetTextColour(int colour) {
  if (platform::Live("SetTextColour")) State().screen.SetTextColour(colour);
}

void SetBackColour(int colour) {
  if (platform::Live("SetBackColour")) State().screen.SetBackColour(colour);
}

void WriteChar(unsigned char ch) {
  if (platform::Live("WriteChar") && State().screen.Write(ch)) platform::ActiveBackend().Bell();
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
  // Even while the stack unwinds from the end there is no key to give: ending the process is the
  // one answer that cannot keep a loop going.
  auto& state = State();
  if (!platform::Live("GetKey")) std::exit(*state.endedWith);
  if (state.heldScan) {
    unsigned char scanCode = *state.heldScan;
    state.heldScan.reset();
    return scanCode;
  }
  platform::Key k;
  if (state.lookahead) {
    k = *state.lookahead;
    state.lookahead.reset();
  } else if (!state.mouseKeys.empty()) {
    k = state.mouseKeys.front();
    state.mouseKeys.pop_front();
  } else {
    k = *platform::NextKey(true);
  }
  if (k.ch == key::Extended) state.heldScan = k.scan;
  return k.ch;
}

bool KeyWaiting() {
  auto& state = State();
  if (!platform::Live("KeyWaiting")) return false;
  if (state.heldScan || state.lookahead || !state.mouseKeys.empty()) return true;
  platform::ShowScreen();
  state.lookahead = platform::NextKey(false);
  return state.lookahead.has_value();
}

bool platform::PeekKey(unsigned char* ch) {
  if (!KeyWaiting()) return false;
  const auto& state = State();
  *ch = state.heldScan ? *state.heldScan : state.lookahead->ch;
  return true;
}

void BeginTextEntry() {
  if (platform::Live("BeginTextEntry")) State().backend->TextEntry(true);
}

void EndTextEntry() {
  if (!platform::Live("EndTextEntry")) return;
  State().lookahead.reset();
  State().mouseKeys.clear();
  State().backend->TextEntry(false);
}

std::string ExtendedKey(unsigned char scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

void AddClickArea(int x1, int y1, int x2, int y2, const std::string& keys) {
  if (!platform::Live("AddClickArea") || x1 > x2 || y1 > y2) return;
  auto& areas = State().clickAreas;
  if (areas.size() == platform::MaxClickAreas) areas.erase(areas.begin());
  areas.push_back({x1, y1, x2, y2, platform::KeysOfText(keys)});
}

void SetWheelKeys(const std::string& up, const std::string& down) {
  if (!platform::Live("SetWheelKeys")) return;
  State().wheelUp = platform::KeysOfText(up);
  State().wheelDown = platform::KeysOfText(down);
}

void ForgetMouseAreas() {
  if (!platform::Live("ForgetMouseAreas")) return;
  State().clickAreas.clear();
  State().wheelUp.clear();
  State().wheelDown.clear();
}

void Pause(int milliseconds) {
  if (!platform::Live("Pause")) return;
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
  if (platform::Live("SeedRandomFromClock")) {
    State().randomSeed = static_cast<std::uint32_t>(State().backend->HundredthsSinceMidnight());
  }
}

unsigned char UpperCase(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<unsigned char>(ch - 'a' + 'A') : ch;
}

void SetBreakCheck(bool on) { State().breakCheck = on; }

void SetRetraceWait(bool) {}

[[noreturn]] void Terminate(int code) {
  platform::Live("Terminate");
  platform::EndProgram(code, platform::ScreenTranscript());
}

int RunInTerminal(const std::function<void()>& program) {
  platform::StartTerminalConsole();
  try {
    program();
    platform::EndProgram(0, "");  // a program that returns ends as Terminate(0) would, unseen
  } catch (const ProgramEnded& end) {
    return end.exitCode;
  }
}

void GiveBackTerminal() { platform::RestoreTerminalNow(); }

}  // namespace zib
