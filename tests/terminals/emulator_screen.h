// A terminal emulator's screen as the emulator itself reports it, read back into cells: the glyph
// each cell shows and, where the emulator tells them, the colours it paints the cell in.
//
// Each emulator has its own way of telling:
//   xterm           its dump-html action: every cell's character and its colours as RGB;
//   rxvt-unicode    a Perl extension of ours (urxvt/zibdump) that writes the screen's text and
//                   rendition (palette indexes, bold, blink, reverse) after every refresh;
//   st              its print-screen key, which appends the screen's text to its -o file;
//   kitty           its remote control's get-text, the screen's text in the same form as st's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terminals {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct EmulatorCell {
  char32_t glyph = U' ';
  std::optional<Rgb> fg, bg;  // as painted, after bold, blink and reverse; empty when unknown
};

class EmulatorScreen {
 public:
  EmulatorScreen() = default;
  explicit EmulatorScreen(std::vector<std::vector<EmulatorCell>> rows) : rows_(std::move(rows)) {}

  int Rows() const { return static_cast<int>(rows_.size()); }
  int Columns() const { return rows_.empty() ? 0 : static_cast<int>(rows_.front().size()); }
  const EmulatorCell& At(int col, int row) const;  // 1-based; a blank outside the screen
  std::string Row(int row) const;                  // UTF-8, blanks as spaces, trailing ones removed
  std::string Text() const;                        // every row, joined by '\n'
  bool Contains(std::string_view text) const;

 private:
  std::vector<std::vector<EmulatorCell>> rows_;
};

// xterm's dump-html file. Characters 1 to 31 are the DEC line-drawing set as xterm stores it in
// an 8-bit locale, and come back as the Unicode lines they stand for.
std::optional<EmulatorScreen> ParseXtermHtml(std::string_view html, int columns);

// The file urxvt/zibdump writes: one line a row, "text TAB fg,bg,flags fg,bg,flags ...", with
// urxvt's palette indexes (0 default foreground, 1 default background, 2 + n colour n).
std::optional<EmulatorScreen> ParseUrxvtDump(std::string_view dump, int columns);

// The text of st's print-screen (or kitty's get-text): one line a row, trailing blanks dropped.
// Returns nothing when the text is not exactly that (the program's own output can land in the
// same file).
std::optional<EmulatorScreen> ParseStPrint(std::string_view text, int rows, int columns);

// The PC colour (0 to 15) whose VGA value is nearest.
int NearestPcColour(const Rgb& colour);
Rgb VgaRgb(int pcColour);

// The contrast ratio of two colours, 1 to 21.
double Contrast(const Rgb& a, const Rgb& b);

}  // namespace terminals
