// The frame writer (see terminal_frame_writer.h).
//
// Curses writes a frame cell by cell: in a UTF-8 locale it never uses rep, it sends both colours
// whenever the colour pair changes, and it leaves the alternate character set (and resets the
// attributes) before every cursor move and at the end of every update. On a desktop of ▒ that is
// 3 bytes a cell; with rep a row of them is one glyph and a count.
#include "terminal_frame_writer.h"

#if __has_include(<ncursesw/term.h>)
#include <ncursesw/term.h>
#else
#include <term.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <tuple>
#include <vector>

namespace zib::platform::terminal {
namespace {

// The string capability, or null when the terminal has none.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

std::string Text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

std::string* collecting = nullptr;

int Collect(int byte) {
  collecting->push_back(static_cast<char>(byte));
  return byte;
}

int Discard(int byte) { return byte; }

// A capability's string as tputs sends it (with any padding it names).
std::string Sent(const char* value) {
  std::string sent;
  if (value == nullptr) return sent;
  collecting = &sent;
  tputs(value, 1, Collect);
  collecting = nullptr;
  return sent;
}

// The attribute bits ncv names, in the order terminfo numbers them.
constexpr attr_t NcvBits[] = {A_STANDOUT, A_UNDERLINE, A_REVERSE, A_BLINK, A_DIM,
                              A_BOLD,     A_INVIS,     A_PROTECT, A_ALTCHARSET};

struct Strings {
  const char* cup = nullptr;
  const char* hpa = nullptr;
  const char* cuf = nullptr;
  const char* cr = nullptr;
  const char* cud1 = nullptr;
  const char* cud = nullptr;
  const char* cuu = nullptr;
  const char* vpa = nullptr;
  const char* cub = nullptr;
  const char* cub1 = nullptr;
  const char* rep = nullptr;
  const char* ech = nullptr;
  const char* el = nullptr;
  const char* sgr0 = nullptr;
  const char* bold = nullptr;
  const char* blink = nullptr;
  const char* rev = nullptr;
  const char* smul = nullptr;
  const char* smacs = nullptr;
  const char* rmacs = nullptr;
  const char* setaf = nullptr;
  const char* setab = nullptr;
  const char* sgr = nullptr;
  const char* op = nullptr;
  attr_t noColourVideo = 0;
};

Strings strings;

const char* OnString(attr_t attribute) {
  switch (attribute) {
    case A_BOLD: return strings.bold;
    case A_BLINK: return strings.blink;
    case A_REVERSE: return strings.rev;
    case A_UNDERLINE: return strings.smul;
    default: return nullptr;
  }
}

constexpr attr_t Attributes[] = {A_BOLD, A_BLINK, A_REVERSE, A_UNDERLINE};

// The cells of one row of a window.
std::vector<cchar_t> nextRow;
std::vector<cchar_t> shownRow;

// Cells as curses holds them: the same glyphs, attributes and colour pair. (memcmp of a fixed
// size is compared in place, where wmemcmp is a call for every cell.)
bool SameCell(const cchar_t& a, const cchar_t& b) {
  return a.attr == b.attr && a.ext_color == b.ext_color &&
         std::memcmp(a.chars, b.chars, sizeof a.chars) == 0;
}

// Where a cell's judgement is kept: its first glyph, attributes and pair, mixed.
constexpr std::size_t JudgedSlots = 256;
std::size_t SlotOf(const cchar_t& cell) {
  const auto mixed = (static_cast<std::uint32_t>(cell.chars[0]) * 2654435761u) ^
                     (static_cast<std::uint32_t>(cell.attr) * 40503u) ^
                     (static_cast<std::uint32_t>(cell.ext_color) * 2246822519u);
  return (mixed >> 16) % JudgedSlots;
}

// tiparm keeps the static variables (%PA to %PZ) from one call to the next: a string that sets one
// may give other bytes for the same parameters.
bool SetsStaticVariable(const char* format) {
  for (const char* at = std::strstr(format, "%P"); at != nullptr; at = std::strstr(at + 2, "%P")) {
    if (at[2] >= 'A' && at[2] <= 'Z') return true;
  }
  return false;
}

}  // namespace

void FrameWriter::Form::Reset(const char* format) {
  format_ = format;
  keeps_ = format != nullptr && !SetsStaticVariable(format);
  sent_.clear();
}

const std::string& FrameWriter::Form::operator()(int first, int second) {
  if (!keeps_) return last_ = Sent(tiparm(format_, first, second));
  const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(first)} << 32) |
                            static_cast<std::uint32_t>(second);
  auto [at, added] = sent_.try_emplace(key);
  if (added) at->second = Sent(tiparm(format_, first, second));
  return at->second;
}

void FrameWriter::Prepare(bool utf8, bool alternate) {
  utf8_ = utf8;
  usesAlternate_ = alternate;
  strings = {Capability("cup"),   Capability("hpa"),   Capability("cuf"),   Capability("cr"),
             Capability("cud1"),  Capability("cud"),   Capability("cuu"),   Capability("vpa"),
             Capability("cub"),   Capability("cub1"),  Capability("rep"),   Capability("ech"),   Capability("el"),    Capability("sgr0"),
             Capability("bold"),  Capability("blink"), Capability("rev"),   Capability("smul"),
             Capability("smacs"), Capability("rmacs"), Capability("setaf"), Capability("setab"),
             Capability("sgr"),   Capability("op")};
  const int ncv = tigetnum("ncv");
  for (std::size_t bit = 0; ncv > 0 && bit < std::size(NcvBits); ++bit) {
    if ((ncv & (1 << bit)) != 0) strings.noColourVideo |= NcvBits[bit];
  }
  colours_ = has_colors();
  eraseInColour_ = !colours_ || tigetflag("bce") > 0;
  moveInAttributes_ = tigetflag("msgr") > 0;
  waitsToWrap_ = tigetflag("am") > 0 && tigetflag("xenl") > 0;
  sgr0EndsAlternate_ = strings.sgr0 != nullptr && strings.rmacs != nullptr &&
                       Sent(strings.sgr0).find(Sent(strings.rmacs)) != std::string::npos;
  // A glyph of several bytes can stand in front of rep's count where rep's string is the glyph
  // itself followed by a count that does not depend on it, and where the terminal repeats such a
  // glyph whole. Terminals differ in that (curses never uses rep in a UTF-8 locale for it): a
  // terminal multiplexer that passes on its outer terminal's type (tmux and screen, which mark
  // their panes with TMUX and STY) repeats only a character of one byte.
  repeatAnyGlyph_ = false;
  const bool multiplexed = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
  if (strings.rep != nullptr && !multiplexed) {
    const std::string a = Text(tiparm(strings.rep, 'A', 5));
    const std::string b = Text(tiparm(strings.rep, 'B', 5));
    repeatAnyGlyph_ = a.size() > 1 && a[0] == 'A' && b[0] == 'B' && a.substr(1) == b.substr(1) &&
                      a.find('A', 1) == std::string::npos;
  }
  sgr0_ = Sent(strings.sgr0);
  cr_ = Sent(strings.cr);
  cud1_ = Sent(strings.cud1);
  cub1_ = Sent(strings.cub1);
  el_ = Sent(strings.el);
  smacs_ = Sent(strings.smacs);
  rmacs_ = Sent(strings.rmacs);
  for (std::size_t i = 0; i < std::size(Attributes); ++i) on_[i] = Sent(OnString(Attributes[i]));
  cup_.Reset(strings.cup);
  hpa_.Reset(strings.hpa);
  cuf_.Reset(strings.cuf);
  cud_.Reset(strings.cud);
  cuu_.Reset(strings.cuu);
  vpa_.Reset(strings.vpa);
  cub_.Reset(strings.cub);
  rep_.Reset(strings.rep);
  ech_.Reset(strings.ech);
  setaf_.Reset(strings.setaf);
  setab_.Reset(strings.setab);
  restarts_ = {};
  pairColours_.clear();
  cursesKnown_ = false;
  judged_.assign(JudgedSlots, Judged{});
  enabled_ = strings.cup != nullptr && strings.sgr0 != nullptr &&
             (!colours_ || (strings.setaf != nullptr && strings.setab != nullptr));
}

std::pair<int, int> FrameWriter::Colours(int pair) {
  constexpr std::pair<int, int> Unknown{-2, -2};
  if (pair < 0) return {-1, -1};
  const auto at = static_cast<std::size_t>(pair);
  if (at >= pairColours_.size()) pairColours_.resize(at + 1, Unknown);
  std::pair<int, int>& colours = pairColours_[at];
  if (colours == Unknown) {
    int foreground = -1, background = -1;
    if (extended_pair_content(pair, &foreground, &background) == ERR) foreground = background = -1;
    colours = {foreground, background};
  }
  return colours;
}

// Whether the writer sends the cell itself, and how: judged once for each kind of cell (what a
// cell gives depends only on it and on the terminal).
bool FrameWriter::Taken(const cchar_t& cell, Out& out) {
  Judged& judged = judged_[SlotOf(cell)];
  if (!judged.known || !SameCell(judged.cell, cell)) {
    judged.cell = cell;
    judged.known = true;
    judged.out = Out{};
    judged.taken = Judge(cell, judged.out);
  }
  out = judged.out;
  return judged.taken;
}

bool FrameWriter::Judge(const cchar_t& cell, Out& out) {
  wchar_t text[CCHARW_MAX + 1] = {};
  attr_t attributes = 0;
  short shortPair = 0;
  int pair = 0;
  if (getcchar(&cell, text, &attributes, &shortPair, &pair) == ERR) return false;
  if (text[0] == L'\0' || text[1] != L'\0' || wcwidth(text[0]) != 1) return false;
  attributes &= ~A_COLOR;
  if ((attributes & ~(A_BOLD | A_BLINK | A_REVERSE | A_UNDERLINE | A_ALTCHARSET)) != 0) return false;
  out.look = {attributes & ~A_ALTCHARSET, false, colours_ ? pair : 0};
  for (attr_t attribute : Attributes) {
    if ((attributes & attribute) != 0 && OnString(attribute) == nullptr) return false;
  }
  if ((attributes & A_ALTCHARSET) != 0) {
    if (text[0] >= 128) return false;
    const chtype mapped = acs_map[text[0]];
    const auto byte = static_cast<char>(mapped & A_CHARTEXT);
    if (byte == '\0' || (utf8_ && (mapped & A_CHARTEXT) >= 0x80)) return false;
    out.look.alternate = (mapped & A_ALTCHARSET) != 0;
    if (out.look.alternate && (strings.smacs == nullptr || strings.rmacs == nullptr)) return false;
    out.bytes[0] = byte;
    out.size = 1;
  } else {
    std::mbstate_t state{};
    const std::size_t length = std::wcrtomb(out.bytes, text[0], &state);
    if (length == static_cast<std::size_t>(-1) || length == 0) return false;
    out.size = static_cast<std::uint8_t>(length);
  }
  if (colours_) {
    const auto [foreground, background] = Colours(pair);
    if (foreground < 0 || background < 0) return false;
    if ((out.look.attributes & strings.noColourVideo) != 0) return false;
  }
  // Bold and blinking show nothing on a blank, so erasing gives the same, as curses reckons too.
  out.blank = text[0] == L' ' && (attributes & ~(A_BOLD | A_BLINK)) == A_NORMAL;
  return true;
}

// Off with sgr0 and on one by one, or all at once with sgr where that is shorter (it sets the
// alternate set too).
const FrameWriter::Restart& FrameWriter::RestartFor(const Look& look) {
  std::size_t index = look.alternate ? 16 : 0;
  for (std::size_t i = 0; i < std::size(Attributes); ++i) {
    if ((look.attributes & Attributes[i]) != 0) index |= std::size_t{1} << i;
  }
  Restart& restart = restarts_[index];
  if (restart.known) return restart;
  const bool hasAlternate = usesAlternate_ && strings.smacs != nullptr && strings.rmacs != nullptr;
  std::string way = sgr0_;
  for (std::size_t i = 0; i < std::size(Attributes); ++i) {
    if ((look.attributes & Attributes[i]) != 0) way += on_[i];
  }
  const bool alternateAfter = sgr0EndsAlternate_ && !look.alternate;
  const std::size_t fix =
      hasAlternate && !alternateAfter ? (look.alternate ? smacs_ : rmacs_).size() : 0;
  bool set = false;
  if (strings.sgr != nullptr) {
    const auto on = [&](attr_t attribute) { return (look.attributes & attribute) != 0 ? 1 : 0; };
    std::string all = Sent(tiparm(strings.sgr, 0, on(A_UNDERLINE), on(A_REVERSE), on(A_BLINK), 0,
                                  on(A_BOLD), 0, 0, look.alternate ? 1 : 0));
    set = !all.empty() && all.size() < way.size() + fix;
    if (set) way = std::move(all);
  }
  // sgr's string holding static variables is formatted afresh for each look.
  restart.known = !SetsStaticVariable(strings.sgr == nullptr ? "" : strings.sgr);
  restart.way = std::move(way);
  restart.set = set;
  return restart;
}

// Blanks that are erased show only their background: the foreground stays as it is.
void FrameWriter::SetLook(const Look& look, bool erasing) {
  if (erasing && lookKnown_ && (look_.attributes & (A_REVERSE | A_UNDERLINE)) == 0 &&
      (!colours_ || (backgroundKnown_ && background_ == Colours(look.pair).second))) {
    return;
  }
  if (!lookKnown_) {
    // Curses' own update ends in its plain attributes and pair 0; where curses takes the terminal
    // to be in them, it is. (Kept here rather than asked of curses, which would send op: see Tell.)
    if (cursesKnown_ && cursesAttributes_ == A_NORMAL && cursesPair_ == 0) {
      lookKnown_ = true;
      look_ = {A_NORMAL, false, 0};
      alternateKnown_ = true;
      alternate_ = false;
      if (colours_) {
        std::tie(foreground_, background_) = Colours(0);
        foregroundKnown_ = backgroundKnown_ = foreground_ >= 0 && background_ >= 0;
      }
    }
  }
  const bool hasAlternate = usesAlternate_ && strings.smacs != nullptr && strings.rmacs != nullptr;
  if (!lookKnown_ || (look_.attributes & ~look.attributes) != 0) {
    const Restart& restart = RestartFor(look);
    const bool set = restart.set;
    Put(restart.way);
    look_.attributes = look.attributes;
    foregroundKnown_ = backgroundKnown_ = false;
    alternateKnown_ = set || sgr0EndsAlternate_ || !hasAlternate;
    alternate_ = set && look.alternate;
  }
  for (std::size_t i = 0; i < std::size(Attributes); ++i) {
    if ((look.attributes & Attributes[i]) != 0 && (look_.attributes & Attributes[i]) == 0) {
      Put(on_[i]);
    }
  }
  look_.attributes = look.attributes;
  look_.pair = look.pair;
  lookKnown_ = true;
  if (colours_) {
    const auto [foreground, background] = Colours(look.pair);
    if (!foregroundKnown_ || foreground != foreground_) Put(setaf_(foreground));
    if (!backgroundKnown_ || background != background_) Put(setab_(background));
    foreground_ = foreground;
    background_ = background;
    foregroundKnown_ = backgroundKnown_ = true;
  }
  if (hasAlternate && (!alternateKnown_ || alternate_ != look.alternate)) {
    Put(look.alternate ? smacs_ : rmacs_);
  }
  alternateKnown_ = true;
  alternate_ = look.alternate;
}

// The cheapest way there: the cursor addressed, moved along its row or down one, or the cells on
// the way sent again where they already look as the terminal is set. Past the last column (a
// terminal that waits to wrap) only a carriage return is sure to leave the cursor where expected,
// or, when a glyph comes next, nothing at all: the glyph wraps to the next row's first column.
void FrameWriter::MoveTo(int row, int column, const cchar_t* cells, const Out* outs, bool glyphNext) {
  if (row_ == row && column_ == column) return;
  if (glyphNext && waitsToWrap_ && !columnUnsure_ && column_ == COLS && row == row_ + 1 &&
      column == 0) {
    row_ = row;
    column_ = column;
    return;
  }
  if (!moveInAttributes_ && lookKnown_ && look_.attributes != A_NORMAL) {
    Put(sgr0_);
    look_.attributes = A_NORMAL;
    foregroundKnown_ = backgroundKnown_ = false;
    alternateKnown_ = sgr0EndsAlternate_ || !usesAlternate_;
  }
  std::string best = cup_(row, column);
  auto consider = [&](std::string way) {
    if (way.size() < best.size()) best = std::move(way);
  };
  const bool known = row_ >= 0 && column_ >= 0;
  if (!known) {
    Put(best);
    row_ = row;
    column_ = column;
    columnUnsure_ = false;
    return;
  }
  const bool pending = column_ >= COLS || columnUnsure_;
  // Along the row, from `from` (-1: past the last column, where only absolute ways are sure).
  // Empty with `ok` false when there is no way.
  auto along = [&](int from, bool& ok) -> std::string {
    ok = true;
    if (from == column) return "";
    std::string way;
    auto take = [&](const std::string& other) {
      if (!other.empty() && (way.empty() || other.size() < way.size())) way = other;
    };
    if (hpa_) take(hpa_(column));
    if (strings.cr != nullptr) {
      const std::string right = column == 0 ? std::string() : cuf_ ? cuf_(column) : "";
      if (column == 0 || !right.empty()) take(cr_ + right);
    }
    if (from >= 0 && column > from && cuf_) take(cuf_(column - from));
    if (from >= 0 && column < from) {
      if (column == from - 1 && strings.cub1 != nullptr) take(cub1_);
      if (cub_) take(cub_(from - column));
    }
    ok = !way.empty();
    return way;
  };
  const int from = pending ? -1 : column_;
  bool ok = false;
  if (row == row_) {
    const std::string way = along(from, ok);
    if (ok) consider(way);
  } else {
    std::string down;
    if (row > row_ && cud_) down = cud_(row - row_);
    if (row < row_ && cuu_) down = cuu_(row_ - row);
    if (vpa_) {
      const std::string& absolute = vpa_(row);
      if (down.empty() || absolute.size() < down.size()) down = absolute;
    }
    if (!down.empty()) {
      const std::string way = along(from, ok);
      if (ok) consider(down + way);
    }
    // A carriage return and a line feed: the next row's first column whatever the terminal does
    // with a line feed.
    if (row == row_ + 1 && strings.cr != nullptr && strings.cud1 != nullptr) {
      const std::string way = along(0, ok);
      if (ok) consider(cr_ + cud1_ + way);
    }
  }
  if (!pending && row_ == row && column > column_ && lookKnown_ && alternateKnown_) {
    std::size_t length = 0;
    bool fits = true;
    for (int x = column_; x < column && fits; ++x) {
      const auto at = static_cast<std::size_t>(x);
      fits = outs[at].size != 0 && outs[at].look.attributes == look_.attributes &&
             outs[at].look.alternate == alternate_ && SameCell(cells[at], shownRow[at]) &&
             (!colours_ || Colours(outs[at].look.pair) == std::pair(foreground_, background_));
      length += outs[at].size;
    }
    if (fits && length < best.size()) {
      std::string again;
      for (int x = column_; x < column; ++x) again += outs[static_cast<std::size_t>(x)].Bytes();
      best = std::move(again);
    }
  }
  Put(best);
  row_ = row;
  column_ = column;
  columnUnsure_ = false;
}

bool FrameWriter::WriteRow(int row, int width) {
  const auto size = static_cast<std::size_t>(width);
  nextRow.resize(size + 1);
  shownRow.resize(size + 1);
  if (mvwin_wchnstr(stdscr, row, 0, nextRow.data(), width) == ERR) return false;
  if (mvwin_wchnstr(curscr, row, 0, shownRow.data(), width) == ERR) return false;
  outs_.resize(size);
  Out* const outs = outs_.data();
  Out old;
  for (std::size_t x = 0; x < size; ++x) {
    const bool same = SameCell(nextRow[x], shownRow[x]);
    if (!Taken(nextRow[x], outs[x]) || (!same && !Taken(shownRow[x], old))) {
      outs[x].size = 0;
      if (!same) return false;  // curses sends this row itself
    }
  }
  bool whole = true;
  const bool bottom = row == LINES - 1;
  int x = 0;
  while (x < width) {
    const auto at = static_cast<std::size_t>(x);
    if (SameCell(nextRow[at], shownRow[at])) {
      ++x;
      continue;
    }
    int end = x + 1;
    while (end < width && SameCell(nextRow[static_cast<std::size_t>(end)], nextRow[at])) ++end;
    const bool toTheEnd = end == width;
    while (end > x + 1 && SameCell(nextRow[static_cast<std::size_t>(end - 1)], shownRow[static_cast<std::size_t>(end - 1)])) {
      --end;
    }
    const Out& out = outs[at];
    if (out.blank && eraseInColour_ && toTheEnd && strings.el != nullptr) {
      MoveTo(row, x, nextRow.data(), outs, false);
      SetLook(out.look, true);
      Put(el_);
      for (int c = x; c < width; ++c) shownRow[static_cast<std::size_t>(c)] = nextRow[static_cast<std::size_t>(c)];
      break;
    }
    if (bottom && end == width) {
      --end;  // the bottom-right corner: a glyph there could scroll the screen
      whole = false;
      if (end == x) break;
    }
    const int count = end - x;
    // The run goes out as its glyphs, as the glyph repeated, or erased; only the lengths are
    // weighed, and the way taken is written once the cursor and the look are set.
    const std::size_t plain = static_cast<std::size_t>(count) * out.size;
    std::size_t length = plain;
    // rep's string; for a glyph of several bytes, 'A' stands in its place.
    const std::string* repeated = nullptr;
    if (rep_ && count >= 2 && (out.size == 1 || repeatAnyGlyph_)) {
      repeated = &rep_(out.size == 1 ? static_cast<unsigned char>(out.bytes[0]) : 'A', count);
      const std::size_t repeatedLength =
          out.size == 1 ? repeated->size() : out.size + repeated->size() - 1;
      if (!repeated->empty() && repeatedLength < length) {
        length = repeatedLength;
      } else {
        repeated = nullptr;
      }
    }
    const std::string* erase = nullptr;
    if (out.blank && eraseInColour_ && ech_ && count > 1) {
      const std::string& erasing = ech_(count);
      // ech leaves the cursor where it was; what comes next on the row has to move past.
      bool more = false;
      for (int c = end; c < width && !more; ++c) {
        more = !SameCell(nextRow[static_cast<std::size_t>(c)], shownRow[static_cast<std::size_t>(c)]);
      }
      const std::size_t past = !more ? 0 : cuf_ ? cuf_(count).size() : plain;
      if (erasing.size() + past < length) erase = &erasing;
    }
    const bool erased = erase != nullptr;
    MoveTo(row, x, nextRow.data(), outs, !erased);
    SetLook(out.look, erased);
    if (erased) {
      Put(*erase);
    } else if (repeated != nullptr && out.size == 1) {
      Put(*repeated);
    } else if (repeated != nullptr) {
      Put(out.Bytes());
      Put(std::string_view(*repeated).substr(1));
    } else {
      for (int c = 0; c < count; ++c) Put(out.Bytes());
    }
    for (int c = x; c < end; ++c) shownRow[static_cast<std::size_t>(c)] = nextRow[static_cast<std::size_t>(c)];
    if (!erased) column_ = end;
    // Past the last column a terminal that waits to wrap keeps the cursor on the row; where any
    // other one leaves it is unsure.
    if (column_ >= width && !(waitsToWrap_ && width == COLS)) row_ = column_ = -1;
    // A byte above 127 outside UTF-8 is one column only where the terminal uses the locale's
    // encoding too; where it does not, only the row is sure, so that a mistake stays in its row.
    if (!utf8_ && !erased && static_cast<unsigned char>(out.bytes[0]) >= 0x80) columnUnsure_ = true;
    x = end;
  }
  mvwadd_wchnstr(curscr, row, 0, shownRow.data(), width);
  return whole;
}

bool FrameWriter::Write() {
  if (!enabled_ || isendwin() || is_cleared(curscr) || is_cleared(newscr)) return false;
  buffer_.clear();
  row_ = restingRow_;
  column_ = restingColumn_;
  restingRow_ = restingColumn_ = -1;
  lookKnown_ = foregroundKnown_ = backgroundKnown_ = alternateKnown_ = columnUnsure_ = false;
  alternate_ = false;
  // Reading the rows moves stdscr's cursor: where the frame wants it is taken first, and put back.
  int y = 0, x = 0;
  getyx(stdscr, y, x);
  bool whole = true;
  for (int row = 0; row < LINES; ++row) {
    if (is_linetouched(stdscr, row) != TRUE) continue;
    if (!WriteRow(row, COLS)) whole = false;
  }
  wmove(stdscr, y, x);
  if (buffer_.empty()) return false;  // curses moves the cursor, if it moved
  // Curses leaves the alternate set before it moves the cursor; leaving it here costs less.
  if (alternateKnown_ && alternate_) {
    Put(rmacs_);
    alternate_ = false;
  }
  std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
  Tell();
  if (column_ >= COLS || columnUnsure_) row_ = column_ = -1;  // curses reckons a wrap there; address it instead
  mvcur(row_, column_, y, x);
  std::fflush(stdout);
  restingRow_ = y;
  restingColumn_ = x;
  return whole;
}

// Curses is told what is on, with its output thrown away: it sends only what differs from that
// from now on. One string escapes the function it is given: on its way to pair 0 (the program
// keeps no default colours) curses resets the colours with op through its own buffered output,
// which reaches the terminal after the frame. The terminal would then show its own default colours
// where curses reckons pair 0's, so these follow op through the same output, as when curses sends
// them itself. (Nothing is sent where curses already takes the terminal to be in the look.)
void FrameWriter::Tell() {
  if (!lookKnown_) return;
  int pair = look_.pair;
  const bool same = cursesKnown_ && cursesAttributes_ == look_.attributes && cursesPair_ == pair;
  vid_puts(look_.attributes, static_cast<short>(pair), &pair, Discard);
  if (pair == 0 && !same) FollowColourReset();
  cursesKnown_ = true;
  cursesAttributes_ = look_.attributes;
  cursesPair_ = look_.pair;
}

void FrameWriter::FollowColourReset() {
  if (!colours_ || strings.op == nullptr || strings.setaf == nullptr || strings.setab == nullptr) {
    return;
  }
  const auto [foreground, background] = Colours(0);
  if (foreground < 0 || background < 0) return;
  putp((Sent(tiparm(strings.setaf, foreground)) + Sent(tiparm(strings.setab, background))).c_str());
}

void FrameWriter::Updated() {
  getyx(stdscr, restingRow_, restingColumn_);
  cursesKnown_ = true;
  cursesAttributes_ = A_NORMAL;
  cursesPair_ = 0;
}

}  // namespace zib::platform::terminal
