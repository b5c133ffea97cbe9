#include "vandlock.h"
#include "zib.h"

void RunVandlock() { CloseScreen(); }
