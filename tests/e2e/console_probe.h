// Where the console probe draws, shared by the probe and its tests. Columns and rows are 1-based.
#pragma once

namespace probe {

constexpr int GlyphLeft = 1;  // codes 0-255, 16 to a row, over rows 1-16 and columns 1-16
constexpr int GlyphTop = 1;
constexpr int ColourLeft = 21;  // foreground 0-15 across columns 21-36,
constexpr int ColourTop = 1;    // background 0-7 down rows 1-8
constexpr int BlinkRow = 9;     // foreground 0-15 blinking on BlinkBackground
constexpr int BlinkBackground = 1;
constexpr unsigned char ColourSample = '#';
constexpr int KeyRow = 18;
constexpr int LogRow = 19;  // "Log: " and the echoes of the latest keys, each followed by a blank
constexpr int StateRow = 20;
constexpr int PauseMs = 4000;
constexpr int IdlePolls = 200;
constexpr int IdlePollMs = 10;

}  // namespace probe
