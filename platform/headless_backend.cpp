#include "headless_backend.h"

#include "console_internal.h"

namespace zib::platform {
namespace {

// A program that polls for keys that will never come would spin for ever: after this much
// virtual time, or this many fruitless polls, the run counts as having used up its script.
constexpr long VirtualTimeLimitMs = 24L * 60 * 60 * 1000;
constexpr std::uint64_t IdlePollLimit = 10'000'000;

// The virtual clock starts at noon, so that seeded sequences repeat from run to run.
constexpr long ClockStartHundredths = 12L * 60 * 60 * 100;

}  // namespace

// A mouse event in a script: 0, then this byte (no scan code), then the action, the button, the
// column, the row and the modifiers, a byte each.
constexpr unsigned char MouseMark = 0xFF;
constexpr std::size_t MouseBytes = 7;

std::string MouseScript(const MouseEvent& mouse) {
  const unsigned char bytes[MouseBytes] = {
      0, MouseMark, static_cast<unsigned char>(mouse.action), mouse.button,
      static_cast<unsigned char>(mouse.x), static_cast<unsigned char>(mouse.y), mouse.modifiers};
  return std::string(reinterpret_cast<const char*>(bytes), MouseBytes);
}

std::string MouseClick(int x, int y) {
  MouseEvent press{MouseEvent::Action::Press, 1, x, y, 0};
  MouseEvent letGo{MouseEvent::Action::Release, 1, x, y, 0};
  return MouseScript(press) + MouseScript(letGo);
}

std::string MouseWheel(bool up, int x, int y) {
  const auto action = up ? MouseEvent::Action::WheelUp : MouseEvent::Action::WheelDown;
  return MouseScript({action, 0, x, y, 0});
}

HeadlessConsole::HeadlessConsole(const std::string& keys) {
  UseBackend(this);
  AddKeys(keys);
}

HeadlessConsole::~HeadlessConsole() { DetachBackend(this); }

void HeadlessConsole::AddKeys(const std::string& keys, long atMs) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(keys[i]); };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Input input{{byte(i), 0}, {}};
    if (input.key.ch == key::Extended && i + MouseBytes <= keys.size() && byte(i + 1) == MouseMark) {
      input.key = {};
      input.mouse = {static_cast<MouseEvent::Action>(byte(i + 2)), byte(i + 3), byte(i + 4),
                     byte(i + 5), byte(i + 6)};
      i += MouseBytes - 1;
    } else if (input.key.ch == key::Extended && i + 1 < keys.size()) {
      input.key.scan = byte(++i);
    }
    script_.push_back({input, atMs});
  }
}

int HeadlessConsole::Run(const std::function<void()>& program) {
  ranOut_ = false;
  ForgetProgramEnd();
  try {
    program();
  } catch (const ProgramEnded& end) {
    return end.exitCode;
  }
  // The program swallowed its end and then returned.
  return ProgramEndedWith().value_or(0);
}

Cell HeadlessConsole::At(int col, int row) const { return ScreenOf(this).At(col - 1, row - 1); }

std::string ScreenText(const CellModel& screen, int col1, int row1, int col2, int row2) {
  std::string text;
  for (int row = row1; row <= row2; ++row) {
    if (row > row1) text += '\n';
    for (int col = col1; col <= col2; ++col) text += Utf8ForCode(screen.At(col - 1, row - 1).glyph);
  }
  return text;
}

std::string HeadlessConsole::Text(int col1, int row1, int col2, int row2) const {
  return ScreenText(ScreenOf(this), col1, row1, col2, row2);
}

std::string HeadlessConsole::Colours(int col1, int row1, int col2, int row2,
                                     const std::map<char, std::uint8_t>& legend) const {
  std::string text;
  for (int row = row1; row <= row2; ++row) {
    if (row > row1) text += '\n';
    for (int col = col1; col <= col2; ++col) {
      char letter = '.';
      for (const auto& [name, attribute] : legend) {
        if (At(col, row).attribute == attribute) letter = name;
      }
      text += letter;
    }
  }
  return text;
}

void HeadlessConsole::Show(const CellModel&) {}

Input HeadlessConsole::ReadInput() {
  if (script_.empty()) RunOut();
  if (script_.front().atMs > clockMs_) clockMs_ = script_.front().atMs;  // waiting lets time pass
  if (recording_) screens_.push_back(Screen());
  const Input input = script_.front().input;
  script_.pop_front();
  ++keysRead_;
  idlePolls_ = 0;
  return input;
}

bool HeadlessConsole::KeyReady() {
  if (!script_.empty() && script_.front().atMs <= clockMs_) return true;
  if (++idlePolls_ > IdlePollLimit || clockMs_ > VirtualTimeLimitMs) RunOut();
  return false;
}

void HeadlessConsole::Sleep(int milliseconds) {
  clockMs_ += milliseconds;
  pausedMs_ += milliseconds;
}

void HeadlessConsole::Bell() { ++bells_; }

long HeadlessConsole::HundredthsSinceMidnight() { return ClockStartHundredths + clockMs_ / 10; }

void HeadlessConsole::End(int, const std::string& lastWords) { output_ += lastWords; }

void HeadlessConsole::RunOut() {
  ranOut_ = true;
  EndProgram(ScriptRanOut, "");
}

}  // namespace zib::platform
