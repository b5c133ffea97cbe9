/*
 * Turns the screen reports of three emulators into rows of cells, each row padded to the wanted
 * column count, and offers colour helpers for comparing them. ParseXtermHtml reads coloured spans
 * from HTML. ParseUrxvtDump pairs a text line with per-cell palette indexes and flags.
 * ParseStPrint accepts only plain printed lines. Every parser returns nothing when its input is
 * not in the expected form. NearestPcColour and VgaRgb map between RGB and the 16 PC colours
 * through the Vga table. Contrast ranks two colours by relative luminance.
 */
#include "emulator_screen.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "cp437.h"
#include "screen_capture.h"

using namespace zib;

namespace terminals {
namespace {

// At returns a reference, so cells outside the screen need one long-lived blank to point to.
const EmulatorCell BlankCell{};

// Indexed by PC colour 0 to 15, for NearestPcColour and VgaRgb.
constexpr std::array<Rgb, 16> Vga = {{{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00},
                                      {0x00, 0xAA, 0xAA}, {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA},
                                      {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA}, {0x55, 0x55, 0x55},
                                      {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
                                      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55},
                                      {0xFF, 0xFF, 0xFF}}};

// urxvt's built-in colours 0 to 15, and its default foreground and background.
constexpr std::array<Rgb, 16> UrxvtAnsi = {{{0x00, 0x00, 0x00}, {0xCD, 0x00, 0x00}, {0x00, 0xCD, 0x00},
                                            {0xCD, 0xCD, 0x00}, {0x00, 0x00, 0xCD}, {0xCD, 0x00, 0xCD},
                                            {0x00, 0xCD, 0xCD}, {0xFA, 0xEB, 0xD7}, {0x40, 0x40, 0x40},
                                            {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
                                            {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF},
                                            {0xFF, 0xFF, 0xFF}}};
constexpr Rgb UrxvtForeground{0x00, 0x00, 0x00};
constexpr Rgb UrxvtBackground{0xFF, 0xFF, 0xFF};

// Colours 16 to 255 of the 256-colour palette: a 6x6x6 cube, then 24 greys.
std::optional<Rgb> PaletteRgb(int index) {
  // Example: 196 gives cube 180, so levels 5, 0, 0 and {255, 0, 0}. 232 gives grey 8 and 255 gives
  // grey 238.
  if (index < 0 || index > 255) return std::nullopt;
  if (index < 16) return UrxvtAnsi[static_cast<std::size_t>(index)];
  if (index >= 232) {
    int level = 8 + 10 * (index - 232);
    return Rgb{level, level, level};
  }
  auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
  int cube = index - 16;
  return Rgb{level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

// The DEC special graphics characters 0x5F to 0x7E, which an 8-bit xterm keeps as 0 to 31.
constexpr std::array<char32_t, 32> DecGraphics = {
    U' ',      U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7'};

// Only lengthens a short row with blank cells; a longer row is kept whole.
std::vector<EmulatorCell> PadRow(std::vector<EmulatorCell> row, int columns) {
  if (static_cast<int>(row.size()) < columns) row.resize(static_cast<std::size_t>(columns));
  return row;
}

// "rgb(89.80%, 89.80%, 89.80%)" after the given key.
std::optional<Rgb> CssColour(std::string_view style, std::string_view key) {
  // The key is searched first, then the first "rgb(" after it, so the colour read belongs to that
  // key.
  std::size_t at = style.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  at = style.find("rgb(", at);
  if (at == std::string_view::npos) return std::nullopt;
  double r = 0, g = 0, b = 0;
  std::string rest(style.substr(at));
  if (std::sscanf(rest.c_str(), "rgb(%lf%%, %lf%%, %lf%%)", &r, &g, &b) != 3) return std::nullopt;
  // Percentages become 0 to 255 and are rounded: 89.80% gives 228.99, then 229.
  auto channel = [](double percent) { return static_cast<int>(std::lround(percent * 255.0 / 100.0)); };
  return Rgb{channel(r), channel(g), channel(b)};
}

std::u32string DecodeEntities(std::string_view text) {
  std::u32string out;
  std::u32string plain = e2e::DecodeUtf8(text);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != U'&') {
      out += plain[i];
      continue;
    }
    // An '&' with no ';' anywhere after it stays as a literal '&'.
    std::size_t end = plain.find(U';', i);
    if (end == std::u32string::npos) {
      out += plain[i];
      continue;
    }
    std::string name;
    for (std::size_t j = i + 1; j < end; ++j) name += static_cast<char>(plain[j]);
    // An unknown entity name becomes '?'; hex and decimal character references become their code
    // point.
    char32_t c = U'?';
    if (name == "lt") c = U'<';
    else if (name == "gt") c = U'>';
    else if (name == "amp") c = U'&';
    else if (name == "quot") c = U'"';
    else if (name == "apos") c = U'\'';
    else if (name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X'))
      c = static_cast<char32_t>(std::strtoul(name.c_str() + 2, nullptr, 16));
    else if (name.size() > 1 && name[0] == '#')
      c = static_cast<char32_t>(std::strtoul(name.c_str() + 1, nullptr, 10));
    out += c;
    // Jumps to the ';', which the loop's increment then steps past.
    i = end;
  }
  return out;
}

double Luminance(const Rgb& c) {
  // Converts each channel from its gamma-encoded value to linear light before weighting.
  auto channel = [](int v) {
    double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

}  // namespace

const EmulatorCell& EmulatorScreen::At(int col, int row) const {
  // The column bound is the row's own length, so a row longer than the first still answers.
  if (row < 1 || row > Rows() || col < 1 || col > static_cast<int>(rows_[static_cast<std::size_t>(row - 1)].size()))
    return BlankCell;
  return rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
}

std::string EmulatorScreen::Row(int row) const {
  std::string text;
  for (int col = 1; col <= Columns(); ++col) {
    const char32_t glyph = At(col, row).glyph;
    // Columns() takes the first row's width, so a longer row is cut at that width here.
    text += glyph == U'\u00A0' ? std::string(" ") : Utf8For(glyph);  // xterm dumps blanks as no-break spaces
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string EmulatorScreen::Text() const {
  std::string text;
  // Joined with no trailing newline after the last row.
  for (int row = 1; row <= Rows(); ++row) text += Row(row) + (row < Rows() ? "\n" : "");
  return text;
}

bool EmulatorScreen::Contains(std::string_view text) const {
  for (int row = 1; row <= Rows(); ++row) {
    // The search runs row by row, so text split across two rows is never found.
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::optional<EmulatorScreen> ParseXtermHtml(std::string_view html, int columns) {
  std::size_t begin = html.find("<pre>");
  std::size_t end = html.find("</pre>");
  // Only the first pre block counts; a closing tag before the opening one is refused.
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return std::nullopt;
  // The 5 skips the "<pre>" itself.
  std::string_view body = html.substr(begin + 5, end - begin - 5);
  std::vector<std::vector<EmulatorCell>> rows;
  std::vector<EmulatorCell> row;
  std::size_t at = 0;
  while (at < body.size()) {
    if (body[at] == '\n') {
      rows.push_back(PadRow(std::move(row), columns));
      row.clear();
      ++at;
      continue;
    }
    // Characters outside span elements, other than newlines, are skipped.
    if (body.substr(at, 5) != "<span") {
      ++at;
      continue;
    }
    std::size_t tagEnd = body.find('>', at);
    std::size_t close = body.find("</span>", tagEnd);
    // A span left unclosed makes the whole dump unusable.
    if (tagEnd == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    std::string_view tag = body.substr(at, tagEnd - at);
    std::optional<Rgb> fg = CssColour(tag, "color:");
    std::optional<Rgb> bg = CssColour(tag, "background:");
    for (char32_t c : DecodeEntities(body.substr(tagEnd + 1, close - tagEnd - 1))) {
      // Codes below 0x20 index the 32-entry DecGraphics table directly.
      if (c < 0x20) c = DecGraphics[c];
      row.push_back({c, fg, bg});
    }
    // The 7 skips "</span>".
    at = close + 7;
  }
  // A last row with no newline after it is kept if it holds any cell.
  if (!row.empty()) rows.push_back(PadRow(std::move(row), columns));
  if (rows.empty()) return std::nullopt;
  return EmulatorScreen(std::move(rows));
}

std::optional<EmulatorScreen> ParseUrxvtDump(std::string_view dump, int columns) {
  std::vector<std::vector<EmulatorCell>> rows;
  std::istringstream lines{std::string(dump)};
  for (std::string line; std::getline(lines, line);) {
    std::size_t tab = line.find('\t');
    // A line without a tab is not in the expected form, so the whole dump is refused.
    if (tab == std::string::npos) return std::nullopt;
    std::u32string text;
    for (char32_t c : e2e::DecodeUtf8(std::string_view(line).substr(0, tab))) {
      if (c != 0xFFFF) text += c;  // the second half of a wide character
    }
    std::istringstream rendition(line.substr(tab + 1));
    std::vector<EmulatorCell> row;
    for (std::string cell; rendition >> cell;) {
      int fg = 0, bg = 1;
      char flags[8] = {};
      // The %7s width keeps the flags within the 8-byte buffer, leaving room for its terminator.
      if (std::sscanf(cell.c_str(), "%d,%d,%7s", &fg, &bg, flags) < 3) return std::nullopt;
      std::string f(flags);
      // urxvt shows bold as the bright foreground and blink as the bright background.
      if (f.find('b') != std::string::npos && fg >= 2 && fg < 10) fg += 8;
      if (f.find('k') != std::string::npos && bg >= 2 && bg < 10) bg += 8;
      std::optional<Rgb> fore = fg == 0 ? std::optional<Rgb>(UrxvtForeground)
                                        : (fg == 1 ? std::optional<Rgb>(UrxvtBackground) : PaletteRgb(fg - 2));
      // Index 1 means the default background and 0 the default foreground, for either slot.
      std::optional<Rgb> back = bg == 1 ? std::optional<Rgb>(UrxvtBackground)
                                        : (bg == 0 ? std::optional<Rgb>(UrxvtForeground) : PaletteRgb(bg - 2));
      // Reverse applies after bold and blink, so it swaps the already brightened colours.
      if (f.find('r') != std::string::npos) std::swap(fore, back);
      std::size_t index = row.size();
      // The number of rendition entries sets the row length; cells past the text's end are spaces.
      row.push_back({index < text.size() ? text[index] : U' ', fore, back});
    }
    rows.push_back(PadRow(std::move(row), columns));
  }
  if (rows.empty()) return std::nullopt;
  return EmulatorScreen(std::move(rows));
}

std::optional<EmulatorScreen> ParseStPrint(std::string_view text, int rows, int columns) {
  std::vector<std::vector<EmulatorCell>> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // Each row, the last included, must end in '\n'.
    if (end == std::string_view::npos) return std::nullopt;  // not finished yet
    std::vector<EmulatorCell> row;
    for (char32_t c : e2e::DecodeUtf8(text.substr(at, end - at))) {
      if (c < 0x20 || c == 0x7F) return std::nullopt;  // escape sequences: not a printed screen
      row.push_back({c, std::nullopt, std::nullopt});
    }
    // A row wider than the screen cannot be a printed screen.
    if (static_cast<int>(row.size()) > columns) return std::nullopt;
    out.push_back(PadRow(std::move(row), columns));
    at = end + 1;
  }
  // The row count must match exactly, so empty text succeeds only when rows is 0.
  if (static_cast<int>(out.size()) != rows) return std::nullopt;
  return EmulatorScreen(std::move(out));
}

int NearestPcColour(const Rgb& colour) {
  int best = 0;
  long bestDistance = -1;
  for (int pc = 0; pc < 16; ++pc) {
    const Rgb& v = Vga[static_cast<std::size_t>(pc)];
    // Squared distance in RGB. The largest is 3 times 255 squared, well inside long.
    long d = (v.r - colour.r) * (v.r - colour.r) + (v.g - colour.g) * (v.g - colour.g) +
             (v.b - colour.b) * (v.b - colour.b);
    // A strict less-than keeps the lower PC colour on a tie.
    if (bestDistance < 0 || d < bestDistance) {
      best = pc;
      bestDistance = d;
    }
  }
  return best;
}

// The mask keeps the index within the table: 16 maps to 0.
Rgb VgaRgb(int pcColour) { return Vga[static_cast<std::size_t>(pcColour & 15)]; }

double Contrast(const Rgb& a, const Rgb& b) {
  double la = Luminance(a), lb = Luminance(b);
  // The lighter colour goes on top, so the ratio is at least 1: white on black gives 1.05 / 0.05 =
  // 21.
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

}  // namespace terminals
