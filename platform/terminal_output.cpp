// The terminal backend's output: the glyph each code page 437 code is drawn with in the locale's
// encoding, the colour pair and attributes each attribute byte is drawn with at the terminal's
// colour depth, and sending a frame. Only cells that differ from the last frame go to curses, in
// runs of one call per row; an unchanged frame costs no output. Also the detached screen that
// draws into any file, for measuring this path.
#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <memory>

#include "cp437.h"
#include "terminal_backend.h"
#include "terminal_glyphs.h"
#include "terminal_output.h"

namespace zib::platform {
namespace terminal {
namespace {

bool LocaleIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

}  // namespace

// The user's locale, whatever its encoding: the terminal is taken to use the same one.
bool ChooseLocale() {
  std::setlocale(LC_ALL, "");
  return LocaleIsUtf8();
}

bool LocaleEncodes(char32_t glyph) {
  std::array<char, MB_LEN_MAX> bytes{};
  std::mbstate_t state{};
  const auto wide = static_cast<wchar_t>(glyph);
  return std::wcrtomb(bytes.data(), wide, &state) != static_cast<std::size_t>(-1) && wcwidth(wide) == 1;
}


// Needs the terminal's description (for its alternate character set), so after curses starts.
void TerminalBackend::PrepareGlyphs() {
  const char* acsc = tigetstr("acsc");
  const bool hasAcsc = acsc != nullptr && acsc != reinterpret_cast<const char*>(-1);
  const TerminalCharset charset{utf8_, LocaleEncodes, hasAcsc ? acsc : ""};
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<unsigned char>(code);
    const TerminalGlyph glyph = TerminalGlyphFor(c, charset);
    glyphs_[c] = static_cast<wchar_t>(glyph.ch);
    glyphAttributes_[c] = glyph.alternate ? A_ALTCHARSET : A_NORMAL;
    narrow_[c] = glyph.alternate || wcwidth(glyphs_[c]) == 1;
  }
}

// The terminal's colour depth, from its description: 24-bit colour for a direct-colour one.
void TerminalBackend::PrepareColours() {
  const bool pairs = COLOR_PAIRS >= 129;
  if (!has_colors()) {
    colourDepth_ = ColourDepth::Mono;
  } else if (COLORS > 256 && tigetflag("RGB") > 0 && pairs) {
    colourDepth_ = ColourDepth::Direct;
  } else if (COLORS >= 256 && pairs) {
    colourDepth_ = ColourDepth::Indexed256;
  } else if (COLORS >= 16 && pairs) {
    colourDepth_ = ColourDepth::Ansi16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colourDepth_ = ColourDepth::Ansi8;
  } else {
    colourDepth_ = ColourDepth::Mono;
  }
  for (int foreground = 0; foreground < 16; ++foreground) {
    for (int background = 0; background < 8; ++background) {
      colours_[static_cast<std::size_t>(foreground * 8 + background)] =
          ColoursFor(foreground, background, colourDepth_);
    }
  }
}

// Every foreground and background pair has its own curses pair, 1 + fg * 8 + bg, except with 8
// colours: there the pairs are the 64 combinations of the terminal's colours, and pair 0, which
// curses fixes as white on black, serves that combination.
Look TerminalBackend::LookFor(std::uint8_t attribute) {
  const ColourChoice& colours = colours_[static_cast<std::size_t>(ForegroundOf(attribute) * 8 + BackgroundOf(attribute))];
  attr_t attributes = BlinksIn(attribute) ? A_BLINK : A_NORMAL;
  if (colours.bold) attributes |= A_BOLD;
  if (colours.reverse) attributes |= A_REVERSE;
  if (colours.underline) attributes |= A_UNDERLINE;
  switch (colourDepth_) {
    case ColourDepth::Mono:
      return {0, attributes};
    case ColourDepth::Ansi8: {
      const int index = colours.foreground * 8 + colours.background;
      constexpr int WhiteOnBlack = 7 * 8;
      const int number = index == WhiteOnBlack ? 0 : (index < WhiteOnBlack ? index + 1 : index);
      return {Pair(number, colours.foreground, colours.background), attributes};
    }
    default:
      return {Pair(1 + ForegroundOf(attribute) * 8 + BackgroundOf(attribute), colours.foreground,
                   colours.background),
              attributes};
  }
}

short TerminalBackend::Pair(int number, int foreground, int background) {
  auto index = static_cast<std::size_t>(number);
  if (number > 0 && !pairReady_[index]) {
    init_extended_pair(number, foreground, background);
    pairReady_[index] = true;
  }
  return static_cast<short>(number);
}

// A run of cells on one row goes to curses in one call. A glyph that does not take exactly one
// column goes on its own, so that each cell still lands in its own column. A row the window does
// not show is left out.
void TerminalBackend::PutCells(int x, int y, const Cell* cells, int count) {
  const int row = y - top_;
  if (row < 0 || row >= LINES) return;
  std::array<cchar_t, ScreenColumns> drawn;
  int start = 0;  // the first cell not yet handed to curses
  auto handOver = [&](int end) {
    if (end > start) {
      mvwadd_wchnstr(stdscr, row, x + start, &drawn[static_cast<std::size_t>(start)], end - start);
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
      setcchar(&drawn[at], text, look.attributes | glyphAttributes_[cells[i].glyph], look.pair, nullptr);
    }
    if (!narrow_[cells[i].glyph]) {
      handOver(i);
      handOver(i + 1);
    }
  }
  handOver(count);
}

void TerminalBackend::Flush() {
  if (layout_ == Layout::Short) PutHiddenRowMark();
  wmove(stdscr, cursorY_ - top_, cursorX_);
  wnoutrefresh(stdscr);
  doupdate();
}

// Only cells that differ from the last frame go to curses; an unchanged screen with the cursor
// where it was costs no output at all. When the cursor moves onto the row a short window hides,
// the window shows the other 24 rows instead.
void TerminalBackend::Show(const CellModel& screen) {
  HandleResize();
  const bool moved = layout_ == Layout::Short && FollowCursor(screen.CursorY());
  const bool drawing = layout_ != Layout::TooSmall && !moved;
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
      if (drawing) PutCells(start, y, &shown(start), x - start);
    }
  }
  shownValid_ = true;
  if (screen.CursorX() != cursorX_ || screen.CursorY() != cursorY_) changed = true;
  cursorX_ = screen.CursorX();
  cursorY_ = screen.CursorY();
  if (moved) {
    Redraw();
  } else if (changed && drawing) {
    Flush();
  }
}

namespace {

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
}  // namespace terminal

std::unique_ptr<TerminalOutput> OpenTerminalOutput(const char* termType, std::FILE* out) {
  std::FILE* in = std::fopen("/dev/null", "r");
  if (in == nullptr) return nullptr;
  auto output = std::make_unique<terminal::DetachedOutput>(in);
  if (!output->Start(termType, out)) return nullptr;
  return output;
}

}  // namespace zib::platform
