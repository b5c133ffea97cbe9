// The lockout list on disk, without any screen: the file work behind vandlock's commands and the
// script command vandlist. Every routine takes the folder that holds the list ("" or "." for the
// current one) and reports what became of it.
//
// The list is "VANDLOCK.LST" in that folder, found whatever the case of its name (see
// ResolveListName). Every change (emptying, adding, deleting) holds an exclusive flock(2) on the
// folder itself for its whole duration, so changes by vandlock, vandlist and scripts that run
// `flock FOLDER command` follow one another. Readers take no lock: the list is replaced in one
// rename, so they see the old list or the new one, whole.
//
// Files are opened so that no other user can redirect them: the work file "VANDLOCK.TMP" and the
// new list are never followed through a symbolic link and must be plain files; the list may be a
// link only where the kernel's rule for sticky folders would follow it (the link belongs to the
// running user or to root, or no other user may write to the folder). Anything but a plain file
// (a FIFO, a device, a folder) is refused without being read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class ListOutcome {
  kDone,        // the work is done; for FindNameInList: the name is in the list
  kNameAbsent,  // no line of the list equals the name
  kNoList,      // the list file does not exist
  kRefused,     // an unsafe link, or not a plain file: nothing was touched
  kFailed,      // an I/O error, no permission, the wait for the lock given up: the list as it was
};

struct ListResult {
  ListOutcome outcome = ListOutcome::kDone;
  std::string reason;  // plain words for a person; empty on kDone
  // The text-file error code behind a refusal or failure (io::AccessDenied, io::DiskWriteError,
  // ...), 0 when there is none.
  int code = 0;
  // For DeleteNameFromList: true when the deletion failed after the list and the work file were
  // open and the copy had begun (vandlock stops with a run-time error there), false when it failed
  // before.
  bool late = false;
};

// Called about every 50 ms while another process holds the lock, with the seconds waited so far;
// returning false gives the wait up (the operation then fails with kFailed). Without a hook the
// wait lasts until the lock is free.
using LockWaitHook = std::function<bool(double seconds_waited)>;

// The list's file name in the folder (without the folder): "VANDLOCK.LST" when that exists, else
// the first of the names that match it regardless of case in byte order ("VANDLOCK.LST" <
// "VANDLOCK.lst" < "vandlock.lst"), else "VANDLOCK.LST", the name a new list gets. Every routine
// here, and vandlock's list viewer, work on the file this names.
std::string ResolveListName(const std::string& folder);

// Appends the name as one line (the name, 13, 10) in a single write on a descriptor opened with
// O_APPEND; a missing list is created. A list whose data end at a 26 is cut there first; a list
// whose last line has no line end gets one first, in the same write. The name is taken as it is:
// validate it with NormaliseName first.
ListResult AppendNameToList(const std::string& folder, const std::string& name,
                            const LockWaitHook& wait = {});

// Removes every line equal to the name. The surviving lines go to "VANDLOCK.TMP", from there into
// a new list, which takes the old one's place in one rename once it is on disk, with the old
// list's owner, group and mode; "VANDLOCK.TMP" is left with 0 bytes. Lines that programs without
// the lock appended to the list while the deletion ran are carried over to the new list. When the
// list is a link, the file it points to is replaced and the link stays. *removed (may be null)
// gets the number of lines removed. kNameAbsent when no line equals the name (nothing written).
ListResult DeleteNameFromList(const std::string& folder, const std::string& name,
                              std::size_t* removed, const LockWaitHook& wait = {});

// kDone when a line of the list equals the name, kNameAbsent when none does.
ListResult FindNameInList(const std::string& folder, const std::string& name);

// Every line of the list, in order, as vandlock reads them (each cut to 255 characters; the data
// end at the file's end or at its first 26). A list of 0 bytes gives no lines.
ListResult ReadListLines(const std::string& folder, std::vector<std::string>* lines);

// Cuts the list to 0 bytes, creating it when it is missing.
ListResult EmptyList(const std::string& folder, const LockWaitHook& wait = {});

// The add screen's rules for a name: 1 to 40 characters, each a letter, a digit, a blank or one
// of . / : \ ; letters upper-cased. True with *upper set when the text is a valid name, else false
// with *why saying what is wrong.
bool NormaliseName(const std::string& text, std::string* upper, std::string* why);
