#include "list_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "file_holders.h"

using namespace zib;

namespace list_files {
namespace {

// The permission bits of the lock file: read and write for the owner, and for the group and
// others only where they may write the list. Without a list: as a new list would be made.
mode_t LockMode(const struct stat* list) {
  mode_t listMode = 0;
  if (list != nullptr) {
    listMode = list->st_mode;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    listMode = 0666 & ~mask;
  }
  return 0600 | ((listMode & S_IWGRP) != 0 ? 0060 : 0) | ((listMode & S_IWOTH) != 0 ? 0006 : 0);
}

}  // namespace

ListResult ListLock::OpenLockFile(const ListFolder& folder, const struct stat* list) {
  ListResult result = OpenLockFileOnce(folder, list);
  if (result.outcome != ListOutcome::kDone) result.explain = true;
  return result;
}

ListResult ListLock::OpenLockFileOnce(const ListFolder& folder, const struct stat* list) {
  const mode_t mode = LockMode(list);
  constexpr int Flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  bool made = true;
  int fd = ::openat(folder.Fd(), LockFileName, Flags | O_CREAT | O_EXCL, mode);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = ::openat(folder.Fd(), LockFileName, Flags);
  }
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return Refused(std::string(LockFileName) + " is a link");
    if (error == EISDIR) return Refused(std::string(LockFileName) + " is a folder");
    if (error == ENXIO) return Refused(std::string(LockFileName) + " is not a plain file");
    return Failed(std::string(LockFileName) + " cannot be opened", error);
  }
  fd_.Reset(fd);
  if (::fstat(fd, &info_) != 0) return Failed(std::string(LockFileName) + " cannot be opened", errno);
  if (!S_ISREG(info_.st_mode)) return Refused(std::string(LockFileName) + " is not a plain file");
  if (info_.st_nlink != 1) return Refused(std::string(LockFileName) + " has other names (links)");
  if (!MayChangeList(info_.st_uid, list)) {
    return Refused(std::string(LockFileName) + " belongs to another user (uid " +
                   std::to_string(info_.st_uid) + "): remove it to go on");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (made && list != nullptr && ::geteuid() == 0 &&
      ::fchown(fd, list->st_uid, list->st_gid) == 0) {
    info_.st_uid = list->st_uid;
  }
  // Our own file, left more open by an older program or a script: closed to non-writers now.
  if ((info_.st_mode & 0777 & ~mode) != 0 && info_.st_uid == ::geteuid()) {
    const mode_t narrowed = (info_.st_mode & 07000) | (info_.st_mode & mode & 0777);
    ::fchmod(fd, narrowed);
  }
  return Done();
}

ListResult ListLock::Take(const ListFolder& folder, const struct stat* list,
                          const LockWaitHook& wait, bool mayGoWithout) {
  for (int tries = 0; tries < 100; ++tries) {
    if (ListResult opened = OpenLockFile(folder, list); opened.outcome != ListOutcome::kDone) {
      struct stat there {};
      const bool missing =
          ::fstatat(folder.Fd(), LockFileName, &there, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
      if (mayGoWithout && missing && opened.outcome == ListOutcome::kFailed) {
        fd_.Reset();
        return Done();
      }
      return opened;
    }
    if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return Failed("the list cannot be locked", errno);
      if (ListResult waited = WaitInTurn(wait); waited.outcome != ListOutcome::kDone) {
        return waited;
      }
    }
    // The lock counts only while the name still is the file that was locked.
    struct stat now {};
    if (::fstatat(folder.Fd(), LockFileName, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == info_.st_dev && now.st_ino == info_.st_ino) {
      if (::fstat(fd_.Get(), &info_) == 0 && info_.st_size != 0) {
        // Lines an older program left in its work file go; the file is the lock and nothing else.
        if (::ftruncate(fd_.Get(), 0) != 0) {
          // the lock holds all the same, and nothing reads the file
        }
      }
      PausePoint(Step::Locked);
      return Done();
    }
    fd_.Reset();
  }
  ListResult replaced = Refused(std::string(LockFileName) + " keeps being replaced by another program");
  replaced.explain = true;
  return replaced;
}

namespace {

// What the waiting thread and the caller share; whichever of them is left last frees it.
struct Waiter {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;     // the thread's flock returned
  int error = 0;          // its errno, 0 when it got the lock
  bool givenUp = false;   // the caller went on without the lock
};

}  // namespace

// A process blocked in flock is woken the moment the lock goes, so a program that takes the lock
// again and again (a script changing the list in a loop) cannot keep it out as it could keep out
// one that only tries now and then. The blocking call runs on a thread of its own, on a second
// descriptor of the same open file, so the hook is still called every 50 ms; a thread whose wait
// was given up lets the lock go again as soon as it gets it. Signals that arrive meanwhile are
// handled on whichever thread the kernel picks; the handlers only remove files and end the
// process, which is right on any thread.
ListResult ListLock::WaitInTurn(const LockWaitHook& wait) {
  const int second = ::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0);
  if (second < 0) return Failed("the list cannot be locked", errno);
  auto waiter = std::make_shared<Waiter>();
  std::thread([waiter, second] {
    int error = 0;
    while (::flock(second, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    std::lock_guard<std::mutex> hold(waiter->mutex);
    waiter->ended = true;
    waiter->error = error;
    if (waiter->givenUp) ::close(second);  // with the caller's descriptor gone, the lock goes
    waiter->changed.notify_all();
  }).detach();
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(waiter->mutex);
  ListWait state;
  state.holder = file_holders::LockHolder(info_.st_dev, info_.st_ino);
  int looks = 0;
  while (true) {
    if (waiter->changed.wait_for(hold, std::chrono::milliseconds(50),
                                 [&] { return waiter->ended; })) {
      ::close(second);  // the lock stays with fd_, the same open file
      if (waiter->error != 0) return Failed("the list cannot be locked", waiter->error);
      return Done();
    }
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    state.seconds = waited.count();
    hold.unlock();
    if (++looks % 20 == 0) state.holder = file_holders::LockHolder(info_.st_dev, info_.st_ino);
    bool goOn = true;
    try {
      goOn = !wait || wait(state);
    } catch (...) {
      // The program ends from inside the hook (its last key, a failed check): the wait is given
      // up as by the hook's answer, and the end goes on.
      hold.lock();
      if (waiter->ended) {
        ::close(second);
      } else {
        waiter->givenUp = true;
      }
      fd_.Reset();
      throw;
    }
    hold.lock();
    if (!goOn && !waiter->ended) {
      waiter->givenUp = true;
      fd_.Reset();  // the thread's descriptor alone keeps the open file, until it is done
      return GaveUp();
    }
  }
}

}  // namespace list_files
