// Which part of the screen a window shows (see terminal_view.h).
#include "terminal_view.h"

#include <algorithm>

#include "cp437.h"

namespace zib::platform::terminal {

Layout LayoutFor(int columns, int rows) {
  if (columns >= ScreenColumns && rows >= ScreenRows) return Layout::Whole;
  if (columns >= ScreenColumns && rows == ScreenRows - 1) return Layout::Short;
  // Windows of 80 columns by 23 rows, or 70x30, land here. Short needs exactly 24 rows and the
  // full width.
  if (columns >= FloorColumns && rows >= FloorRows) return Layout::Viewport;
  return Layout::TooSmall;
}

// Worked example: origin 0, size 60, total 80, cursor 70, field 65..75 fits, so origin becomes
// 75-60+1 = 16. The clamp keeps it within 0..20, and at 0 whenever the view is at least as large
// as the total.
int FollowSpan(int origin, int size, int total, int cursor, int first, int last) {
  // A field wider than the view, or one that does not hold the cursor, shrinks to the cursor's
  // cell alone.
  if (last - first + 1 > size || cursor < first || cursor > last) first = last = cursor;
  if (first < origin) origin = first;
  if (last > origin + size - 1) origin = last - size + 1;
  return std::clamp(origin, 0, std::max(0, total - size));
}

Span FieldAround(const Cell* row, int cursorX) {
  // `row` must hold ScreenColumns cells. The clamp keeps every index inside them.
  const int x = std::clamp(cursorX, 0, ScreenColumns - 1);
  const std::uint8_t attribute = row[x].attribute;
  int first = x, last = x;
  while (first > 0 && row[first - 1].attribute == attribute) --first;
  while (last < ScreenColumns - 1 && row[last + 1].attribute == attribute) ++last;
  return {first, last};
}

ViewOrigin FollowCursor(ViewOrigin origin, int columns, int rows, int cursorX, int cursorY, Span field) {
  return {FollowSpan(origin.left, columns, ScreenColumns, cursorX, field.first, field.last),
          FollowSpan(origin.top, rows, ScreenRows, cursorY, cursorY, cursorY)};
}

std::vector<Mark> MarksFor(ViewOrigin origin, int columns, int rows, int cursorColumn, int cursorRow) {
  const int right = columns - 1, bottom = rows - 1;
  std::vector<Mark> marks;
  const bool below = origin.top + rows < ScreenRows;
  if (origin.top > 0) marks.push_back({right, 0, glyph::UpArrow});
  if (below) marks.push_back({right, bottom, glyph::DownArrow});
  if (origin.left > 0) marks.push_back({0, bottom, glyph::LeftArrow});
  if (origin.left + columns < ScreenColumns) {
    // When both ↓ and → are needed, → steps one cell left so it does not share the corner.
    marks.push_back({below ? right - 1 : right, bottom, glyph::RightArrow});
  }
  // No mark stays on the cursor's cell.
  std::erase_if(marks,
                [&](const Mark& mark) { return mark.column == cursorColumn && mark.row == cursorRow; });
  return marks;
}

}  // namespace zib::platform::terminal
