// The lockout list "VANDLOCK.LST": one upper-cased user name per line, in the order added, read
// by Vandrel while vandlock runs. "VANDLOCK.TMP" holds the surviving lines during a deletion and
// is left with 0 bytes afterwards.
#pragma once

#include <cstdint>

#include "zib.h"

// Empties the list (creating it when missing), showing a box for one second.
void ResetList();

// Asks for a name on the add screen and appends it, upper-cased, as one line.
void AddName();

// Shows the list in the text viewer, or a box when it is missing or empty.
void ShowList();

// Asks for a name and a confirmation in the delete box, then removes every line equal to it.
void DeleteName();

// True when a line of the list equals the name exactly.
bool NameInList(const zib::ShortText& name);

// The size of "VANDLOCK.LST" in bytes.
std::int32_t ListByteSize();

// A copy of the text with a to z made A to Z.
zib::ShortText UpperCaseText(const zib::ShortText& text);
