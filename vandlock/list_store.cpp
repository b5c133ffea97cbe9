// The list's names, reading, looking up, adding and emptying; the deletion is in list_delete.cpp
// and the lock in list_lock.cpp.
#include "list_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "list_files.h"
#include "list_lock.h"
#include "list_test_points.h"
#include "text_data.h"
#include "text_file.h"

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

// Reads every line of the list, as vandlock reads them, handing each to `take` with its number;
// a list of 0 bytes gives one empty line (the caller decides what that means).
template <typename Take>
ListResult ReadLines(const std::string& folder, const Take& take) {
  ListFolder dir;
  if (ListResult opened = dir.Open(folder); opened.outcome != ListOutcome::kDone) return opened;
  safe_file::OpenedFile list;
  if (ListResult opened = OpenList(dir, &list); opened.outcome != ListOutcome::kDone) return opened;
  const std::string label = dir.ListName();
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

// Hidden lists that a deletion ended by SIGKILL or a power cut left behind. Each one's maker holds
// an flock on it for as long as it works, so one that can be locked now is stale.
void RemoveStaleLists(const safe_file::OpenedFile& list) {
  const int listing = ::openat(list.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!safe_file::IsHiddenFileName(entry->d_name, list.name)) continue;
    safe_file::UniqueFd file(::openat(list.folder.Get(), entry->d_name,
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_nlink != 1) {
      continue;
    }
    const bool ours = info.st_uid == ::geteuid() ||
                      (::geteuid() == 0 && (info.st_uid == 0 || info.st_uid == list.info.st_uid));
    if (!ours || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat now {};
    if (::fstatat(list.folder.Get(), entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
      ::unlinkat(list.folder.Get(), entry->d_name, 0);
    }
  }
  ::closedir(dir);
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

ListResult ReadListLines(const std::string& folder, std::vector<std::string>* lines,
                         std::vector<std::size_t>* loneLineFeeds) {
  lines->clear();
  if (loneLineFeeds != nullptr) loneLineFeeds->clear();
  ListResult result = ReadLines(folder, [&](const std::string& line, std::size_t number) {
    lines->push_back(line);
    if (loneLineFeeds != nullptr && HasLoneLineFeed(line)) loneLineFeeds->push_back(number);
  });
  // A list of 0 bytes holds no line at all.
  if (lines->size() == 1 && lines->front().empty()) lines->clear();
  if (result.outcome != ListOutcome::kDone) lines->clear();
  return result;
}

ListResult FindNameInList(const std::string& folder, const std::string& name,
                          std::vector<std::size_t>* loneLineFeeds) {
  if (loneLineFeeds != nullptr) loneLineFeeds->clear();
  bool found = false;
  ListResult result = ReadLines(folder, [&](const std::string& line, std::size_t number) {
    if (line == name) found = true;
    if (loneLineFeeds != nullptr && HasLoneLineFeed(line)) loneLineFeeds->push_back(number);
  });
  if (result.outcome != ListOutcome::kDone) return result;
  return found ? Done() : Outcome(ListOutcome::kNameAbsent, "the name is not in the list");
}

// --- Changing --------------------------------------------------------------------------------

namespace {

// Takes the lock of the list in `folder`, with the list as it stands before; an add or a reset
// in a folder where the lock file cannot be made goes on without it (see ListLock::Take).
ListResult LockList(const std::string& folder, ListFolder* dir, ListLock* lock,
                    const LockWaitHook& wait) {
  if (ListResult opened = dir->Open(folder); opened.outcome != ListOutcome::kDone) return opened;
  safe_file::OpenedFile before;
  const bool listThere = OpenList(*dir, &before).outcome == ListOutcome::kDone;
  return lock->Take(*dir, listThere ? &before.info : nullptr, wait, true);
}

}  // namespace

ListResult EmptyList(const std::string& folder, const LockWaitHook& wait) {
  ListFolder dir;
  ListLock lock;
  if (ListResult locked = LockList(folder, &dir, &lock, wait); locked.outcome != ListOutcome::kDone) {
    return locked;
  }
  const std::string name = dir.ListName();
  safe_file::OpenedFile list;
  // Cut through the descriptor once the file is known: nothing is cut at the end of a link before.
  if (ListResult opened = FromOpen(name, safe_file::OpenPlain(dir.Fd(), name, O_WRONLY | O_CREAT,
                                                              0666, safe_file::Links::KernelRule,
                                                              &list));
      opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  if (lock.Held()) RemoveStaleLists(list);
  if (::ftruncate(list.fd.Get(), 0) != 0) return Failed(name + " cannot be emptied", errno, true);
  return Done();
}

ListResult AppendNameToList(const std::string& folder, const std::string& name,
                            const LockWaitHook& wait) {
  ListFolder dir;
  ListLock lock;
  if (ListResult locked = LockList(folder, &dir, &lock, wait); locked.outcome != ListOutcome::kDone) {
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
  if (lock.Held()) RemoveStaleLists(list);
  const int fd = list.fd.Get();
  const off_t size = list.info.st_size;
  const text_data::AppendPoint point = text_data::FindAppendPoint(fd, size);
  if (point.error != 0) return Failed(label + " cannot be read", point.error, true);
  // A 26 before the last 128 bytes would hide the name from every reader.
  if (const off_t mark = text_data::FirstEndOfData(fd); mark >= 0 && mark < point.cut) {
    ListResult early = Refused(label + " ends its data early (a character 26 at byte " +
                               std::to_string(mark) + "): a name added after it would not be seen");
    early.explain = true;
    return early;
  } else if (mark == -2) {
    return Failed(label + " cannot be read", errno, true);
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
  return Done();
}
