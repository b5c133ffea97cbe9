/*
 * Arms a one-shot countdown hook that fails a chosen file operation with a given code.
 */
#include "io_faults.h"

#include "test_hooks.h"
#include "text_file.h"

namespace zib {
namespace {

long countdown = 0;
int injectedCode = io::Ok;

int CountDown() {
  // With 2: the first call leaves 1 and passes; the second reaches 0 and fails.
  if (countdown <= 0 || --countdown > 0) return io::Ok;
  return injectedCode;
}

}  // namespace

void InjectIoFailure(long operationsFromNow, int code) {
  countdown = operationsFromNow;
  injectedCode = code;
  platform::SetIoFaultHook(operationsFromNow > 0 ? CountDown : nullptr);
}

}  // namespace zib
