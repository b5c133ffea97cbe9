// The lockout list on disk, without any screen: the file work behind vandlock's commands and the
// script command vandlist. Every routine takes the folder that holds the list ("" or "." for the
// current one) and reports what became of it. docs/list-protocol.md gives the protocol step by
// step, with what it promises to each program and user that shares the list.
//
// The list is "VANDLOCK.LST" in that folder, found whatever the case of its name (see
// ResolveListName). Every change (emptying, adding, deleting) holds the list's lock for its whole
// duration: an exclusive flock(2) on "VANDLOCK.TMP" in the folder, a file that only those who
// may write the list may open, and that always has 0 bytes. Readers take no lock: the list is
// replaced in one rename, so they see the old list or the new one, whole.
//
// A deletion writes the surviving names straight into a new file that only its owner may read,
// beside the list, gives it the list's owner, group, mode and extended attributes (access control
// lists included) and renames it over the list; it never replaces the list while a program has it
// open for writing, and carries over every line such a program writes. Files are opened by the
// rules of safe_file.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class ListOutcome {
  kDone,        // the work is done; for FindNameInList: the name is in the list
  kNameAbsent,  // no line of the list equals the name
  kNoList,      // the list file does not exist
  kRefused,     // an unsafe link, not a plain file, a lock file or list that cannot be trusted:
                // nothing was touched
  kFailed,      // an I/O error, no permission: the list as it was
  kGaveUp,      // the wait for the lock or for writers was given up: the list as it was
};

struct ListResult {
  ListOutcome outcome = ListOutcome::kDone;
  std::string reason;  // plain words for a person; empty on kDone
  // The text-file error code behind a refusal or failure (io::AccessDenied, io::DiskWriteError,
  // ...), 0 when there is none.
  int code = 0;
  // True when the failure came while the list was being read, copied or written (a read or a
  // write that failed half way, a full disk): vandlock stops with a run-time error there, as a
  // failed checked file step does. The list is whole all the same: the old one, or the new one
  // when only the carrying over of lines written meanwhile failed. False for refusals and
  // failures before the work began.
  bool late = false;
  // A refusal that concerns the lock file or the list's form, not whether the list can be
  // opened: vandlock explains it in a box instead of stopping.
  bool explain = false;
};

// What a change is waiting for, told to the wait hook about every 50 ms.
struct ListWait {
  double seconds = 0;       // waited so far
  bool forWriters = false;  // false: another change holds the lock; true: programs have the list
                            // open for writing, and a deletion waits until they close it
  std::string holder;       // "NAME (pid N)" where /proc tells who, else empty
};

// Returning false gives the wait up (the operation then ends with kGaveUp, nothing changed).
// Without a hook the wait lasts until it is over.
using LockWaitHook = std::function<bool(const ListWait& wait)>;

// The list's file name in the folder (without the folder): "VANDLOCK.LST" when that exists, else
// the first of the names that match it regardless of case in byte order ("VANDLOCK.LST" <
// "VANDLOCK.lst" < "vandlock.lst"), else "VANDLOCK.LST", the name a new list gets. Every routine
// here, and vandlock's list viewer, work on the file this names.
std::string ResolveListName(const std::string& folder);

// Appends the name as one line (the name, 13, 10) in a single write on a descriptor opened with
// O_APPEND; a missing list is created. A 26 in the last 128 bytes ends the data and is cut off
// first, with all after it; a list whose last line has no line end gets one first, in the same
// write. A list with a 26 before its last 128 bytes is refused: a name after it would not be
// seen. The name is taken as it is: validate it with NormaliseName first.
ListResult AppendNameToList(const std::string& folder, const std::string& name,
                            const LockWaitHook& wait = {});

// Removes every line equal to the name (see above); a list with other hard links is refused. The
// list as it was becomes VANDLOCK.BAK (the same file under a second name: no copy).
// *removed (may be null) gets the number of lines removed. kNameAbsent when no line equals the
// name (nothing written).
ListResult DeleteNameFromList(const std::string& folder, const std::string& name,
                              std::size_t* removed, const LockWaitHook& wait = {});

// kDone when a line of the list equals the name, kNameAbsent when none does; *loneLineFeeds as
// for ReadListLines.
ListResult FindNameInList(const std::string& folder, const std::string& name,
                          std::vector<std::size_t>* loneLineFeeds = nullptr);

// Every line of the list, in order, as vandlock reads them (each cut to 255 characters; the data
// end at the file's end or at its first 26). A list of 0 bytes gives no lines. *loneLineFeeds
// (may be null) gets the numbers (from 1) of the lines that hold a 10 without a 13 before it:
// line ends of LF alone, which the list's readers take as part of the line.
ListResult ReadListLines(const std::string& folder, std::vector<std::string>* lines,
                         std::vector<std::size_t>* loneLineFeeds = nullptr);

// Cuts the list to 0 bytes, creating it when it is missing. The list as it was is kept first as
// VANDLOCK.BAK; a reset that cannot keep it changes nothing.
ListResult EmptyList(const std::string& folder, const LockWaitHook& wait = {});

// Puts VANDLOCK.BAK back as the list, under the lock, in one step, and keeps the list it
// replaces as the new VANDLOCK.BAK, so that a restore can itself be undone. kNoList when there is
// no backup; a backup another user could have made is refused.
ListResult RestoreBackup(const std::string& folder, const LockWaitHook& wait = {});

// ReadListLines for VANDLOCK.BAK.
ListResult ReadBackupLines(const std::string& folder, std::vector<std::string>* lines,
                           std::vector<std::size_t>* loneLineFeeds = nullptr);

// The add screen's rules for a name: 1 to 40 characters, each a letter, a digit, a blank or one
// of . / : \ ; letters upper-cased. True with *upper set when the text is a valid name, else false
// with *why saying what is wrong.
bool NormaliseName(const std::string& text, std::string* upper, std::string* why);
