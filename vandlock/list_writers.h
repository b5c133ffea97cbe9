// Knowing that no program has the list open for writing: a read lease on it. The kernel grants
// the lease only while no process has the file open for writing, and breaks it at the first open
// for writing after; that open then waits until the lease is let go. The break is seen by asking,
// not by a signal: the lease's signal is SIGURG, which does nothing unless a program asks for it.
#pragma once

#include <sys/types.h>

#include "list_files.h"

namespace list_files {

class WriterWatch {
 public:
  explicit WriterWatch(const zib::safe_file::OpenedFile& list);
  ~WriterWatch() { Release(); }
  WriterWatch(const WriterWatch&) = delete;
  WriterWatch& operator=(const WriterWatch&) = delete;

  enum class Take { Held, Busy, Unavailable };
  // Root without CAP_LEASE (a container's default) takes the lease as the file's owner.
  Take TryTake(int* error);
  // True when a program has opened the list for writing since the lease was taken.
  bool Broken() const;
  void Release();

 private:
  int fd_;
  uid_t owner_;
  bool held_ = false;
  bool asOwner_ = false;  // taken through setfsuid
};

// Waits until the lease is held, telling `wait` every 50 ms how long it has waited and who has
// the list open for writing. kGaveUp when the hook gives up; kRefused where no lease can be had.
ListResult WaitForNoWriters(WriterWatch& watch, const zib::safe_file::OpenedFile& list,
                            const LockWaitHook& wait);

}  // namespace list_files
