/*
 * Keeps an 80x25 grid of cells with an output window, a cursor and a current attribute. The
 * setters validate 1-based window and cursor positions and store them as 0-based cell indexes.
 * Write is the main path: it stores a character and moves the cursor on, wrapping through NewLine,
 * which scrolls the window up once the cursor passes the bottom row.
 */
#include "cell_model.h"

namespace zib::platform {

void CellModel::Reset() {
  for (auto& row : cells_) row.fill(Cell{});
  left_ = top_ = 0;
  right_ = ScreenColumns - 1;
  bottom_ = ScreenRows - 1;
  cursorX_ = cursorY_ = 0;
  // Output starts in the colours of the cell under the cursor, without blink.
  attribute_ = static_cast<std::uint8_t>(At(0, 0).attribute & 0x7F);
}

void CellModel::DefineWindow(int x1, int y1, int x2, int y2) {
  // A bad rectangle leaves both the window and the cursor unchanged. DefineWindow(1,1,80,25) gives
  // left 0, right 79.
  if (x1 < 1 || x1 > x2 || x2 > ScreenColumns || y1 < 1 || y1 > y2 || y2 > ScreenRows) return;
  left_ = x1 - 1;
  top_ = y1 - 1;
  right_ = x2 - 1;
  bottom_ = y2 - 1;
  cursorX_ = left_;
  cursorY_ = top_;
}

void CellModel::ClearWindow() {
  for (int y = top_; y <= bottom_; ++y) {
    for (int x = left_; x <= right_; ++x) At(x, y) = Cell{glyph::Blank, attribute_};
  }
  cursorX_ = left_;
  cursorY_ = top_;
}

void CellModel::MoveCursor(int col, int row) {
  // Positions count from the window's corner: with left_ 10 and right_ 19, col 1 to 10 are
  // accepted and col 1 gives cursorX_ 10.
  if (col < 1 || row < 1 || col > right_ - left_ + 1 || row > bottom_ - top_ + 1) return;
  cursorX_ = left_ + col - 1;
  cursorY_ = top_ + row - 1;
}

void CellModel::SetTextColour(int colour) {
  const int value = colour & 0xFF;
  // Colour 20 gives foreground 4 with blink set, and the background is kept.
  const bool blink = value > 15;
  attribute_ = Attr(value & 15, BackgroundOf(attribute_), blink);
}

void CellModel::SetBackColour(int colour) {
  // Mask 0x8F keeps the foreground and the blink bit and clears only the background bits.
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 7) << 4));
}

bool CellModel::Write(unsigned char ch) {
  switch (ch) {
    case key::Bell:
      return true;
    case key::Backspace:
      if (cursorX_ > left_) --cursorX_;
      break;
    case key::Return:
      cursorX_ = left_;
      break;
    case key::LineFeed:
      NewLine();
      break;
    default:
      At(cursorX_, cursorY_) = Cell{ch, attribute_};
      // The cursor never rests past right_; it wraps to left_ on the next row.
      if (++cursorX_ > right_) {
        cursorX_ = left_;
        NewLine();
      }
      break;
  }
  return false;
}

void CellModel::NewLine() {
  if (++cursorY_ > bottom_) {
    cursorY_ = bottom_;
    ScrollWindowUp();
  }
}

void CellModel::ScrollWindowUp() {
  // Only the window's columns move; cells outside the window keep their contents.
  for (int y = top_; y < bottom_; ++y) {
    for (int x = left_; x <= right_; ++x) At(x, y) = At(x, y + 1);
  }
  for (int x = left_; x <= right_; ++x) At(x, bottom_) = Cell{glyph::Blank, attribute_};
}

}  // namespace zib::platform
