#include "demos.h"
#include "zib.h"

void RunDemoOne() { CloseToolkit(); }
