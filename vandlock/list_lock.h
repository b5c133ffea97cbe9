// The list's lock: an exclusive flock(2) on VANDLOCK.TMP in the list's folder.
//
// That file only ever has 0 bytes. It is made (when missing) with O_EXCL, never through a link,
// owned by the list's owner where root makes it, and open to no one who may not write the list, so
// a user who may only read the list or the folder cannot take the lock and hold up those who change
// it. A VANDLOCK.TMP that another user made (a link, not a plain file, other names, an owner who
// may not change the list) is never used: the change is refused with the reason, and whoever may
// remove it does so. Once locked, the name is checked to be still the
// file that was locked.
#pragma once

#include <sys/stat.h>

#include "list_files.h"

namespace list_files {

class ListLock {
 public:
  // `list` is the list as it stands (null when there is none): the lock file gets its owner and
  // is opened only to its writers. With `mayGoWithout`, a lock file that is missing and cannot be
  // made (a folder the user may not write) is no failure: the change goes on without the lock
  // (Held() false), as an add or a reset may, which change the list in place.
  ListResult Take(const ListFolder& folder, const struct stat* list, const LockWaitHook& wait,
                  bool mayGoWithout = false);
  bool Held() const { return fd_.Valid(); }

 private:
  ListResult OpenLockFile(const ListFolder& folder, const struct stat* list);
  ListResult OpenLockFileOnce(const ListFolder& folder, const struct stat* list);
  ListResult WaitInTurn(const LockWaitHook& wait);

  zib::safe_file::UniqueFd fd_;
  struct stat info_ {};
};

// Opens the folder and takes the lock of the list in it, with the list as it stands before (for
// the lock file's owner and mode); with `mayGoWithout` as for ListLock::Take (an add, a reset).
ListResult LockList(const std::string& folder, ListFolder* dir, ListLock* lock,
                    const LockWaitHook& wait, bool mayGoWithout);

}  // namespace list_files
