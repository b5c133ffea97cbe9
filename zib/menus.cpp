/*
 * Draws the menu bar and drop-down menu boxes and registers their mouse click cells. Item numbers
 * 1 to 7 map to fixed columns on row 1 through ItemColumn, and item text comes from MenuBarItems
 * cut to 10 characters, so drawing and clicking cover the same cells. Public routines skip
 * out-of-range numbers before indexing; only a direct MenuBarItems index stops the program.
 * Colours come from ColourScheme, masked to their low 8 bits.
 */
#include <string>

#include "console_internal.h"
#include "draw_helpers.h"

namespace zib {

namespace {

constexpr int MenuItemCount = 7;
constexpr int MaxItemText = 10;
constexpr int MenuBoxWidth = 16;
constexpr int MenuEntryCount = 8;

// The first column of each menu-bar item on row 1; item 2 sits nine columns after item 1.
constexpr int ItemColumns[MenuItemCount] = {1, 10, 20, 30, 40, 50, 60};

// Unchecked: callers keep item within 1 to 7 first. For example, item 3 reads ItemColumns[2],
// which is column 20.
int ItemColumn(int item) { return ItemColumns[item - 1]; }

void WriteItem(int item) {
  zib::WriteTextAt(ItemColumn(item), 1, CutText(MenuBarItems[item], MaxItemText));
}

// Rewrites one item in the given colours; numbers outside 1 to 7 change nothing, colours included.
void RewriteItem(int item, int fore, int back) {
  // Tested before any colour is set, so a bad number leaves the current colours as they were and
  // never reaches the stopping index operator.
  if (item < 1 || item > MenuItemCount) return;
  SetBackColour(back);
  SetTextColour(fore);
  WriteItem(item);
}

std::size_t CheckedItem(int item) {
  // Item 0 or 8 stops the program with a message naming that index, rather than reading outside
  // the seven texts.
  if (item < 1 || item > MenuItemCount) {
    platform::StopOnMisuse("MenuBarItems[" + std::to_string(item) + "]: the items are 1 to 7");
  }
  return static_cast<std::size_t>(item - 1);
}

}  // namespace

ShortText& MenuBarItemTexts::operator[](int item) { return texts[CheckedItem(item)]; }

const ShortText& MenuBarItemTexts::operator[](int item) const { return texts[CheckedItem(item)]; }

void DrawMenuBar() {
  MoveCursor(1, 1);
  SetTextColour(ColourScheme.BoxText & 0xFF);
  SetBackColour(ColourScheme.BoxBack & 0xFF);
  for (int item = 1; item <= MenuItemCount; ++item) WriteItem(item);
}

void HighlightMenuItem(int item) {
  RewriteItem(item, ColourScheme.MenuFore & 0xFF, ColourScheme.MenuBack & 0xFF);
}

void UnhighlightMenuItem(int item) {
  RewriteItem(item, ColourScheme.BoxText & 0xFF, ColourScheme.BoxBack & 0xFF);
}

void AddMenuBarClickArea(int item, const ShortText& keys) {
  if (item < 1 || item > MenuItemCount) return;
  // Uses the same cut as WriteItem, so a 14-character text gives 10 clickable cells, matching what
  // is drawn.
  const int width = static_cast<int>(CutText(MenuBarItems[item], MaxItemText).size());
  if (width > 0) zib::AddClickCells(ItemColumn(item), 1, width, keys);
}

void AddMenuEntryClickArea(int col, int row, int entry, const ShortText& keys) {
  if (entry < 1 || entry > MenuEntryCount) return;
  // The 14 cells between the side borders of the 16-column box; entry k lies on row row+k.
  zib::AddClickCells(col + 1, row + entry, MenuBoxWidth - 2, keys);
}

void MenuBox(const ShortText& entry1, const ShortText& entry2, const ShortText& entry3,
             const ShortText& entry4, const ShortText& entry5, const ShortText& entry6,
             const ShortText& entry7, const ShortText& entry8, int col, int row, int items) {
  SetTextColour(ColourScheme.BoxFrame & 0xFF);
  SetBackColour(ColourScheme.BoxBack & 0xFF);
  MoveCursor(col, row);
  zib::WriteFrameRow(glyph::SingleDownRight, glyph::DoubleHorizontal, glyph::SingleDownLeft,
                     MenuBoxWidth);
  // With items 3, the side rows are row+1 to row+3 and the bottom border is row+4. The shadow then
  // runs down to row+5 at columns col+16 and col+17.
  for (int k = 1; k <= items; ++k) {
    MoveCursor(col, row + k);
    zib::WriteFrameRow(glyph::SingleVertical, glyph::Blank, glyph::SingleVertical, MenuBoxWidth);
  }
  MoveCursor(col, row + items + 1);
  zib::WriteFrameRow(glyph::SingleUpRight, glyph::DoubleHorizontal, glyph::SingleUpLeft,
                     MenuBoxWidth);

  SetBackColour(colour::Black);
  SetTextColour(colour::LightGrey);
  for (int r = row + 1; r <= row + items + 2; ++r) {
    MoveCursor(col + MenuBoxWidth, r);
    zib::WriteRun(glyph::LightShade, 2);
  }
  MoveCursor(col + 2, row + items + 2);
  // The bottom shadow starts two columns in and is 15 cells long, reaching col+16 to meet the
  // right-hand shadow.
  zib::WriteRun(glyph::LightShade, MenuBoxWidth - 1);

  // All eight entries are written whatever the item count: the caller passes empty texts for
  // the ones below its last item, which would otherwise land on the border and the shadow.
  SetBackColour(ColourScheme.BoxBack & 0xFF);
  SetTextColour(ColourScheme.BoxText & 0xFF);
  const ShortText* entries[MenuEntryCount] = {&entry1, &entry2, &entry3, &entry4,
                                              &entry5, &entry6, &entry7, &entry8};
  for (int k = 1; k <= MenuEntryCount; ++k) zib::WriteTextAt(col + 2, row + k, *entries[k - 1]);
}

}  // namespace zib
