// The list's names, reading, looking up, adding and emptying; the deletion is in list_delete.cpp
// and the lock in list_lock.cpp.
#include "list_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "list_files.h"
#include "list_backup.h"
#include "list_lock.h"
#include "list_log.h"
#include "list_writers.h"
#include "pending_files.h"
#include "list_test_points.h"
#include "text_data.h"
#include "text_file.h"

using namespace zib;

namespace list_files {
namespace {

constexpr std::size_t MaxName = 40;

PauseHook pauseHook = nullptr;

// The loops over lines look for a failure every so many lines, not at each: once a failure is
// recorded, reads give empty lines and the end test says "not yet", so the lines passed before
// the look do no harm, and a look at every line would cost a call a line.
constexpr unsigned LinesBetweenLooks = 1024;

ListResult FailedCode(const std::string& what, int code, bool late) {
  std::string words = code == io::DiskWriteError ? "the disk is full" : "input/output error";
  if (code == io::AccessDenied) words = "permission denied";
  return Outcome(ListOutcome::kFailed, what + ": " + words, code, late);
}

// Reads every line of the list (or of its backup), as vandlock reads them, handing each to
// `take` with its number; a list of 0 bytes gives one empty line (the caller decides what that
// means).
template <typename Take>
ListResult ReadLines(const std::string& folder, bool backup, const Take& take) {
  ListFolder dir;
  if (ListResult opened = dir.Open(folder); opened.outcome != ListOutcome::kDone) return opened;
  safe_file::OpenedFile list;
  const ListResult opened = OpenList(dir, &list);
  std::string label = dir.ListName();
  if (backup) {
    if (opened.outcome != ListOutcome::kDone && opened.outcome != ListOutcome::kNoList) {
      return opened;
    }
    const bool hasList = opened.outcome == ListOutcome::kDone;
    safe_file::OpenedFile kept;
    if (ListResult found = OpenBackup(hasList ? list.folder.Get() : dir.Fd(),
                                      hasList ? &list.info : nullptr, &kept);
        found.outcome != ListOutcome::kDone) {
      return found;
    }
    list = std::move(kept);
    label = BackupFileName;
  } else if (opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  TextFile file(label);
  file.Adopt(list.fd.Release(), TextFile::Mode::Reading);
  LastIoResult();
  std::string line;
  line.reserve(MaxLine);
  std::size_t number = 0;
  do {
    ReadLine(file, line, MaxLine, IoCheck::Unchecked);
    take(line, ++number);
    if (number % LinesBetweenLooks == 0) {
      if (const int code = LastIoResult(); code != io::Ok) {
        return FailedCode(label + " cannot be read", code, true);
      }
    }
  } while (!AtEnd(file, IoCheck::Unchecked));
  if (const int code = LastIoResult(); code != io::Ok) {
    return FailedCode(label + " cannot be read", code, true);
  }
  return Done();
}

// A line holding a 10 with no 13 before it: its writer ended lines with LF alone.
bool HasLoneLineFeed(const std::string& line) { return line.find('\n') != std::string::npos; }

}  // namespace

void SetPauseHook(PauseHook hook) { pauseHook = hook; }

void PausePoint(Step step) {
  if (pauseHook != nullptr) pauseHook(step);
}

ListResult Done() { return {}; }

ListResult Outcome(ListOutcome outcome, std::string reason, int code, bool late) {
  return {outcome, std::move(reason), code, late};
}

ListResult Failed(const std::string& what, int error, bool late) {
  // The io code for the errno as the text file layer reports it, except that a failure it cannot
  // place is a refusal.
  int code = CodeFromErrno(error, true);
  if (code == io::WriteFault && error != EIO) code = io::AccessDenied;
  return Outcome(ListOutcome::kFailed, what + ": " + std::strerror(error), code, late);
}

ListResult Refused(const std::string& reason) {
  return Outcome(ListOutcome::kRefused, reason, io::AccessDenied);
}

ListResult GaveUp() {
  return Outcome(ListOutcome::kGaveUp, "the wait for another program was given up",
                 io::AccessDenied);
}

ListResult FromOpen(const std::string& label, const safe_file::OpenOutcome& outcome) {
  switch (outcome.problem) {
    case safe_file::OpenProblem::None: return Done();
    case safe_file::OpenProblem::Missing:
      return Outcome(ListOutcome::kNoList, label + " does not exist", io::FileNotFound);
    case safe_file::OpenProblem::NotPlain: return Refused(label + " is not a plain file");
    case safe_file::OpenProblem::UnsafeLink:
      return Refused(label + " is a link that another user may have made");
    case safe_file::OpenProblem::Changed: return Refused(label + " changed while it was opened");
    case safe_file::OpenProblem::Other: break;
  }
  return Failed(label + " cannot be opened", outcome.error);
}

ListResult ListFolder::Open(const std::string& folder) {
  fd_.Reset(safe_file::OpenFolder(AT_FDCWD, folder.empty() ? "." : folder));
  if (!fd_.Valid()) return Failed("the folder cannot be used", errno);
  return Done();
}

std::string ListFolder::ListName() const { return safe_file::ResolveName(Fd(), ListFileName); }

bool MayChangeList(uid_t user, const struct stat* list) {
  if (user == ::geteuid() || user == 0) return true;
  if (list == nullptr) return false;
  if (user == list->st_uid || (list->st_mode & S_IWOTH) != 0) return true;
  if ((list->st_mode & S_IWGRP) == 0) return false;
  const passwd* entry = ::getpwuid(user);
  if (entry == nullptr) return false;
  if (entry->pw_gid == list->st_gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), list->st_gid) != groups.end();
}


ListResult LockList(const std::string& folder, ListFolder* dir, ListLock* lock,
                    const LockWaitHook& wait, bool mayGoWithout) {
  if (ListResult opened = dir->Open(folder); opened.outcome != ListOutcome::kDone) return opened;
  safe_file::OpenedFile before;
  const bool listThere = OpenList(*dir, &before).outcome == ListOutcome::kDone;
  return lock->Take(*dir, listThere ? &before.info : nullptr, wait, mayGoWithout);
}

ListResult OpenList(const ListFolder& folder, safe_file::OpenedFile* list) {
  const std::string name = folder.ListName();
  return FromOpen(name, safe_file::OpenPlain(folder.Fd(), name, O_RDONLY, 0,
                                             safe_file::Links::KernelRule, list));
}

}  // namespace list_files

using namespace list_files;

std::string ResolveListName(const std::string& folder) {
  ListFolder dir;
  if (dir.Open(folder).outcome != ListOutcome::kDone) return ListFileName;
  return dir.ListName();
}

bool NormaliseName(const std::string& text, std::string* upper, std::string* why) {
  auto refuse = [why](std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return false;
  };
  if (text.empty()) return refuse("the name is empty");
  if (text.size() > MaxName) return refuse("the name is longer than 40 characters");
  std::string result = text;
  for (char& c : result) {
    const bool accepted = c == ' ' || c == '.' || c == '/' || (c >= '0' && c <= ':') ||
                          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\\';
    if (!accepted) {
      return refuse("the name holds a character that is not allowed (only letters, digits, "
                    "blanks and . / : \\ are)");
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper != nullptr) *upper = std::move(result);
  return true;
}

// --- Reading ---------------------------------------------------------------------------------

namespace {

// Every line of the list or of its backup; a file of 0 bytes holds no line at all.
ListResult ReadAllLines(const std::string& folder, bool backup, std::vector<std::string>* lines,
                        std::vector<std::size_t>* loneLineFeeds) {
  lines->clear();
  if (loneLineFeeds != nullptr) loneLineFeeds->clear();
  ListResult result = ReadLines(folder, backup, [&](const std::string& line, std::size_t number) {
    lines->push_back(line);
    if (loneLineFeeds != nullptr && HasLoneLineFeed(line)) loneLineFeeds->push_back(number);
  });
  if (lines->size() == 1 && lines->front().empty()) lines->clear();
  if (result.outcome != ListOutcome::kDone) lines->clear();
  return result;
}

}  // namespace

ListResult ReadListLines(const std::string& folder, std::vector<std::string>* lines,
                         std::vector<std::size_t>* loneLineFeeds) {
  return ReadAllLines(folder, false, lines, loneLineFeeds);
}

ListResult ReadBackupLines(const std::string& folder, std::vector<std::string>* lines,
                           std::vector<std::size_t>* loneLineFeeds) {
  return ReadAllLines(folder, true, lines, loneLineFeeds);
}

ListResult FindNameInList(const std::string& folder, const std::string& name,
                          std::vector<std::size_t>* loneLineFeeds) {
  if (loneLineFeeds != nullptr) loneLineFeeds->clear();
  bool found = false;
  ListResult result = ReadLines(folder, false, [&](const std::string& line, std::size_t number) {
    if (line == name) found = true;
    if (loneLineFeeds != nullptr && HasLoneLineFeed(line)) loneLineFeeds->push_back(number);
  });
  if (result.outcome != ListOutcome::kDone) return result;
  return found ? Done() : Outcome(ListOutcome::kNameAbsent, "the name is not in the list");
}

// --- Changing --------------------------------------------------------------------------------

namespace {


// The list's names, for the log; -1 when they cannot be counted.
long NamesIn(int fd) {
  text_data::DataScan scan;
  return text_data::ScanData(fd, &scan) ? static_cast<long>(scan.names) : -1;
}

ListResult Empty(const std::string& folder, const LockWaitHook& wait, list_log::Change* change) {
  ListFolder dir;
  ListLock lock;
  if (ListResult locked = LockList(folder, &dir, &lock, wait, true);
      locked.outcome != ListOutcome::kDone) {
    return locked;
  }
  const std::string name = dir.ListName();
  safe_file::OpenedFile list;
  // Cut through the descriptor once the file is known: nothing is cut at the end of a link before.
  const safe_file::OpenOutcome existing =
      safe_file::OpenPlain(dir.Fd(), name, O_RDWR, 0, safe_file::Links::KernelRule, &list);
  if (existing.problem == safe_file::OpenProblem::Missing) {
    if (ListResult made = FromOpen(name, safe_file::OpenPlain(dir.Fd(), name, O_WRONLY | O_CREAT,
                                                              0666, safe_file::Links::KernelRule,
                                                              &list));
        made.outcome != ListOutcome::kDone) {
      return made;
    }
    change->before = 0;
    if (lock.Held()) RemoveLeftovers(list);
  } else if (ListResult opened = FromOpen(name, existing); opened.outcome != ListOutcome::kDone) {
    return opened;
  } else {
    change->before = NamesIn(list.fd.Get());
    // The list as it was is kept first; a reset that cannot keep it changes nothing.
    if (lock.Held()) RemoveLeftovers(list);
    if (ListResult kept = CopyAsBackup(list); kept.outcome != ListOutcome::kDone) {
      kept.explain = true;
      return kept;
    }
  }
  if (::ftruncate(list.fd.Get(), 0) != 0) return Failed(name + " cannot be emptied", errno, true);
  change->after = 0;
  return Done();
}

ListResult Append(const std::string& folder, const std::string& name, const LockWaitHook& wait,
                  list_log::Change* change) {
  ListFolder dir;
  ListLock lock;
  if (ListResult locked = LockList(folder, &dir, &lock, wait, true);
      locked.outcome != ListOutcome::kDone) {
    return locked;
  }
  const std::string label = dir.ListName();
  safe_file::OpenedFile list;
  // Read access as well: the end of the data must be found, and a list that cannot be read is
  // never written blind.
  if (ListResult opened = FromOpen(label, safe_file::OpenPlain(dir.Fd(), label,
                                                               O_RDWR | O_APPEND | O_CREAT, 0666,
                                                               safe_file::Links::KernelRule, &list));
      opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  if (lock.Held()) RemoveLeftovers(list);
  const int fd = list.fd.Get();
  const off_t size = list.info.st_size;
  const text_data::AppendPoint point = text_data::FindAppendPoint(fd, size);
  if (point.error != 0) return Failed(label + " cannot be read", point.error, true);
  // A 26 before the last 128 bytes would hide the name from every reader.
  text_data::DataScan scan;
  if (!text_data::ScanData(fd, &scan)) return Failed(label + " cannot be read", errno, true);
  change->before = static_cast<long>(scan.names);
  if (scan.mark >= 0 && scan.mark < point.cut) {
    ListResult early = Refused(label + " ends its data early (a character 26 at byte " +
                               std::to_string(scan.mark) + "): a name added after it would not be seen");
    early.explain = true;
    return early;
  }
  if (point.cut < size && !lock.Held()) {
    // Cutting is safe only when no other change can append between the look and the cut.
    ListResult unlocked = Refused(label + " ends with a character 26 that must be cut off, and "
                                  "without the lock (" + LockFileName + " cannot be made) it "
                                  "cannot be cut safely");
    unlocked.explain = true;
    return unlocked;
  }
  if (point.cut < size && ::ftruncate(fd, point.cut) != 0) {
    return Failed(label + " cannot be written", errno, true);
  }
  std::string line = point.lineEnd ? "\r\n" : "";
  line += name;
  line += "\r\n";
  int error = 0;
  if (!safe_file::WriteAll(fd, line.data(), line.size(), &error)) {
    // Half a line is taken back, so that the list ends as it did.
    if (::ftruncate(fd, point.cut) != 0) {
      // nothing more can be done: the error below is what counts
    }
    return Failed(label + " cannot be written", error, true);
  }
  if (::close(list.fd.Release()) != 0) return Failed(label + " cannot be written", errno, true);
  change->after = change->before + 1;
  return Done();
}

// Puts the backup in the list's place and the list in the backup's, in one step where the file
// system can exchange two names (else: the list gets a hidden second name, the backup is renamed
// over the list, and that second name over the backup).
ListResult Exchange(int folder, const std::string& listName, const safe_file::OpenedFile& list,
                    const safe_file::OpenedFile& backup) {
  if (::renameat2(folder, BackupFileName, folder, listName.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat now {};
    if (::fstatat(folder, listName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == backup.info.st_dev && now.st_ino == backup.info.st_ino) {
      return Done();
    }
    // Another program swapped a name meanwhile: put back what was there.
    ::renameat2(folder, BackupFileName, folder, listName.c_str(), RENAME_EXCHANGE);
    return Refused(std::string(BackupFileName) + " was replaced by another program");
  }
  if (errno != EINVAL && errno != ENOSYS) return Failed("the backup cannot be put back", errno);
  std::string second;
  if (!safe_file::LinkHidden(list.fd.Get(), folder, BackupFileName, &second)) {
    return Failed("the backup cannot be put back", errno);
  }
  platform::PendingFile pending(folder, second);
  if (::renameat(folder, BackupFileName, folder, listName.c_str()) != 0) {
    return Failed("the backup cannot be put back", errno);
  }
  if (::renameat(folder, second.c_str(), folder, BackupFileName) != 0) {
    return Failed("the list as it was cannot be kept as " + std::string(BackupFileName), errno,
                  true);
  }
  pending.Keep();
  return Done();
}

ListResult Restore(const std::string& folder, const LockWaitHook& wait, list_log::Change* change) {
  ListFolder dir;
  ListLock lock;
  if (ListResult locked = LockList(folder, &dir, &lock, wait, false);
      locked.outcome != ListOutcome::kDone) {
    return locked;
  }
  safe_file::OpenedFile list;
  const ListResult opened = OpenList(dir, &list);
  if (opened.outcome != ListOutcome::kDone && opened.outcome != ListOutcome::kNoList) return opened;
  const bool hasList = opened.outcome == ListOutcome::kDone;
  const int place = hasList ? list.folder.Get() : dir.Fd();
  if (hasList) {
    RemoveLeftovers(list);
    if (OtherNames(list) > 0) {
      return Refused(dir.ListName() + " has other names (hard links), which a restore would split");
    }
    if (::geteuid() != 0 && list.info.st_uid != ::geteuid()) {
      return Refused("only root may restore another user's list");
    }
  }
  safe_file::OpenedFile backup;
  if (ListResult found = OpenBackup(place, hasList ? &list.info : nullptr, &backup);
      found.outcome != ListOutcome::kDone) {
    return found;
  }
  change->after = NamesIn(backup.fd.Get());
  if (!hasList) {
    change->before = 0;
    if (::renameat2(place, BackupFileName, place, ListFileName, RENAME_NOREPLACE) != 0) {
      return Failed("the backup cannot be put back", errno);
    }
    safe_file::SyncFolder(place);
    return Done();
  }
  change->before = NamesIn(list.fd.Get());
  // Programs that keep the list open for writing would go on writing to the backup.
  WriterWatch watch(list);
  if (ListResult waited = WaitForNoWriters(watch, list, wait); waited.outcome != ListOutcome::kDone) {
    return waited;
  }
  if (ListResult exchanged = Exchange(place, list.name, list, backup);
      exchanged.outcome != ListOutcome::kDone) {
    return exchanged;
  }
  safe_file::SyncFolder(place);
  return Done();
}

}  // namespace

ListResult EmptyList(const std::string& folder, const LockWaitHook& wait) {
  return list_log::Logged("reset", "", folder,
                          [&](list_log::Change* change) { return Empty(folder, wait, change); });
}

ListResult AppendNameToList(const std::string& folder, const std::string& name,
                            const LockWaitHook& wait) {
  return list_log::Logged("add", name, folder, [&](list_log::Change* change) {
    return Append(folder, name, wait, change);
  });
}

ListResult RestoreBackup(const std::string& folder, const LockWaitHook& wait) {
  return list_log::Logged("restore", "", folder,
                          [&](list_log::Change* change) { return Restore(folder, wait, change); });
}
