#pragma once

// Draws the hello screen and reads keys: B shows a box until Return, Escape ends the program.
[[noreturn]] void RunHello();
