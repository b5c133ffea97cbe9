// Which part of the 80x25 screen a window shows, kept apart from curses so that it can be tested
// alone. A window of at least 80x25 shows the whole screen; 80x24 shows 24 rows by its own rule
// (terminal_screen.cpp); a smaller one, down to the floor, shows the part around the cursor and
// follows it; below the floor the window is too small.
#pragma once

#include <vector>

#include "cell_model.h"

namespace zib::platform::terminal {

enum class Layout { Whole, Short, Viewport, TooSmall };

// The smallest window that shows the programs: the widest box (zibdemo2's display, 59 columns
// with its frame), the input field (40 columns) and every menu fit, and a box of text with the
// rows above and below it.
constexpr int FloorColumns = 60;
constexpr int FloorRows = 20;

Layout LayoutFor(int columns, int rows);

// One axis of a view: the first screen cell it shows, moved as little as needed to bring the
// cells first to last into a view of `size` cells out of `total`, or, when they do not fit, only
// the cursor's cell.
int FollowSpan(int origin, int size, int total, int cursor, int first, int last);

// The cells around the cursor on its row that share its colours (an input field, a menu item):
// the first and last column.
struct Span {
  int first, last;
  friend bool operator==(const Span&, const Span&) = default;
};
Span FieldAround(const Cell* row, int cursorX);

// The screen cell on the window's top-left corner.
struct ViewOrigin {
  int left = 0, top = 0;
  friend bool operator==(const ViewOrigin&, const ViewOrigin&) = default;
};

// The origin that keeps the cursor, and the field around it where it fits, in a view of
// columns x rows.
ViewOrigin FollowCursor(ViewOrigin origin, int columns, int rows, int cursorX, int cursorY, Span field);

// The arrows, white on red, that say which edges of a view hide screen cells: ↑ and ↓ in the
// right-hand column's top and bottom cells for rows hidden above and below; ← and → in the bottom
// row's first and last cells for columns hidden left and right (→ just left of a ↓). In window
// coordinates; none on the cursor's cell.
struct Mark {
  int column, row;
  unsigned char glyph;
  friend bool operator==(const Mark&, const Mark&) = default;
};
std::vector<Mark> MarksFor(ViewOrigin origin, int columns, int rows, int cursorColumn, int cursorRow);

}  // namespace zib::platform::terminal
