#include "demos.h"
#include "zib.h"

void RunDemoTwo() { CloseToolkit(); }
