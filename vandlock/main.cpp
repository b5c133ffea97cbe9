/*
 * Runs the vandlock procedure inside the terminal and returns whatever status RunInTerminal gives.
 */
#include "console.h"
#include "vandlock.h"

int main() { return zib::RunInTerminal(RunVandlock); }
