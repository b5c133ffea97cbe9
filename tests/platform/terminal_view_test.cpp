// The part of the screen a small window shows: the layout each window size gets, the view that
// follows the cursor (and the field around it), and the marks on the edges that hide cells.
#include "terminal_view.h"

#include <gtest/gtest.h>

#include "cell_model.h"
#include "cp437.h"

using namespace zib;
using namespace zib::platform::terminal;

namespace {

// The cases set the bounds. 80 or more columns with 25 or more rows is Whole, and 24 rows is
// Short. Anything down to 60x20 is Viewport, so 79x25 is Viewport: Whole needs all 80 columns.
// Below 60 columns or 20 rows is TooSmall, whatever the other side is.
TEST(WindowLayout, FollowsTheWindowsSize) {
  struct Case {
    int columns, rows;
    Layout layout;
  };
  for (const Case& c : {Case{80, 25, Layout::Whole}, Case{120, 40, Layout::Whole},
                        Case{80, 24, Layout::Short}, Case{100, 24, Layout::Short},
                        Case{80, 23, Layout::Viewport}, Case{71, 22, Layout::Viewport},
                        Case{70, 23, Layout::Viewport}, Case{79, 25, Layout::Viewport},
                        Case{79, 24, Layout::Viewport}, Case{60, 20, Layout::Viewport},
                        Case{100, 20, Layout::Viewport}, Case{59, 20, Layout::TooSmall},
                        Case{60, 19, Layout::TooSmall}, Case{200, 10, Layout::TooSmall}}) {
    EXPECT_EQ(LayoutFor(c.columns, c.rows), c.layout) << c.columns << "x" << c.rows;
  }
}

// One axis of 80 cells in a view of 70.
TEST(ViewFollowing, MovesAsLittleAsNeeded) {
  // The origin is the first shown cell, and first..last is the field around the cursor. The
  // expected value is the new origin.
  struct Case {
    int origin, cursor, first, last;
    int expected;
    const char* why;
  };
  for (const Case& c : {
           // Worked from the cases: with the cursor at 75 and the view at 0..69, the origin
           // becomes 6, so 75 is the last shown cell (6 + 69). The field 40..79 is 40 wide and
           // fits in 70, so the origin becomes 10, putting 79 last. A field of 80 does not fit, so
           // only the cursor is kept in view. The origin is always clamped to 0..10.
           Case{0, 30, 30, 30, 0, "the cursor in view: nothing moves"},
           Case{5, 3, 3, 3, 3, "the cursor left of the view: its column becomes the first"},
           Case{0, 75, 75, 75, 6, "the cursor right of the view: its column becomes the last"},
           Case{0, 40, 40, 79, 10, "a field that fits comes whole into view"},
           Case{10, 40, 40, 79, 10, "a field already in view: nothing moves"},
           Case{10, 41, 0, 79, 10, "a field wider than the view: only the cursor counts"},
           Case{0, 5, 40, 79, 0, "a field the cursor is not in is no field"},
           Case{-4, 0, 0, 0, 0, "never before the first cell"},
           Case{30, 79, 79, 79, 10, "never past the last cell"},
       }) {
    // The view is 70 cells wide on an axis of ScreenColumns cells.
    EXPECT_EQ(FollowSpan(c.origin, 70, ScreenColumns, c.cursor, c.first, c.last), c.expected) << c.why;
  }
}

// The arguments are the origin, a view of 71x22, the cursor column and row, and the field. In the
// first case the field 40..79 needs left 9 (9 + 70 = 79), and row 5 is already within rows 2..23.
// In the second, row 24 needs top 3 (3 + 21 = 24), and column 0 brings left back to 0.
TEST(ViewFollowing, KeepsTheCursorsRowAndField) {
  EXPECT_EQ(FollowCursor({0, 2}, 71, 22, 40, 5, {40, 79}), (ViewOrigin{9, 2}));
  EXPECT_EQ(FollowCursor({9, 2}, 71, 22, 0, 24, {0, 79}), (ViewOrigin{0, 3}));
  EXPECT_EQ(FollowCursor({0, 3}, 71, 22, 0, 0, {0, 0}), (ViewOrigin{0, 0}));
}

// Cells 40..69 of row 3 carry one attribute and the rest keep the default. The span runs either
// way from the given column while the attribute matches the cursor's cell, so column 10 gives
// 0..39 and column 79 gives 70..79.
TEST(ViewFollowing, TheFieldIsTheRunOfTheCursorsColours) {
  platform::CellModel screen;
  const std::uint8_t field = platform::Attr(colour::Red, colour::Green);
  for (int x = 40; x < 70; ++x) screen.At(x, 3).attribute = field;
  EXPECT_EQ(FieldAround(&screen.At(0, 3), 45), (Span{40, 69}));
  EXPECT_EQ(FieldAround(&screen.At(0, 3), 40), (Span{40, 69}));
  EXPECT_EQ(FieldAround(&screen.At(0, 3), 10), (Span{0, 39}));
  EXPECT_EQ(FieldAround(&screen.At(0, 3), 79), (Span{70, 79}));
}

// Each mark is a column, a row and a glyph on the view's own cells. Hidden rows below put a down
// arrow in the bottom-right cell, and hidden rows above put an up arrow in the top-right cell.
// Hidden columns to the right put a right arrow in the bottom-right cell, or beside the down arrow
// when both are shown. Hidden columns to the left put a left arrow in the bottom-left cell. With
// the cursor on the bottom-right cell of a 70x25 view, the list is empty.
TEST(ViewMarks, SayWhichEdgesHideCells) {
  using G = std::vector<Mark>;
  struct Case {
    ViewOrigin origin;
    int columns, rows;
    int cursorColumn, cursorRow;
    G marks;
  };
  for (const Case& c : {
           Case{{0, 0}, 80, 23, 5, 5, G{{79, 22, glyph::DownArrow}}},
           Case{{0, 2}, 80, 23, 5, 5, G{{79, 0, glyph::UpArrow}}},
           Case{{0, 1}, 80, 23, 5, 5, G{{79, 0, glyph::UpArrow}, {79, 22, glyph::DownArrow}}},
           Case{{0, 3}, 71, 22, 5, 5, G{{70, 0, glyph::UpArrow}, {70, 21, glyph::RightArrow}}},
           Case{{9, 0}, 71, 22, 5, 5, G{{70, 21, glyph::DownArrow}, {0, 21, glyph::LeftArrow}}},
           Case{{4, 0}, 70, 23, 5, 5,
                G{{69, 22, glyph::DownArrow}, {0, 22, glyph::LeftArrow}, {68, 22, glyph::RightArrow}}},
           Case{{0, 0}, 70, 25, 69, 24, G{}},
       }) {
    EXPECT_EQ(MarksFor(c.origin, c.columns, c.rows, c.cursorColumn, c.cursorRow), c.marks)
        << c.origin.left << "," << c.origin.top << " in " << c.columns << "x" << c.rows;
  }
}

}  // namespace
