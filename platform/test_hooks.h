// What fault tests hook into the file layer. Not installed: programs have no use for it, and the
// library holds nothing of the faults themselves, only the hook, null unless a test sets one.
#pragma once

namespace zib::platform {

// Asked before each text file operation: io::Ok lets it go on; any other code makes it fail with
// that code without acting, as a full disk or a vanished file would. A run-time error stop takes
// the hook away again.
using IoFaultHook = int (*)();
void SetIoFaultHook(IoFaultHook hook);

}  // namespace zib::platform
