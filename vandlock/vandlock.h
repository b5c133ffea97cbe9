// vandlock: the operator's utility that keeps the lockout list "VANDLOCK.LST" in the current
// directory. The program is one procedure, so that tests can run it on the headless console.
#pragma once

// Runs vandlock on the active console until Escape; ends the program (it does not return).
[[noreturn]] void RunVandlock();
