// Failures of text file operations on demand, for fault tests.
#pragma once

namespace zib {

// The file operation `operationsFromNow` calls ahead (1 is the next one) fails with the code
// without acting; 0 or less injects nothing. A run-time error stop cancels the failure.
void InjectIoFailure(long operationsFromNow, int code);

}  // namespace zib
