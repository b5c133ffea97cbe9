// Small drawing steps the toolkit's routines share.
#pragma once

#include "zib.h"

namespace zib {

namespace zib {

constexpr int MaxText = 255;

// Writes the character count times at the cursor.
void WriteRun(unsigned char ch, int count);

// Writes one row of a frame at the cursor: left, then fill up to `width` cells in all, then right.
void WriteFrameRow(unsigned char left, unsigned char fill, unsigned char right, int width);

// Paints the medium shade over `height` rows of `width` cells from (col, row), in the colours
// given, which stay set.
void PaintPattern(int col, int row, int width, int height, int patternFore, int patternBack);

// Moves the cursor, then writes the text cut to 255 characters.
void WriteTextAt(int col, int row, const ShortText& text);

// A left click on `width` cells from (col, row) of the active window gives the keys.
void AddClickCells(int col, int row, int width, const ShortText& keys);

}  // namespace zib

}  // namespace zib
