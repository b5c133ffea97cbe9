#pragma once

// A menu bar with drop-down menus: F10 opens the File menu, the arrow keys move, Return chooses,
// Escape closes the menu and, on the desktop, ends the program. File holds Name (an input field),
// View (the text viewer on a file named in an input field) and Exit.
[[noreturn]] void RunMenus();
