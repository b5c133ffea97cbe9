// The two demonstration programs of the toolkit, each one procedure so that tests can run them on
// the headless console. Neither returns: each ends through CloseToolkit.
#pragma once

// The menu bar, its drop-down menus, the about box and the box moved with the arrow keys.
[[noreturn]] void RunDemoOne();

// The welcome box, the command box and the display of boxes piling up at random places.
[[noreturn]] void RunDemoTwo();
