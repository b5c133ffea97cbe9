/*
 * Turns the text of a captured tmux pane, with its SGR escape sequences and the SO/SI brackets
 * around line-drawing characters, into a grid of cells that tests read by text and by PC colour.
 * ParseCapture decodes the bytes as UTF-8 and carries a Pen through them: each SGR sequence
 * changes the Pen, and each printed character takes its attributes. The grid is then padded to at
 * least 80 columns by 25 rows. Colours given in ANSI, 256-colour or RGB form all come back as PC
 * colour numbers, or -1 when none matches, and CapturedScreen's readers take 1-based columns and
 * rows.
 */
#include "screen_capture.h"

#include <array>

#include "cell_model.h"
#include "cp437.h"

using namespace zib;

namespace e2e {
namespace {

// Coordinates up to 80 by 25 always land on a cell, even when the capture holds fewer rows or
// shorter lines.
constexpr int MinimumColumns = 80;
constexpr int MinimumRows = 25;

// The xterm palette entries chosen for PC colours 0 to 15.
constexpr std::array<int, 16> XtermForPc = {16, 19, 34, 37, 124, 127, 130, 248,
                                            240, 63, 83, 87, 203, 207, 227, 231};

// ANSI numbers red 1 and blue 4, the PC the other way round: swap bits 0 and 2.
int PcColourForAnsi(int index) {
  // Bits 1 and 3 stay, and bits 0 and 2 swap: ANSI 1 (0b001) becomes 4, ANSI 3 becomes 6, and ANSI
  // 9 becomes 12.
  return ((index & 1) << 2) | (index & 2) | ((index & 4) >> 2) | (index & 8);
}

struct Pen {
  int fg = 7;
  int bg = 0;
  bool defaultBg = true;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  bool underline = false;

  ScreenCell CellFor(char32_t glyph) const {
    ScreenCell cell;
    cell.glyph = glyph;
    cell.code = CodeForGlyph(glyph);
    // Bold lifts foreground 0 to 7 to 8 to 15 when a cell is made, so "1;31" gives 4 + 8 = 12; -1
    // stays -1.
    cell.fg = bold && fg >= 0 && fg < 8 ? fg + 8 : fg;
    cell.bg = bg;
    cell.defaultBg = defaultBg;
    cell.blink = blink;
    cell.reverse = reverse;
    cell.underline = underline;
    return cell;
  }
};

std::vector<int> SgrParameters(std::u32string_view body) {
  // Starts with one 0, so an empty "ESC[m" reads as {0}, a reset. Each ';' or ':' starts a new
  // number, so "1;;4" is {1, 0, 4}; any other character is skipped.
  std::vector<int> params{0};
  for (char32_t c : body) {
    if (c == ';' || c == ':') {
      params.push_back(0);
    } else if (c >= '0' && c <= '9') {
      params.back() = params.back() * 10 + static_cast<int>(c - '0');
    }
  }
  return params;
}

// An extended colour (38 or 48) starting at params[i]; returns how many parameters it used.
std::size_t ApplyExtendedColour(Pen& pen, const std::vector<int>& params, std::size_t i) {
  // "38;5;n" uses three numbers, and "38;2;r;g;b" uses five. Any other form uses only the 38 or
  // 48, so the loop goes on with the next number.
  if (i + 2 < params.size() && params[i + 1] == 5) {
    int index = params[i + 2];
    int colour = index < 16 ? PcColourForAnsi(index) : PcColourForXterm(index);
    (params[i] == 38 ? pen.fg : pen.bg) = colour;
    if (params[i] == 48) pen.defaultBg = false;
    return 3;
  }
  if (i + 4 < params.size() && params[i + 1] == 2) {
    (params[i] == 38 ? pen.fg : pen.bg) = PcColourForRgb(params[i + 2], params[i + 3], params[i + 4]);
    if (params[i] == 48) pen.defaultBg = false;
    return 5;
  }
  return 1;
}

void ApplySgr(Pen& pen, std::u32string_view body) {
  std::vector<int> params = SgrParameters(body);
  for (std::size_t i = 0; i < params.size();) {
    int p = params[i];
    if (p == 38 || p == 48) {
      i += ApplyExtendedColour(pen, params, i);
      continue;
    }
    // Numbers apply in order, and 0 resets to a fresh Pen, so in "0;1;31" the 1 and the 31 still
    // apply after the reset.
    if (p == 0) pen = Pen{};
    else if (p == 1) pen.bold = true;
    else if (p == 22) pen.bold = false;
    else if (p == 5) pen.blink = true;
    else if (p == 25) pen.blink = false;
    else if (p == 4) pen.underline = true;
    else if (p == 24) pen.underline = false;
    else if (p == 7) pen.reverse = true;
    else if (p == 27) pen.reverse = false;
    else if (p >= 30 && p <= 37) pen.fg = PcColourForAnsi(p - 30);
    else if (p >= 90 && p <= 97) pen.fg = PcColourForAnsi(p - 90 + 8);
    else if (p >= 40 && p <= 47) pen.bg = PcColourForAnsi(p - 40);
    else if (p >= 100 && p <= 107) pen.bg = PcColourForAnsi(p - 100 + 8);
    else if (p == 39) pen.fg = 7;
    else if (p == 49) pen.bg = 0;
    // Any explicit background clears defaultBg, and 49 sets it again, as a fresh Pen has it.
    if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107) || p == 49) pen.defaultBg = p == 49;
    ++i;
  }
}

// What a terminal shows for a character of the VT100 alternate character set (line drawing),
// which tmux's capture brackets with SO and SI; other characters stand for themselves.
char32_t AlternateGlyph(char32_t c) {
  static const std::u32string_view From = U"`afgjklmnqtuvwxyz{|}~+,-.0";
  static const std::u32string_view To = U"◆▒°±┘┐┌└┼─├┤┴┬│≤≥π≠£·→←↑↓█";
  // Maps by position in the two strings; a character not in From is returned unchanged.
  std::size_t at = From.find(c);
  return at == std::u32string_view::npos ? c : To[at];
}

void FinishRow(std::vector<std::vector<ScreenCell>>& rows, std::vector<ScreenCell>& row, const Pen& pen) {
  while (row.size() < MinimumColumns) row.push_back(pen.CellFor(U' '));
  rows.push_back(std::move(row));
  row.clear();
}

}  // namespace

int PcColourForRgb(int red, int green, int blue) {
  for (int pc = 0; pc < 16; ++pc) {
    // Each channel is 0 or 0xAA, raised by 0x55 when bit 3 is set; colour 12 is FF/55/55. Only an
    // exact match counts, and any other RGB gives -1.
    const int low = (pc & 8) != 0 ? 0x55 : 0;
    const int high = low + 0xAA;
    int r = (pc & 4) != 0 ? high : low;
    int g = (pc & 2) != 0 ? high : low;
    int b = (pc & 1) != 0 ? high : low;
    if (pc == 6) g = 0x55;  // brown
    if (red == r && green == g && blue == b) return pc;
  }
  return -1;
}

int PcColourForXterm(int index) {
  // The reverse of XtermForPc: an index the table does not hold gives -1.
  for (std::size_t pc = 0; pc < XtermForPc.size(); ++pc) {
    if (XtermForPc[pc] == index) return static_cast<int>(pc);
  }
  return -1;
}

CapturedScreen ParseCapture(std::string_view capture) {
  std::u32string text = DecodeUtf8(capture);
  std::vector<std::vector<ScreenCell>> rows;
  std::vector<ScreenCell> row;
  Pen pen;
  bool alternate = false;  // between SO and SI
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\x0e' || c == U'\x0f') {
      alternate = c == U'\x0e';
    } else if (c == U'\x1b' && i + 1 < text.size() && text[i + 1] == U'[') {
      std::size_t end = i + 2;
      while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
      if (end < text.size() && text[end] == U'm') {
        ApplySgr(pen, std::u32string_view(text).substr(i + 2, end - i - 2));
      }
      i = end;
    } else if (c == U'\n') {
      FinishRow(rows, row, pen);
    } else if (c >= 0x20) {
      row.push_back(pen.CellFor(alternate ? AlternateGlyph(c) : c));
    }
  }
  // A last line with no newline after it is still kept.
  if (!row.empty()) FinishRow(rows, row, pen);
  // Every row is widened to the widest one, at least 80. Rows added to reach 25 start empty and
  // end up as blank default-pen cells.
  std::size_t width = MinimumColumns;
  for (const auto& r : rows) width = std::max(width, r.size());
  while (rows.size() < MinimumRows) rows.emplace_back();
  for (auto& r : rows) {
    while (r.size() < width) r.push_back(Pen{}.CellFor(U' '));
  }
  return CapturedScreen(std::move(rows));
}

const ScreenCell& CapturedScreen::At(int col, int row) const {
  // One blank cell shared by every position off the grid, so At never indexes out of range.
  static const ScreenCell outside{U' ', -1, -1, -1, false};
  if (row < 1 || row > Rows() || col < 1 || col > Columns()) return outside;
  return rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
}

std::string CapturedScreen::Row(int row) const { return Text(1, row, Columns(), row); }

std::string CapturedScreen::Text(int col1, int row1, int col2, int row2) const {
  std::string text;
  for (int row = row1; row <= row2; ++row) {
    if (row > row1) text += '\n';
    // A row off the grid adds nothing but still gets its separator, so the result always has row2
    // - row1 + 1 lines.
    if (row < 1 || row > Rows()) continue;
    for (int col = col1; col <= col2; ++col) text += Utf8For(At(col, row).glyph);
  }
  return text;
}

std::string CapturedScreen::Text() const {
  std::string text;
  for (int row = 1; row <= Rows(); ++row) {
    std::string line = Row(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + '\n';
  }
  return text;
}

bool CapturedScreen::Contains(std::string_view text) const {
  // Searches row by row, so text that runs across two rows is not found.
  for (int row = 1; row <= Rows(); ++row) {
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string CapturedScreen::Colours(int col1, int row1, int col2, int row2,
                                    const std::map<char, std::uint8_t>& legend) const {
  std::string text;
  for (int row = row1; row <= row2; ++row) {
    if (row > row1) text += '\n';
    for (int col = col1; col <= col2; ++col) {
      const ScreenCell& cell = At(col, row);
      char letter = '.';
      // A later legend entry (by char order, since the legend is a std::map) wins when two match.
      // A cell with a negative fg or bg stays '.'.
      for (const auto& [name, attribute] : legend) {
        if (cell.fg >= 0 && cell.bg >= 0 &&
            platform::Attr(cell.fg, cell.bg, cell.blink) == attribute)
          letter = name;
      }
      text += letter;
    }
  }
  return text;
}

// Malformed bytes become U+FFFD, so that they show up in a comparison instead of vanishing.
std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4.
    // A stray continuation byte gives 0, so it becomes U+FFFD and the loop moves on one byte.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits (0x1F, 0x0F or 0x07). For C3 A9: (0x03 << 6) | 0x29 =
    // 0xE9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

}  // namespace e2e
