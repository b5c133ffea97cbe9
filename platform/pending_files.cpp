/*
 * Deletes a file when its PendingFile is destroyed, unless Keep was called, and also when a fatal
 * signal arrives first. Each PendingFile keeps a duplicate of its directory descriptor and records
 * it with the name in one of four static slots. The first slot holder installs handlers in front
 * of the existing ones, and the last one removes them. The handler unlinks the file of every ready
 * slot, then passes the signal on through the previous action.
 */
#include "pending_files.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "fatal_signals.h"

namespace zib::platform {
namespace {

// Everything a handler reads is written before `ready` is set, and cleared after it is reset.
struct Slot {
  // Exchanged to false before unlinking, so each file is removed at most once.
  std::atomic<bool> ready{false};
  int dirfd = -1;
  char name[NAME_MAX + 1] = {};
};
std::array<Slot, 4> slots;

std::array<struct sigaction, NSIG> previousActions{};
std::atomic<int> handlersInstalled{0};
std::array<bool, NSIG> installed{};

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  RemovePendingFiles();
  errno = savedErrno;
  TakeCourse(sig, info, previousActions[static_cast<std::size_t>(sig)]);
}

// Handlers in front of whatever the program has; signals ignored at start stay ignored.
void InstallHandlers() {
  if (handlersInstalled++ > 0) return;
  ForEachFatalSignal([](int sig) {
    const auto k = static_cast<std::size_t>(sig);
    installed[k] = InstallInFront(sig, OnFatalSignal, &previousActions[k], false);
  });
}

// Puts back the handlers that were there, unless someone has installed others since.
void RemoveHandlers() {
  if (--handlersInstalled > 0) return;
  ForEachFatalSignal([](int sig) {
    if (!installed[static_cast<std::size_t>(sig)]) return;
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == OnFatalSignal) {
      sigaction(sig, &previousActions[static_cast<std::size_t>(sig)], nullptr);
    }
  });
}

}  // namespace

PendingFile::PendingFile(int dirfd, const std::string& name)
    : dirfd_(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0)), name_(name) {
  // When the dup fails or the name is longer than a slot holds, no slot is taken: the destructor
  // still deletes the file, but the signal handler does not.
  if (dirfd_ < 0 || name.size() > NAME_MAX) return;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    Slot& slot = slots[k];
    if (slot.dirfd >= 0) continue;
    slot.dirfd = dirfd_;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot_ = static_cast<int>(k);
    InstallHandlers();
    // Set last, after the name is written and the handlers are installed, so a handler never sees
    // a half-written slot.
    slot.ready = true;
    return;
  }
}

PendingFile::~PendingFile() {
  if (slot_ >= 0) {
    Slot& slot = slots[static_cast<std::size_t>(slot_)];
    slot.ready = false;
    slot.dirfd = -1;
    RemoveHandlers();
  }
  if (!kept_ && dirfd_ >= 0) ::unlinkat(dirfd_, name_.c_str(), 0);
  if (dirfd_ >= 0) ::close(dirfd_);
}

void PendingFile::Keep() {
  kept_ = true;
  if (slot_ >= 0) slots[static_cast<std::size_t>(slot_)].ready = false;
}

void RemovePendingFiles() {
  for (Slot& slot : slots) {
    if (slot.ready.exchange(false)) ::unlinkat(slot.dirfd, slot.name, 0);
  }
}

}  // namespace zib::platform
