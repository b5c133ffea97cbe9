// Inside the list module: the folder, the list's file and the results, shared by the lock, the
// deletion and the other operations.
#pragma once

#include <sys/stat.h>

#include <string>

#include "list_store.h"
#include "safe_file.h"

namespace list_files {

inline constexpr char ListFileName[] = "VANDLOCK.LST";
inline constexpr char LockFileName[] = "VANDLOCK.TMP";
inline constexpr int MaxLine = 255;

// The steps of a change where a test may stop it and act (see list_test_points.h).
enum class Step { Locked, Copying, BeforeRename, AfterRename, CarryingOver, Renaming };
void PausePoint(Step step);

ListResult Done();
ListResult Outcome(ListOutcome outcome, std::string reason, int code = 0, bool late = false);
// Failures from an errno, with the text-file code behind it.
ListResult Failed(const std::string& what, int error, bool late = false);
ListResult Refused(const std::string& reason);
ListResult GaveUp();
// The reason an open failed, for the file named `label`.
ListResult FromOpen(const std::string& label, const zib::safe_file::OpenOutcome& outcome);

// A handle on the list's folder; every file of the list is reached from it.
class ListFolder {
 public:
  ListResult Open(const std::string& folder);
  int Fd() const { return fd_.Get(); }
  // The list's name in the folder, by ResolveListName's rule.
  std::string ListName() const;

 private:
  zib::safe_file::UniqueFd fd_;
};

// True when the user may change the list by its permission bits: the running user, root, the
// list's owner, a member of its group when the group may write it, anyone when others may. A
// file in the list's folder that such a user made can be trusted as one of the list's own.
bool MayChangeList(uid_t user, const struct stat* list);

// Opens the list for reading (links by the kernel's rule); kNoList when it is missing.
ListResult OpenList(const ListFolder& folder, zib::safe_file::OpenedFile* list);

}  // namespace list_files
