/*
 * Runs RunHello in the terminal; RunInTerminal's result is the exit code.
 */
#include <zib/zib.h>

#include "hello.h"

int main() { return zib::RunInTerminal(RunHello); }
