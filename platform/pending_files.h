// Files that must not outlive the work that makes them: a new list written beside the old one
// until it takes its place. Whatever ends the program first removes them: a checked failure, a
// fatal signal (while a PendingFile lives, every signal whose default action ends the process
// removes them before it takes its course, on top of any handler the program has), or the work
// itself when it fails. SIGKILL and a power cut leave them; they are named so that the next
// change can find them and remove them once they are provably stale.
#pragma once

#include <string>

namespace zib::platform {

class PendingFile {
 public:
  // Notes the file `name` in the folder (the handle is duplicated). Signals see at most four at a
  // time; the work removes any number.
  PendingFile(int dirfd, const std::string& name);
  // Removes the file unless Keep was called.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The file has taken its place (or was removed by other means): it is no longer pending.
  void Keep();

 private:
  int dirfd_ = -1;
  std::string name_;
  bool kept_ = false;
  int slot_ = -1;
};

// Removes every pending file. Async-signal-safe.
void RemovePendingFiles();

}  // namespace zib::platform
