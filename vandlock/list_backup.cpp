/*
 * Keeps the list as it was under VANDLOCK.BAK and clears what interrupted changes left in its
 * folder. Both backup makers create a hidden name with signals held and note it as a pending file
 * in the same span; only a successful rename into place calls Keep on that note. KeepAsBackup
 * gives the open list a second name, while CopyAsBackup copies its bytes, ownership and mode and
 * flushes them first. RemoveLeftovers relies on the list's lock being held, so that hidden backup
 * names it finds cannot belong to a change still working.
 */
#include "list_backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>

#include "pending_files.h"
#include "text_file.h"

using namespace zib;

namespace list_files {
namespace {

using safe_file::OpenedFile;
using safe_file::UniqueFd;

// Puts the hidden file `made` in place of VANDLOCK.BAK. A folder there, or another user's file in
// a sticky folder, cannot be replaced: refused.
ListResult PutInPlace(int folder, const std::string& made) {
  if (::renameat(folder, made.c_str(), folder, BackupFileName) == 0) return Done();
  // errno is saved at once, since building the message strings below may change it.
  const int error = errno;
  if (error == EISDIR || error == ENOTEMPTY || error == EEXIST) {
    return Refused(std::string(BackupFileName) + " is a folder");
  }
  if (error == EPERM || error == EACCES) {
    return Refused(std::string(BackupFileName) + " belongs to another user and cannot be replaced");
  }
  return Failed("the list as it was cannot be kept as " + std::string(BackupFileName), error);
}

// Blocks the signals that end the program while a hidden file is made and noted for removal.
class SignalsHeld {
 public:
  SignalsHeld() {
    // sigfillset takes every signal; the kernel ignores blocking SIGKILL and SIGSTOP, which is why
    // RemoveLeftovers exists.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  // Restores the exact mask saved on construction, so a hold inside another leaves the outer one
  // in force.
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

ListResult KeepAsBackup(const OpenedFile& list) {
  std::string made;
  std::optional<platform::PendingFile> pending;
  {
    // Making the hidden name and noting it happen with signals held, so no signal can end the
    // program between the two and leave an unnoted file.
    SignalsHeld held;
    if (!safe_file::LinkHidden(list.fd.Get(), list.folder.Get(), BackupFileName, &made)) {
      return Failed("the list as it was cannot be kept as " + std::string(BackupFileName), errno);
    }
    pending.emplace(list.folder.Get(), made);
  }
  ListResult placed = PutInPlace(list.folder.Get(), made);
  // On a refusal or failure the note is not kept, so the hidden name is not left standing as done.
  if (placed.outcome == ListOutcome::kDone) pending->Keep();
  return placed;
}

ListResult CopyAsBackup(const OpenedFile& list) {
  std::string made;
  UniqueFd copy;
  std::optional<platform::PendingFile> pending;
  {
    SignalsHeld held;
    copy.Reset(safe_file::MakeHiddenFile(list.folder.Get(), BackupFileName, &made));
    if (!copy.Valid()) {
      return Failed("the list as it was cannot be kept as " + std::string(BackupFileName), errno);
    }
    pending.emplace(list.folder.Get(), made);
  }
  const std::string what = "the list as it was cannot be kept as " + std::string(BackupFileName);
  off_t offset = 0;
  while (true) {
    // The kernel advances offset itself; a return of 0 means the list's end was reached.
    const ssize_t moved = ::copy_file_range(list.fd.Get(), &offset, copy.Get(), nullptr, 1 << 30, 0);
    if (moved == 0) break;
    if (moved > 0) continue;
    if (errno == EINTR) continue;
    // These errors mean no kernel copy between these files; any other error fails the copy.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return Failed(what, errno);
    }
    // No kernel copy between these files: by hand.
    char block[1 << 16];
    ssize_t got;
    // The hand copy starts from offset, so bytes the kernel already moved are not written twice.
    while ((got = ::pread(list.fd.Get(), block, sizeof block, offset)) > 0) {
      int error = 0;
      if (!safe_file::WriteAll(copy.Get(), block, static_cast<std::size_t>(got), &error)) {
        return Failed(what, error);
      }
      offset += got;
    }
    if (got < 0) return Failed(what, errno);
    break;
  }
  int error = 0;
  if (!safe_file::CopyOwnership(list.fd.Get(), copy.Get(), &error)) {
    // A user who may change another's list, but not give files away, keeps the copy as their
    // own, with the list's group and mode: no more readable than the list.
    struct stat mine {};
    if (error != EPERM || ::geteuid() == 0 || ::fstat(copy.Get(), &mine) != 0 ||
        ::fchown(copy.Get(), static_cast<uid_t>(-1), list.info.st_gid) != 0 ||
        ::fchmod(copy.Get(), list.info.st_mode & 0777) != 0) {
      return Failed(what, error);
    }
  }
  // The copy's bytes reach the disk before the rename lets it replace the old backup.
  if (::fsync(copy.Get()) != 0) return Failed(what, errno);
  ListResult placed = PutInPlace(list.folder.Get(), made);
  if (placed.outcome == ListOutcome::kDone) pending->Keep();
  return placed;
}

ListResult OpenBackup(int folder, const struct stat* list, OpenedFile* backup) {
  const safe_file::OpenOutcome opened =
      safe_file::OpenPlain(folder, BackupFileName, O_RDONLY, 0, safe_file::Links::Never, backup);
  if (opened.problem == safe_file::OpenProblem::Missing) {
    return Outcome(ListOutcome::kNoList, "there is no " + std::string(BackupFileName),
                   io::FileNotFound);
  }
  if (opened.problem == safe_file::OpenProblem::UnsafeLink) {
    return Refused(std::string(BackupFileName) + " is a link");
  }
  if (!opened.Ok()) return FromOpen(BackupFileName, opened);
  // A second name could belong to another user's file in another folder, so such a backup is not
  // trusted.
  if (backup->info.st_nlink != 1) {
    return Refused(std::string(BackupFileName) + " has other names (links)");
  }
  if (!MayChangeList(backup->info.st_uid, list)) {
    return Refused(std::string(BackupFileName) + " belongs to another user");
  }
  return Done();
}

nlink_t OtherNames(const OpenedFile& list) {
  struct stat backup {};
  const bool sameFile =
      ::fstatat(list.folder.Get(), BackupFileName, &backup, AT_SYMLINK_NOFOLLOW) == 0 &&
      backup.st_dev == list.info.st_dev && backup.st_ino == list.info.st_ino;
  // Worked example: a list with st_nlink 2 whose second name is VANDLOCK.BAK gives 2 - 1 - 1 = 0;
  // with st_nlink 2 and an unrelated backup it gives 1.
  return list.info.st_nlink - 1 - (sameFile ? 1 : 0);
}

void RemoveLeftovers(OpenedFile& list) {
  // Listing "." through the folder's descriptor reads the folder that was opened, even if its path
  // now names another.
  const int listing = ::openat(list.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const bool newList = safe_file::IsHiddenFileName(entry->d_name, list.name);
    const bool backup = safe_file::IsHiddenFileName(entry->d_name, BackupFileName);
    if (!newList && !backup) continue;
    UniqueFd file(::openat(list.folder.Get(), entry->d_name,
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Only the running user's files count, or for root a file of root or of the list's owner.
    const bool ours = info.st_uid == ::geteuid() ||
                      (::geteuid() == 0 && (info.st_uid == 0 || info.st_uid == list.info.st_uid));
    if (!ours) continue;
    // A new list's maker holds an flock on it for as long as it works; a hidden name of the
    // backup is made and renamed under the list's lock, which this change holds.
    if (newList && (info.st_nlink != 1 || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)) continue;
    struct stat now {};
    // The name is looked up again and unlinked only if it is still the file checked, since another
    // program may have replaced it meanwhile.
    if (::fstatat(list.folder.Get(), entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
      ::unlinkat(list.folder.Get(), entry->d_name, 0);
    }
  }
  ::closedir(dir);
  ::fstat(list.fd.Get(), &list.info);
}

}  // namespace list_files
