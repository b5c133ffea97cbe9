/*
 * Runs RunMenus in the terminal; RunInTerminal's result is the exit code.
 */
#include <zib/zib.h>

#include "menus.h"

int main() { return zib::RunInTerminal(RunMenus); }
