// For tests only: a function the list code calls at each step of a change (after the lock is
// taken, while the list is copied, before the rename and at its last moment, once the lease has
// been looked at for the last time, just after the rename, while lines written meanwhile are
// carried over), so that a test can act at exactly that moment: swap a link, open
// the list for writing, append half a line, plant a file, take the lock.
#pragma once

#include "list_files.h"

namespace list_files {

using PauseHook = void (*)(Step step);
void SetPauseHook(PauseHook hook);

}  // namespace list_files
