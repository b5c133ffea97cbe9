// The console as plain data: 80x25 cells, the output window, the cursor and the current colours,
// with the write, wrap and scroll rules. Nothing here knows how the screen is shown.
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include <array>
#include <cstdint>

#include "console_types.h"
#include "cp437.h"

namespace zib::platform {

// A colour attribute as the display adapter keeps it: foreground in bits 0-3, background in
// bits 4-6, blink in bit 7.
constexpr std::uint8_t Attr(int foreground, int background, bool blink = false) {
  return static_cast<std::uint8_t>((foreground & 15) | ((background & 7) << 4) | (blink ? 0x80 : 0));
}
constexpr int ForegroundOf(std::uint8_t attribute) { return attribute & 15; }
constexpr int BackgroundOf(std::uint8_t attribute) { return (attribute >> 4) & 7; }
constexpr bool BlinksIn(std::uint8_t attribute) { return (attribute & 0x80) != 0; }

struct Cell {
  std::uint8_t glyph = glyph::Blank;
  std::uint8_t attribute = Attr(colour::LightGrey, colour::Black);
  friend bool operator==(const Cell&, const Cell&) = default;
};

// x and y are 0-based indexes into the cells; col and row are 1-based positions in the window.
class CellModel {
 public:
  CellModel() { Reset(); }

  // The start state: blank light grey on black cells, the whole screen as window, cursor at 1,1.
  void Reset();

  const Cell& At(int x, int y) const { return cells_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]; }
  Cell& At(int x, int y) { return cells_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]; }

  void DefineWindow(int x1, int y1, int x2, int y2);
  void ClearWindow();
  void MoveCursor(int col, int row);
  void SetTextColour(int colour);
  void SetBackColour(int colour);

  // Writes one character by the console's rules. Returns true when it is the bell (7), which
  // the caller sounds; nothing is stored then.
  bool Write(unsigned char ch);

  int CursorX() const { return cursorX_; }
  int CursorY() const { return cursorY_; }
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }
  std::uint8_t CurrentAttribute() const { return attribute_; }

 private:
  void NewLine();
  void ScrollWindowUp();

  std::array<std::array<Cell, ScreenColumns>, ScreenRows> cells_{};
  int left_ = 0, top_ = 0, right_ = ScreenColumns - 1, bottom_ = ScreenRows - 1;
  int cursorX_ = 0, cursorY_ = 0;
  std::uint8_t attribute_ = Attr(colour::LightGrey, colour::Black);
};

}  // namespace zib::platform
