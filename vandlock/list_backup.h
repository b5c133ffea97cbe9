// VANDLOCK.BAK, the list as it was before the last change that removed names (a reset, a
// deletion, a restore), beside the file the list really is. It has the list's owner, group, mode
// and attributes: a deletion makes the old list itself the backup (a second name for the same
// file, so it costs no copy), a reset copies the list first. It replaces the one before in one
// rename. A VANDLOCK.BAK another user could have made (a link, not a plain file, other names, an
// owner other than the running user, root or the list's owner) is never followed, read or
// trusted: it is replaced where the folder lets us, and refused otherwise.
#pragma once

#include <sys/stat.h>

#include <string>

#include "list_files.h"

namespace list_files {

inline constexpr char BackupFileName[] = "VANDLOCK.BAK";

// The old list, open, becomes VANDLOCK.BAK (a hard link to the object opened).
ListResult KeepAsBackup(const zib::safe_file::OpenedFile& list);

// A copy of the list's bytes, with its owner, group, mode and attributes, becomes VANDLOCK.BAK.
ListResult CopyAsBackup(const zib::safe_file::OpenedFile& list);

// Opens VANDLOCK.BAK in the folder for reading, trusting it only as the rule above says. `list`
// is the list's own state, or null when there is no list. kNoList when there is no backup.
ListResult OpenBackup(int folder, const struct stat* list, zib::safe_file::OpenedFile* backup);

// The list's names besides the backup's: a change ended between keeping the backup and replacing
// the list leaves VANDLOCK.BAK as a second name of the list itself, which splits nothing.
nlink_t OtherNames(const zib::safe_file::OpenedFile& list);

// Removes what a change killed outright (SIGKILL, a power cut) left beside the list: hidden new
// lists that no one holds an flock on, and hidden names of the backup made under the lock, which
// is held now. Then reads the list's state again.
void RemoveLeftovers(zib::safe_file::OpenedFile& list);

}  // namespace list_files
