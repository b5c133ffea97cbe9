// Giving the terminal back, the terminal backend's side: the bytes a fatal signal writes are made
// ready from the terminal description before curses changes any mode, curses is left once on the
// normal way out, and the program's last words go to the normal screen afterwards. The signal
// handlers themselves are in terminal_guard.cpp, which knows nothing of curses.
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cp437.h"
#include "terminal_backend.h"
#include "terminal_glyphs.h"
#include "terminal_guard.h"

namespace zib::platform::terminal {
namespace {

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

// The last words go to the normal screen once curses has left the alternate one.
void TerminalBackend::End(int, const std::string& lastWords) {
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
