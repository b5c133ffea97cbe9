#include "zib_version.h"

namespace zib {

// Compiled into the library, so that a program linked against the shared library learns the
// version it was loaded with, not the one of the headers it was compiled with.
const char* Version() { return ZIB_VERSION; }

int VersionNumber() { return ZIB_VERSION_NUMBER; }

}  // namespace zib
