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
#include "safe_file.h"
#include "terminal_checks.h"
#include "terminal_colours.h"
#include "terminal_glyphs.h"
#include "terminal_guard.h"
#include "terminal_margin.h"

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

// The description's string for a capability, without padding; empty when it has none.
std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  std::string bytes;
  if (value != nullptr && value != reinterpret_cast<const char*>(-1)) {
    AppendWithoutPadding(bytes, value);
  }
  return bytes;
}

// Bracketed paste, only where the terminal has it: the description's own BE and BD strings, or,
// for a description of an xterm-like terminal without them (its alternate screen is DEC private
// mode 1049, so it reads private modes and passes over those it lacks), xterm's. A vt100, vt52,
// adm3a, ansi or linux description gets none: a real terminal of that kind would show the
// sequence as text.
std::string pasteModeOn;
std::string pasteModeOff;
bool pasteModeSet = false;

// sgr0, op and clear: the screen blank in the terminal's own colours.
std::string clearInOwnColours;

void ChoosePasteMode() {
  pasteModeOn = Capability("BE");
  pasteModeOff = Capability("BD");
  if (!pasteModeOn.empty() && !pasteModeOff.empty()) return;
  const bool xtermLike = Capability("smcup").find("\x1b[?1049") != std::string::npos;
  pasteModeOn = xtermLike ? "\x1b[?2004h" : "";
  pasteModeOff = xtermLike ? "\x1b[?2004l" : "";
}

// Mouse reports, only where the description names a mouse: its XM string (xterm's SGR reports of
// presses and releases, "1006;1000"), or, for an xterm-like description with only the X10 report's
// key (kmous), X10 reports of presses and releases alone (1000). Never motion. A vt100, vt220,
// vt52, adm3a, ansi or linux description gets none.
std::string mouseModeOn;
std::string mouseModeOff;
bool mouseModeSet = false;

std::string MouseModeString(const std::string& pattern, int on) {
  const char* bytes = tiparm(pattern.c_str(), on);
  std::string text;
  if (bytes != nullptr) AppendWithoutPadding(text, bytes);
  return text;
}

// GNU screen, while a window has mouse reports on, holds a lone Escape until the next key comes:
// the Escape key would not work. Its windows have STY. A tmux inside a screen window, or a screen
// inside a tmux pane, has both STY and TMUX, and which is nearer cannot be told: no mouse there.
bool InsideGnuScreen() {
  const char* sty = std::getenv("STY");
  return sty != nullptr && *sty != '\0';
}

void ChooseMouseMode() {
  mouseModeOn.clear();
  mouseModeOff.clear();
  if (InsideGnuScreen()) return;
  const std::string pattern = Capability("XM");
  if (!pattern.empty()) {
    mouseModeOn = MouseModeString(pattern, 1);
    mouseModeOff = MouseModeString(pattern, 0);
    return;
  }
  const bool xtermLike = Capability("smcup").find("\x1b[?1049") != std::string::npos;
  const bool reports = xtermLike && !Capability("kmous").empty();
  mouseModeOn = reports ? "\x1b[?1000h" : "";
  mouseModeOff = reports ? "\x1b[?1000l" : "";
}

void WriteNow(const std::string& bytes) {
  if (bytes.empty()) return;
  std::fflush(stdout);
  ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
  static_cast<void>(written);
}

}  // namespace

void SwitchMouseMode(bool on) {
  mouseModeSet = on;
  WriteNow(on ? mouseModeOn : mouseModeOff);
}

void SwitchPasteMode(bool on) {
  const std::string& bytes = on ? pasteModeOn : pasteModeOff;
  pasteModeSet = on;
  if (bytes.empty()) return;
  std::fflush(stdout);
  ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
  static_cast<void>(written);
}

// What a fatal signal writes: bracketed paste and mouse reports off, the screen cleared in the
// terminal's own colours, cursor shown, keypad mode off, normal screen. The clear comes first
// whether or not the description has an alternate screen: a terminal may ignore it (GNU screen
// with altscreen off still has one in its description), and clearing the alternate screen before
// leaving it does no harm.
void PrepareRestoreBytes() {
  ChoosePasteMode();
  ChooseMouseMode();
  clearInOwnColours = Capability("sgr0") + Capability("op") + Capability("clear");
  SetRestoreBytes(pasteModeOff + mouseModeOff + clearInOwnColours + Capability("cnorm") +
                  Capability("rmkx") + Capability("rmcup"));
  SetResumeBytes(Capability("smcup") + Capability("smkx") + pasteModeOn + mouseModeOn);
}

// The normal way out. The last frame is cleared in the terminal's own colours, sent as the
// description spells it rather than through curses (whose pair 0 may not be able to become the
// terminal's own colours, and which would only clear what it thinks differs), with nothing drawn
// after it (the mark of a hidden row included): a terminal without an alternate screen, or one
// that ignores it, is left as clean as one that has it. Then curses restores the modes and leaves
// the alternate screen.
void LeaveCurses() {
  if (!TerminalTaken()) return;
  std::fflush(stdout);
  const ssize_t written = write(STDOUT_FILENO, clearInOwnColours.data(), clearInOwnColours.size());
  static_cast<void>(written);
  if (pasteModeSet) SwitchPasteMode(false);
  if (mouseModeSet) SwitchMouseMode(false);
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
  // Curses reads the description with the wrap after the last column left unknown.
  const char* term = std::getenv("TERM");
  auto start = [](const std::string& name) {
    const WrapLeftUnknown wrap(name);
    return newterm(name.c_str(), stdout, stdin) != nullptr;
  };
  const bool direct = term != nullptr && AnnouncesDirectColour(std::getenv("COLORTERM")) &&
                      start(DirectColourVariant(term));
  if (!direct && (term == nullptr || !start(term))) {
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

// What the terminal made of UTF-8 is undone before anything is drawn again. A terminal that took
// its bytes for characters and C1 controls of its own may have been told to protect what is
// written after them from erasing (xterm's SPA), or to set tab stops, which curses moves the
// cursor with: a soft reset (DECSTR, which terminals since the VT220 know and others pass over),
// tab stops every eight columns again, then the modes the soft reset turns off (keypad transmit,
// bracketed paste).
void TerminalSession::NoteUtf8NotDecoded() {
  if (!utf8Decoded_) return;
  utf8Decoded_ = false;
  std::string bytes = "\x1b[!p";
  const std::string clearTabs = Capability("tbc"), setTab = Capability("hts");
  const std::string move = Capability("cup");
  if (!clearTabs.empty() && !setTab.empty() && !move.empty()) {
    bytes += clearTabs;
    for (int column = 8; column < COLS; column += 8) {
      AppendWithoutPadding(bytes, tiparm(move.c_str(), 0, column));
      bytes += setTab;
    }
  }
  bytes += Capability("smkx");
  if (pasteModeSet) bytes += pasteModeOn;
  std::fflush(stdout);
  int error = 0;
  safe_file::WriteAll(STDOUT_FILENO, bytes.data(), bytes.size(), &error);
  std::fprintf(stderr,
               "%s: the terminal did not decode UTF-8 (the locale's encoding), so plain "
               "characters were drawn; set the terminal to UTF-8, or the locale to its encoding\n",
               program_invocation_short_name);
  std::fflush(stderr);
}

// The last words go to the normal screen once curses has left the alternate one.
void TerminalSession::End(const std::string& lastWords) {
  LeaveCurses();
  std::string text;
  const TerminalCharset charset =
      utf8Decoded_ ? TerminalCharset{utf8_, LocaleEncodes, ""} : PlainCharset("");
  for (char c : lastWords) {
    auto code = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += '\n';
    } else if (utf8_ && utf8Decoded_) {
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
