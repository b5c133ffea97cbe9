// The console in a real terminal, through ncursesw: the cells are drawn as their IBM PC glyphs in
// fixed colours, keys are turned into characters and PC scan codes, and the terminal is given back
// in its old state however the program ends.
#define NCURSES_WIDECHAR 1
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <deque>
#include <string>

#include "backend.h"
#include "key_decoder.h"
#include "terminal_guard.h"
#include "terminal_output.h"

namespace platform {
namespace {

// --- Giving the terminal back --------------------------------------------------------------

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

// What a fatal signal writes: attributes off, cursor shown, keypad mode off, normal screen.
void PrepareRestoreBytes() {
  std::string bytes;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) continue;
    AppendWithoutPadding(bytes, value);
  }
  SetRestoreBytes(bytes);
}

// The normal way out: curses restores the modes and leaves the alternate screen.
void LeaveCurses() {
  if (!TerminalTaken()) return;
  endwin();
  SetTerminalTaken(false);
}

// --- Locale and glyphs ---------------------------------------------------------------------

bool LocaleIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// ncursesw draws nothing for a non-ASCII character outside a UTF-8 locale, so without one the
// screen is drawn with ASCII stand-ins.
bool ChooseUtf8Locale() {
  std::setlocale(LC_ALL, "");
  if (LocaleIsUtf8()) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8();
}

// --- Colours -------------------------------------------------------------------------------

// The nearest xterm 256-colour palette entries to the PC colours; they come from the fixed colour
// cube and grey ramp, so they do not follow the terminal's theme.
constexpr std::array<short, 16> XtermIndex = {16, 19, 34, 37, 124, 127, 130, 248,
                                              240, 63, 83, 87, 203, 207, 227, 231};

// ANSI numbers red 1 and blue 4; the PC numbers them the other way round.
constexpr short AnsiIndex(int colour) {
  return static_cast<short>(((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2) | (colour & 8));
}

enum class ColourMode { Indexed256, Ansi16, Ansi8, Mono };

ColourMode ChooseColourMode() {
  if (!has_colors()) return ColourMode::Mono;
  if (COLORS >= 256 && COLOR_PAIRS >= 129) return ColourMode::Indexed256;
  if (COLORS >= 16 && COLOR_PAIRS >= 129) return ColourMode::Ansi16;
  if (COLORS >= 8 && COLOR_PAIRS >= 64) return ColourMode::Ansi8;
  return ColourMode::Mono;
}

struct Look {
  short pair;
  attr_t attributes;
};

// --- The backend ---------------------------------------------------------------------------

constexpr int EscapeDelayMs = 25;
constexpr int SequenceByteWaitMs = 10;
constexpr int PrivateKeyCodes = 1000;

class TerminalBackend final : public Backend {
 public:
  TerminalBackend() : decoder_([](int code) -> const char* { return keyname(code); }) {}

  void Start();
  bool StartDetached(const char* termType, std::FILE* out, std::FILE* in);
  void StopDetached();

  void Show(const CellModel& screen) override;
  Key ReadKey() override;
  bool KeyReady() override;
  void Sleep(int milliseconds) override;
  void Bell() override { beep(); }
  long HundredthsSinceMidnight() override;
  [[noreturn]] void End(int exitCode, const std::string& lastWords) override;

 private:
  enum class InputKind { None, Character, KeyCode };
  struct Input {
    InputKind kind;
    int value;
  };

  void PrepareGlyphs();
  void SetUpCurses();
  void TeachKeys();
  void TeachKeysOnce();
  Look LookFor(std::uint8_t attribute);
  short Pair(int number, short foreground, short background);
  void PutCells(int x, int y, const Cell* cells, int count);
  void Flush();
  void HandleResize();
  void Redraw();
  void DrawTooSmallMessage();

  Input ReadInput(int timeoutMs);
  bool FetchKeys();
  void Queue(const KeyList& keys) { pending_.insert(pending_.end(), keys.begin(), keys.end()); }
  void QueueKeyCode(int code);
  KeyList ReadAfterEscape();
  void WaitForInput();

  std::array<std::array<Cell, ScreenColumns>, ScreenRows> shown_{};
  bool shownValid_ = false;  // whether shown_ holds a frame yet
  int cursorX_ = -1, cursorY_ = -1;
  bool fits_ = true;  // whether the terminal has room for the whole screen
  bool utf8_ = true;
  std::array<wchar_t, 256> glyphs_{};
  std::array<bool, 256> narrow_{};  // whether the glyph takes exactly one column
  ColourMode colourMode_ = ColourMode::Mono;
  std::array<bool, 129> pairReady_{};
  KeyDecoder decoder_;
  std::deque<Key> pending_;
  SCREEN* detached_ = nullptr;
  bool keysTaught_ = false;
};

void TerminalBackend::Start() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fputs("This program needs a terminal: standard input and output must both be one.\n", stderr);
    std::exit(1);
  }
  PrepareGlyphs();
  InstallTerminalGuard();
  SetTerminalTaken(true);
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    SetTerminalTaken(false);
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "cannot initialise terminal (TERM=%s)\n", term != nullptr ? term : "");
    std::exit(1);
  }
  SetUpCurses();
  std::atexit(LeaveCurses);
}

// Draws into out alone, at 80x25 whatever the terminal type says.
bool TerminalBackend::StartDetached(const char* termType, std::FILE* out, std::FILE* in) {
  PrepareGlyphs();
  detached_ = newterm(termType, out, in);
  if (detached_ == nullptr) return false;
  resize_term(ScreenRows, ScreenColumns);
  SetUpCurses();
  return true;
}

void TerminalBackend::StopDetached() {
  endwin();
  delscreen(detached_);
  detached_ = nullptr;
}

void TerminalBackend::PrepareGlyphs() {
  utf8_ = ChooseUtf8Locale();
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<unsigned char>(code);
    glyphs_[c] = utf8_ ? static_cast<wchar_t>(GlyphFor(c)) : static_cast<wchar_t>(AsciiGlyphFor(c));
    narrow_[c] = wcwidth(glyphs_[c]) == 1;
  }
}

void TerminalBackend::SetUpCurses() {
  // First of all, so that a signal arriving from here on can undo whatever curses switches on.
  PrepareRestoreBytes();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(EscapeDelayMs);
  if (has_colors()) start_color();
  colourMode_ = ChooseColourMode();
  curs_set(1);
  fits_ = COLS >= ScreenColumns && LINES >= ScreenRows;
  if (!fits_) Redraw();
}

// Only a code that some sequence is bound to can have a name above the table of standard keys;
// the cheap test spares the name look-up, which spells out every bound sequence.
bool CodeHasName(int code) { return has_key(code) == TRUE && keyname(code) != nullptr; }

// Control characters stay characters, even where the terminal description names one as a key
// (Backspace as 127, suspend as Ctrl-Z). Sequences terminals send that the description lacks get
// private key codes.
void TerminalBackend::TeachKeys() {
  for (char control = 1; control < ' '; ++control) {
    const char bytes[2] = {control, '\0'};
    if (control != key::Escape && key_defined(bytes) > 0) define_key(bytes, 0);
  }
  if (key_defined("\x7f") > 0) define_key("\x7f", 0);
  int code = PrivateKeyCodes;
  for (const std::string& sequence : FallbackSequences()) {
    if (key_defined(sequence.c_str()) != 0) continue;
    while (CodeHasName(code)) ++code;
    std::u32string rest(sequence.begin() + 1, sequence.end());
    auto keys = KeysAfterEscape(rest, false);
    if (!keys || keys->size() != 1) continue;
    if (define_key(sequence.c_str(), code) == OK) decoder_.Bind(code++, keys->front());
  }
}

// --- Drawing ---

// With 256 or 16 colours every foreground and background pair has its own curses pair,
// 1 + fg * 8 + bg. With 8 colours bright foregrounds are bold, and pair 0, which curses fixes as
// white on black, serves that combination.
Look TerminalBackend::LookFor(std::uint8_t attribute) {
  int foreground = ForegroundOf(attribute);
  int background = BackgroundOf(attribute);
  attr_t attributes = BlinksIn(attribute) ? A_BLINK : A_NORMAL;
  int combined = 1 + foreground * 8 + background;
  switch (colourMode_) {
    case ColourMode::Indexed256:
      return {Pair(combined, XtermIndex[static_cast<std::size_t>(foreground)],
                   XtermIndex[static_cast<std::size_t>(background)]),
              attributes};
    case ColourMode::Ansi16:
      return {Pair(combined, AnsiIndex(foreground), AnsiIndex(background)), attributes};
    case ColourMode::Ansi8: {
      if (foreground >= 8) attributes |= A_BOLD;
      short fg = AnsiIndex(foreground & 7);
      short bg = AnsiIndex(background);
      int index = fg * 8 + bg;
      constexpr int WhiteOnBlack = 7 * 8;
      int number = index == WhiteOnBlack ? 0 : (index < WhiteOnBlack ? index + 1 : index);
      return {Pair(number, fg, bg), attributes};
    }
    case ColourMode::Mono:
      if (foreground >= 8) attributes |= A_BOLD;
      if (background != 0) attributes |= A_REVERSE;
      return {0, attributes};
  }
  return {0, attributes};
}

short TerminalBackend::Pair(int number, short foreground, short background) {
  auto index = static_cast<std::size_t>(number);
  if (number > 0 && !pairReady_[index]) {
    init_pair(static_cast<short>(number), foreground, background);
    pairReady_[index] = true;
  }
  return static_cast<short>(number);
}

// A run of cells on one row goes to curses in one call. A glyph that does not take exactly one
// column goes on its own, so that each cell still lands in its own column.
void TerminalBackend::PutCells(int x, int y, const Cell* cells, int count) {
  std::array<cchar_t, ScreenColumns> drawn;
  int start = 0;  // the first cell not yet handed to curses
  auto handOver = [&](int end) {
    if (end > start) {
      mvwadd_wchnstr(stdscr, y, x + start, &drawn[static_cast<std::size_t>(start)], end - start);
    }
    start = end;
  };
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (i > 0 && cells[i] == cells[i - 1]) {
      drawn[at] = drawn[at - 1];
    } else {
      const wchar_t text[2] = {glyphs_[cells[i].glyph], L'\0'};
      const Look look = LookFor(cells[i].attribute);
      setcchar(&drawn[at], text, look.attributes, look.pair, nullptr);
    }
    if (!narrow_[cells[i].glyph]) {
      handOver(i);
      handOver(i + 1);
    }
  }
  handOver(count);
}

void TerminalBackend::Flush() {
  wmove(stdscr, cursorY_, cursorX_);
  wnoutrefresh(stdscr);
  doupdate();
}

// Only cells that differ from the last frame go to curses; an unchanged screen with the cursor
// where it was costs no output at all.
void TerminalBackend::Show(const CellModel& screen) {
  HandleResize();
  bool changed = !shownValid_;
  for (int y = 0; y < ScreenRows; ++y) {
    auto& shownRow = shown_[static_cast<std::size_t>(y)];
    auto shown = [&](int x) -> Cell& { return shownRow[static_cast<std::size_t>(x)]; };
    if (shownValid_ && std::memcmp(&screen.At(0, y), shownRow.data(), sizeof shownRow) == 0) continue;
    auto differs = [&](int x) { return !shownValid_ || screen.At(x, y) != shown(x); };
    for (int x = 0; x < ScreenColumns;) {
      if (!differs(x)) {
        ++x;
        continue;
      }
      const int start = x;
      for (; x < ScreenColumns && differs(x); ++x) shown(x) = screen.At(x, y);
      changed = true;
      if (fits_) PutCells(start, y, &shown(start), x - start);
    }
  }
  shownValid_ = true;
  if (screen.CursorX() != cursorX_ || screen.CursorY() != cursorY_) changed = true;
  cursorX_ = screen.CursorX();
  cursorY_ = screen.CursorY();
  if (changed && fits_) Flush();
}

void TerminalBackend::HandleResize() {
  if (!TakeResize()) return;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  resize_term(size.ws_row, size.ws_col);
  fits_ = size.ws_col >= ScreenColumns && size.ws_row >= ScreenRows;
  Redraw();
}

// Draws the whole terminal afresh: the last frame at the top-left, or the request for a larger
// window when the frame does not fit.
void TerminalBackend::Redraw() {
  werase(stdscr);
  clearok(curscr, TRUE);
  if (!fits_) {
    curs_set(0);
    DrawTooSmallMessage();
    wnoutrefresh(stdscr);
    doupdate();
    return;
  }
  curs_set(1);
  if (!shownValid_) {
    wnoutrefresh(stdscr);
    doupdate();
    return;
  }
  for (int y = 0; y < ScreenRows; ++y) {
    PutCells(0, y, shown_[static_cast<std::size_t>(y)].data(), ScreenColumns);
  }
  Flush();
}

void TerminalBackend::DrawTooSmallMessage() {
  char size[64];
  std::snprintf(size, sizeof size, "The window is too small: %dx%d.", COLS, LINES);
  const std::array<const char*, 2> lines = {size, "Please make it at least 80x25."};
  int top = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int length = static_cast<int>(std::strlen(lines[i]));
    int left = std::max(0, (COLS - length) / 2);
    mvwaddnstr(stdscr, top + static_cast<int>(i), left, lines[i], COLS - left);
  }
}

// --- Keys ---

TerminalBackend::Input TerminalBackend::ReadInput(int timeoutMs) {
  wtimeout(stdscr, timeoutMs);
  wint_t ch = 0;
  int result = wget_wch(stdscr, &ch);
  if (result == KEY_CODE_YES) return {InputKind::KeyCode, static_cast<int>(ch)};
  if (result == OK) return {InputKind::Character, static_cast<int>(ch)};
  return {InputKind::None, 0};
}

void TerminalBackend::QueueKeyCode(int code) {
  if (code == KEY_RESIZE) {
    NoteResize();
    return;
  }
  Queue(decoder_.Decode(code));
}

// Curses hands back an Escape on its own when what follows matches no key it knows (or when
// nothing follows within the Escape delay). What comes with it decides: Alt with a key, a
// sequence to decode or drop, or the Escape key itself.
KeyList TerminalBackend::ReadAfterEscape() {
  std::u32string rest;
  for (;;) {
    if (auto keys = KeysAfterEscape(rest, false)) return *keys;
    Input input = ReadInput(rest.empty() ? 0 : SequenceByteWaitMs);
    if (input.kind == InputKind::Character) {
      rest.push_back(static_cast<char32_t>(input.value));
      continue;
    }
    KeyList keys = *KeysAfterEscape(rest, true);
    if (input.kind == InputKind::KeyCode) {
      Queue(keys);
      QueueKeyCode(input.value);
      return {};
    }
    return keys;
  }
}

// Reads what curses has without waiting and queues its keys (possibly none, for a dropped
// sequence). False when there was nothing to read. Curses may hold input the terminal has
// already delivered, so this comes before any poll of the terminal.
bool TerminalBackend::FetchKeys() {
  Input input = ReadInput(0);
  switch (input.kind) {
    case InputKind::None:
      return false;
    case InputKind::KeyCode:
      QueueKeyCode(input.value);
      return true;
    case InputKind::Character:
      if (input.value == key::Escape) {
        Queue(ReadAfterEscape());
      } else {
        Queue(KeysForCharacter(static_cast<char32_t>(input.value)));
      }
      return true;
  }
  return false;
}

// Waits for the terminal to send something or for the window to change size. A terminal that
// has gone away ends the program as a hangup would.
void TerminalBackend::WaitForInput() {
  std::array<pollfd, 2> watched = {{{STDIN_FILENO, POLLIN, 0}, {ResizeWakeFd(), POLLIN, 0}}};
  if (poll(watched.data(), watched.size(), -1) <= 0) return;
  short gone = POLLHUP | POLLERR | POLLNVAL;
  if ((watched[0].revents & gone) != 0 && (watched[0].revents & POLLIN) == 0) {
    raise(SIGHUP);
    End(1, "");
  }
}

// Keys are taught to curses when they are first read, so that the first screen need not wait for
// it: curses reads nothing from the terminal before then.
void TerminalBackend::TeachKeysOnce() {
  if (keysTaught_) return;
  TeachKeys();
  keysTaught_ = true;
}

Key TerminalBackend::ReadKey() {
  TeachKeysOnce();
  for (;;) {
    HandleResize();
    while (pending_.empty() && FetchKeys()) {
    }
    if (!pending_.empty()) {
      Key next = pending_.front();
      pending_.pop_front();
      return next;
    }
    WaitForInput();
  }
}

bool TerminalBackend::KeyReady() {
  TeachKeysOnce();
  HandleResize();
  while (pending_.empty() && FetchKeys()) {
  }
  return !pending_.empty();
}

// Keys typed meanwhile stay unread; a resize is repainted at once and the sleep goes on.
void TerminalBackend::Sleep(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point wakeUp = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    HandleResize();
    auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeUp - Clock::now()).count();
    if (left <= 0) return;
    pollfd watched{ResizeWakeFd(), POLLIN, 0};
    poll(&watched, 1, static_cast<int>(left));
  }
}

long TerminalBackend::HundredthsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  long seconds = (local.tm_hour * 60L + local.tm_min) * 60L + local.tm_sec;
  return seconds * 100 + now.tv_nsec / 10'000'000;
}

// The last words go to the normal screen once curses has left the alternate one.
void TerminalBackend::End(int exitCode, const std::string& lastWords) {
  LeaveCurses();
  std::string text;
  for (char c : lastWords) {
    auto code = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += '\n';
    } else if (utf8_) {
      text += Utf8ForCode(code);
    } else {
      text += AsciiGlyphFor(code);
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::exit(exitCode);
}

class DetachedOutput final : public TerminalOutput {
 public:
  explicit DetachedOutput(std::FILE* in) : in_(in) {}
  ~DetachedOutput() override {
    if (started_) backend_.StopDetached();
    std::fclose(in_);
  }
  bool Start(const char* termType, std::FILE* out) {
    started_ = backend_.StartDetached(termType, out, in_);
    return started_;
  }
  void Show(const CellModel& screen) override { backend_.Show(screen); }

 private:
  TerminalBackend backend_;
  std::FILE* in_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<TerminalOutput> OpenTerminalOutput(const char* termType, std::FILE* out) {
  std::FILE* in = std::fopen("/dev/null", "r");
  if (in == nullptr) return nullptr;
  auto output = std::make_unique<DetachedOutput>(in);
  if (!output->Start(termType, out)) return nullptr;
  return output;
}

void StartTerminalConsole() {
  static TerminalBackend backend;
  backend.Start();
  UseBackend(&backend);
}

}  // namespace platform
