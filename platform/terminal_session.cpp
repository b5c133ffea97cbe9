// The terminal session. Taking the terminal: a terminal the programs cannot drive is refused
// before anything is drawn; the guard goes in before curses starts. Giving it back: the bytes a
// fatal signal writes are made ready from the terminal description before curses changes any
// mode, curses is left once on the normal way out, and the program's last words go to the normal
// screen afterwards. The signal handlers themselves are in terminal_guard.cpp, which knows
// nothing of curses.
#include "terminal_session.h"

#define NCURSES_WIDECHAR 1
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cp437.h"
#include "key_names.h"
#include "terminal_checks.h"
#include "terminal_colours.h"
#include "terminal_glyphs.h"
#include "terminal_guard.h"

namespace zib::platform::terminal {
namespace {

constexpr int EscapeDelayMs = 25;
constexpr int LowestKeyCode = KEY_MIN;
constexpr int HighestKeyCode = 1023;  // above KEY_MAX: the codes of a description's own key names

// Terminal description strings may carry padding ("$<5>"), which is for slow terminals only.
void AppendWithoutPadding(std::string& bytes, const char* value) {
  for (const char* c = value; *c != '\0'; ++c) {
    if (c[0] == '$' && c[1] == '<') {
      const char* close = std::strchr(c, '>');
      if (close != nullptr) {
        c = close;
        continue;
      }
    }
    bytes.push_back(*c);
  }
}

constexpr const char* PasteModeOn = "\x1b[?2004h";
constexpr const char* PasteModeOff = "\x1b[?2004l";
bool pasteModeOn = false;

}  // namespace

void SwitchPasteMode(bool on) {
  const char* bytes = on ? PasteModeOn : PasteModeOff;
  std::fflush(stdout);
  ssize_t written = write(STDOUT_FILENO, bytes, std::strlen(bytes));
  static_cast<void>(written);
  pasteModeOn = on;
}

// What a fatal signal writes: bracketed paste off, attributes off, cursor shown, keypad mode off,
// normal screen.
void PrepareRestoreBytes() {
  std::string bytes = PasteModeOff;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) continue;
    AppendWithoutPadding(bytes, value);
  }
  SetRestoreBytes(bytes);
  std::string resume;
  for (const char* name : {"smcup", "smkx"}) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) continue;
    AppendWithoutPadding(resume, value);
  }
  SetResumeBytes(resume + PasteModeOn);
}

// The normal way out: curses restores the modes and leaves the alternate screen.
void LeaveCurses() {
  if (!TerminalTaken()) return;
  if (pasteModeOn) SwitchPasteMode(false);
  endwin();
  SetTerminalTaken(false);
}

void SetCursesModes() {
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);
  if (has_colors()) start_color();
  curs_set(1);
}

// Control characters stay characters whatever the description says (Backspace as 127, suspend
// as Ctrl-Z): only sequences that start with Escape are taken.
std::vector<std::pair<std::string, Key>> DescribedKeys() {
  const KeyDecoder decoder([](int code) -> const char* { return keyname(code); });
  std::vector<std::pair<std::string, Key>> described;
  for (int code = LowestKeyCode; code <= HighestKeyCode; ++code) {
    for (int count = 0;; ++count) {
      char* bound = keybound(code, count);
      if (bound == nullptr) break;
      const std::string sequence(bound);
      std::free(bound);
      if (sequence.size() < 2 || sequence[0] != '\x1b') continue;
      const KeyList keys = decoder.Decode(code);
      if (keys.size() == 1) described.emplace_back(sequence, keys.front());
    }
  }
  return described;
}

// A terminal the programs cannot drive ends the program before anything is drawn, with one line
// that names the program and the reason.
[[noreturn]] static void RefuseToStart(const std::string& problem) {
  const std::string message = StartupMessage(program_invocation_short_name, problem);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::exit(1);
}

void TerminalSession::Start() {
  std::string problem = StreamProblem(isatty(STDIN_FILENO) != 0, isatty(STDOUT_FILENO) != 0);
  if (problem.empty()) problem = TerminalTypeProblem(std::getenv("TERM"));
  if (!problem.empty()) RefuseToStart(problem);
  escapeDelayMs_ = EscapeDelayFrom(std::getenv("ESCDELAY"), EscapeDelayMs);
  utf8_ = ChooseLocale();
  InstallTerminalGuard();
  SetTerminalTaken(true);
  // Where 24-bit colour is announced, the description's direct-colour variant, when there is one.
  const char* term = std::getenv("TERM");
  const bool direct = term != nullptr && AnnouncesDirectColour(std::getenv("COLORTERM")) &&
                      newterm(DirectColourVariant(term).c_str(), stdout, stdin) != nullptr;
  if (!direct && newterm(nullptr, stdout, stdin) == nullptr) {
    SetTerminalTaken(false);
    const std::string name = term != nullptr ? term : "";
    RefuseToStart("the terminal could not be set up (TERM is \"" + name + "\")");
  }
  SetUpCurses();
  SwitchPasteMode(true);
  std::atexit(LeaveCurses);
}

void TerminalSession::SetUpCurses() {
  // First of all, so that a signal arriving from here on can undo whatever curses switches on.
  PrepareRestoreBytes();
  SetCursesModes();
  cursesReady_();
}

// The last words go to the normal screen once curses has left the alternate one.
void TerminalSession::End(const std::string& lastWords) {
  LeaveCurses();
  std::string text;
  const TerminalCharset charset{utf8_, LocaleEncodes, ""};
  for (char c : lastWords) {
    auto code = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += '\n';
    } else if (utf8_) {
      text += Utf8ForCode(code);
    } else {
      // The locale's own bytes for the glyph, or its ASCII stand-in.
      std::array<char, MB_LEN_MAX> bytes{};
      std::mbstate_t state{};
      const auto glyph = static_cast<wchar_t>(TerminalGlyphFor(code, charset).ch);
      const std::size_t length = std::wcrtomb(bytes.data(), glyph, &state);
      text.append(bytes.data(), length == static_cast<std::size_t>(-1) ? 0 : length);
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace zib::platform::terminal
