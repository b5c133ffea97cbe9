// vandlock's main screen and its command loop.
#pragma once

#include "zib.h"

// The title row: exactly 80 characters.
extern const zib::ShortText TitleText;

// Assigns vandlock's colour scheme, then paints the desktop with its title and status rows.
void DrawMainDesktop();

// The two information boxes and the command box, each with its label on the top frame line.
void DrawInfoBox();
void DrawAboutBox();
void DrawCommandBox();

// Reads command keys until Escape ends the program.
[[noreturn]] void RunCommandLoop();
