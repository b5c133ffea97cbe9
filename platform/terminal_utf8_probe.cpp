// Whether the terminal decodes UTF-8 (see terminal_utf8_probe.h).
#include "terminal_utf8_probe.h"

#define NCURSES_WIDECHAR 1
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "cp437.h"
#include "safe_file.h"

namespace zib::platform {
namespace {

// Two bytes that print in any 8-bit set: U+00E1 is C3 A1.
constexpr char32_t StandIn = U'\u00E1';
// The cursor may move this many cells for one glyph (three bytes, each a character).
constexpr int MostCellsMoved = 3;

// How many of the glyph's UTF-8 bytes an 8-bit terminal prints: all but those from 128 to 159,
// which xterm and others take for C1 controls.
int PrintedBytes(char32_t glyph) {
  int printed = 0;
  for (char byte : Utf8For(glyph)) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80 || b > 0x9F) ++printed;
  }
  return printed;
}

bool Ascii(char32_t glyph) { return glyph >= U' ' && glyph < 0x7F; }

}  // namespace

std::optional<int> ReportNumbering(std::string_view u6) {
  if (u6 == "\x1b[%i%d;%dR") return 1;
  if (u6 == "\x1b[%d;%dR") return 0;
  return std::nullopt;
}

std::optional<ProbeSite> ChooseProbeSite(const ShownGlyph& shown, int rows, int columns,
                                         int numbering) {
  const int firstRow = numbering >= 2 ? 0 : 2 - numbering;  // the report names row 2 or later
  const int lastColumn = columns - 1 - MostCellsMoved;
  auto find = [&](auto&& fits) -> std::optional<ProbeSite> {
    for (int row = firstRow; row < rows; ++row) {
      for (int column = 0; column <= lastColumn; ++column) {
        const char32_t glyph = shown(row, column);
        if (glyph != 0 && fits(glyph)) return ProbeSite{row, column, glyph, glyph};
      }
    }
    return std::nullopt;
  };
  auto printsTwice = [](char32_t glyph) {
    return Utf8For(glyph).size() > 1 && PrintedBytes(glyph) >= 2;
  };
  if (auto site = find(printsTwice)) return site;
  std::optional<ProbeSite> site = find(Ascii);
  if (!site) site = find([](char32_t) { return true; });
  if (site) site->probe = StandIn;
  return site;
}

bool TookOneCell(const ProbeSite& site, int numbering, int column) {
  return column - numbering - site.column <= 1;
}

namespace terminal {
namespace {

std::string DescriptionString(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
  return value;
}

// A terminal description string as sent, without its padding ("$<5>"), which is for slow
// terminals only.
std::string WithoutPadding(const char* value) {
  std::string bytes;
  for (const char* c = value; c != nullptr && *c != '\0'; ++c) {
    if (c[0] == '$' && c[1] == '<' && std::strchr(c, '>') != nullptr) {
      c = std::strchr(c, '>');
      continue;
    }
    bytes.push_back(*c);
  }
  return bytes;
}

// What curses sends for attributes goes into this string.
std::string* collected = nullptr;
int Collect(int c) {
  collected->push_back(static_cast<char>(c));
  return c;
}

// The glyph curses shows in a cell of the window, with its look; 0 for anything but one plain
// character one column wide.
struct ShownCell {
  char32_t glyph = 0;
  attr_t attributes = A_NORMAL;
  int pair = 0;
};

ShownCell CellAt(int row, int column) {
  cchar_t cell;
  if (mvwin_wch(stdscr, row, column, &cell) == ERR) return {};
  wchar_t text[CCHARW_MAX + 1] = {};
  ShownCell shown;
  short pair = 0;
  if (getcchar(&cell, text, &shown.attributes, &pair, &shown.pair) == ERR) return {};
  const bool plain = (shown.attributes & A_ALTCHARSET) == 0 && text[0] != 0 && text[1] == 0;
  if (plain && wcwidth(text[0]) == 1) {
    shown.glyph = static_cast<char32_t>(text[0]);
  }
  return shown;
}

}  // namespace

// Sent in one write: the move to the cell, its look, the glyph, the question, the frame's glyph
// again where a stand-in went first, then the look curses expects and the move back to the
// program's cursor. Curses' idea of the terminal stays true.
std::optional<int> Utf8Probe::Ask() {
  const std::string request = DescriptionString("u7");
  const std::optional<int> numbering = ReportNumbering(DescriptionString("u6"));
  const std::string move = DescriptionString("cup");
  if (request.empty() || !numbering || move.empty()) return std::nullopt;
  int cursorY = 0, cursorX = 0;
  getyx(stdscr, cursorY, cursorX);
  const std::optional<ProbeSite> site = ChooseProbeSite(
      [](int row, int column) { return CellAt(row, column).glyph; }, LINES, COLS, *numbering);
  const ShownCell look = site ? CellAt(site->row, site->column) : ShownCell{};
  wmove(stdscr, cursorY, cursorX);
  if (!site) return std::nullopt;
  site_ = *site;
  numbering_ = *numbering;

  std::string bytes;
  collected = &bytes;
  auto moveTo = [&](int row, int column) {
    bytes += WithoutPadding(tiparm(move.c_str(), row, column));
  };
  moveTo(site->row, site->column);
  int pair = look.pair;
  vid_puts(look.attributes & ~A_COLOR, static_cast<short>(pair), &pair, Collect);
  bytes += Utf8For(site->probe) + request;
  if (site->probe != site->shown) {
    moveTo(site->row, site->column);
    bytes += Utf8For(site->shown);
  }
  int normal = 0;
  vid_puts(A_NORMAL, 0, &normal, Collect);
  moveTo(cursorY, cursorX);
  collected = nullptr;
  std::fflush(stdout);
  int error = 0;
  safe_file::WriteAll(STDOUT_FILENO, bytes.data(), bytes.size(), &error);
  return site->row + *numbering;
}

}  // namespace terminal
}  // namespace zib::platform
