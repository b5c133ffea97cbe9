/*
 * Uses a read lease on the opened list to learn that no process has it open for writing. TryTake
 * asks for the lease, retrying under the file owner's identity when root is refused, and Release
 * lets it go under the same identity. WaitForNoWriters polls TryTake until the lease is held. The
 * watch copies the list's descriptor and never closes it, so the opened file must outlive it.
 */
#include "list_writers.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "file_holders.h"
#include "text_file.h"

using namespace zib;

namespace list_files {

WriterWatch::WriterWatch(const safe_file::OpenedFile& list)
    : fd_(list.fd.Get()), owner_(list.info.st_uid) {}

WriterWatch::Take WriterWatch::TryTake(int* error) {
  if (held_) return Take::Held;
  // Before every lease: letting one go forgets the signal, and the default, SIGIO, would end the
  // program at the next break.
  ::fcntl(fd_, F_SETSIG, SIGURG);
  // The lease is tried again at once after the signal is set, because a released lease forgets it.
  int result = ::fcntl(fd_, F_SETLEASE, F_RDLCK);
  *error = result == 0 ? 0 : errno;
  if (result != 0 && (*error == EACCES || *error == EPERM) && ::geteuid() == 0) {
    // setfsuid returns the earlier id, which is put back straight after, so only the lease call
    // runs as the owner.
    const int before = ::setfsuid(owner_);
    result = ::fcntl(fd_, F_SETLEASE, F_RDLCK);
    *error = result == 0 ? 0 : errno;
    ::setfsuid(static_cast<uid_t>(before));
    asOwner_ = result == 0;
  }
  if (result == 0) {
    held_ = true;
    return Take::Held;
  }
  // EAGAIN means some process has the file open for writing, so it is worth retrying; any other
  // error means leases cannot be had here.
  return *error == EAGAIN ? Take::Busy : Take::Unavailable;
}

// A watch that holds no lease counts as broken too.
bool WriterWatch::Broken() const { return !held_ || ::fcntl(fd_, F_GETLEASE) != F_RDLCK; }

void WriterWatch::Release() {
  if (!held_) return;
  if (asOwner_) {
    // Taken as the file's owner: only the owner may let it go again.
    const int before = ::setfsuid(owner_);
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::setfsuid(static_cast<uid_t>(before));
  } else {
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
  }
  held_ = false;
  asOwner_ = false;
}

ListResult WaitForNoWriters(WriterWatch& watch, const safe_file::OpenedFile& list,
                            const LockWaitHook& wait) {
  const auto start = std::chrono::steady_clock::now();
  // Both times start a second in the past, so the first pass at once tells the hook and looks up
  // the writer.
  auto lastLook = start - std::chrono::seconds(1);
  auto lastHolder = lastLook;
  ListWait state;
  state.forWriters = true;
  while (true) {
    int error = 0;
    switch (watch.TryTake(&error)) {
      case WriterWatch::Take::Held: return Done();
      case WriterWatch::Take::Unavailable:
        return Outcome(ListOutcome::kRefused,
                       std::string("this system cannot tell whether a program is writing to the "
                                   "list (no file leases: ") +
                           std::strerror(error) + ")",
                       io::AccessDenied);
      case WriterWatch::Take::Busy: break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook >= std::chrono::milliseconds(50)) {
      state.seconds = std::chrono::duration<double>(now - start).count();
      if (now - lastHolder >= std::chrono::seconds(1)) {
        state.holder = file_holders::Writer(list.info.st_dev, list.info.st_ino);
        lastHolder = now;
      }
      lastLook = now;
      if (wait && !wait(state)) return GaveUp();
    }
    // Polls every 2 ms, while the hook hears only every 50 ms and the writer is looked up at most
    // once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace list_files
