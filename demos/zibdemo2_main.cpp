/*
 * Runs the second demo in the terminal, returning what RunInTerminal returns.
 */
#include "console.h"
#include "demos.h"

int main() { return zib::RunInTerminal(RunDemoTwo); }
