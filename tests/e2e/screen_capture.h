// A terminal screen as tmux's `capture-pane -p -e -N` prints it, read back into console cells:
// the code page 437 code of each glyph, and the PC colours its escape sequences stand for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct ScreenCell {
  char32_t glyph = U' ';
  int code = 32;      // code page 437 code of the glyph, -1 when it has none (a blank gives 32)
  int fg = 7;         // PC colour 0 to 15, -1 for a colour outside the PC palette
  int bg = 0;         // PC colour 0 to 7 (or -1)
  bool defaultBg = true;  // the terminal's own background, which bg gives as black
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

// Rows and columns count from 1, as on the console. The screen is at least 80x25; a larger
// terminal gives more.
class CapturedScreen {
 public:
  CapturedScreen() = default;
  explicit CapturedScreen(std::vector<std::vector<ScreenCell>> rows) : rows_(std::move(rows)) {}

  int Rows() const { return static_cast<int>(rows_.size()); }
  int Columns() const { return rows_.empty() ? 0 : static_cast<int>(rows_.front().size()); }
  const ScreenCell& At(int col, int row) const;

  // One row as UTF-8, trailing blanks included; out-of-range rows are empty.
  std::string Row(int row) const;
  std::string Text(int col1, int row1, int col2, int row2) const;  // rows joined by '\n'
  std::string Text() const;  // the whole screen, trailing blanks of each row removed
  bool Contains(std::string_view text) const;

  // One legend letter per cell, '.' for colours the legend lacks; the legend's values are
  // attributes as zib::platform::Attr(fg, bg, blink) makes them. Rows joined by '\n'.
  std::string Colours(int col1, int row1, int col2, int row2,
                      const std::map<char, std::uint8_t>& legend) const;

 private:
  std::vector<std::vector<ScreenCell>> rows_;
};

// Parses the capture as one stream: colours carry over line ends, as tmux prints them.
// Understands SGR 0, 1, 4, 5, 7, 22, 24, 25, 27, 30-37, 39, 40-47, 49, 90-97, 100-107, 38;5;N / 48;5;N (the
// xterm palette entries the terminal backend uses map back to their PC colours) and 38;2;R;G;B /
// 48;2;R;G;B (exact VGA values), and line drawing between SO and SI.
CapturedScreen ParseCapture(std::string_view capture);

// The PC colour an xterm 256-colour index stands for, or -1.
int PcColourForXterm(int index);

// The PC colour whose exact VGA value this is, or -1.
int PcColourForRgb(int red, int green, int blue);

std::u32string DecodeUtf8(std::string_view text);

}  // namespace e2e
