// Who holds a file, as far as /proc tells: for messages that name the program a wait is for.
#pragma once

#include <sys/types.h>

#include <string>

namespace zib::file_holders {

// "NAME (pid N)" for a process that holds a flock(2) on the file (device, inode), other than
// this one; empty when /proc does not tell.
std::string LockHolder(dev_t device, ino_t inode);

// "NAME (pid N)" for a process, other than this one, that has the file open for writing; empty
// when /proc does not tell (another user's processes need root to be seen).
std::string Writer(dev_t device, ino_t inode);

}  // namespace zib::file_holders
