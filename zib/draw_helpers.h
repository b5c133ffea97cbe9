// Small drawing steps the toolkit's routines share.
#pragma once

#include "zib.h"

namespace zib {

constexpr int MaxText = 255;

// Writes the character count times at the cursor.
void WriteRun(unsigned char ch, int count);

// Moves the cursor, then writes the text cut to 255 characters.
void WriteTextAt(int col, int row, const ShortText& text);

}  // namespace zib
