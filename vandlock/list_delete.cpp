// Deleting a name: the list's survivors go straight into a new file beside it, which takes the
// list's place in one rename. The phases, each below:
//
//   1. lock, open the list, refuse what cannot be replaced safely, remove stale hidden lists;
//   2. wait until no program has the list open for writing, and take a read lease that says so;
//   3. copy the whole lines that survive into a new hidden file (0600, O_EXCL); a program that
//      opens the list for writing meanwhile breaks the lease and waits in open(2) while the
//      lease is held;
//   4. the last line without a line end (only while the lease is unbroken: otherwise it may be
//      half written), the list's owner, group, attributes and mode, flush;
//   5. keep the old list as VANDLOCK.BAK (a second name, no copy), then rename over the list;
//   6. when the lease was broken, let the programs that broke it go on (their open gets the old
//      list), wait until they have closed it, and carry over what they wrote.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include "list_files.h"
#include "list_backup.h"
#include "list_lock.h"
#include "list_log.h"
#include "list_writers.h"
#include "pending_files.h"
#include "text_data.h"
#include "text_file.h"

using namespace zib;

namespace list_files {
namespace {

using safe_file::OpenedFile;
using safe_file::UniqueFd;

// --- Phase 1: what cannot be replaced safely, and leftovers --------------------------------

ListResult CheckReplaceable(const OpenedFile& list, const std::string& label) {
  // A deletion makes a new file: other names of the old one would go on listing the name.
  if (OtherNames(list) > 0) {
    return Refused(label + " has other names (hard links), which a deletion would split");
  }
  // The new list must get the old one's owner, which only root can give away.
  if (::geteuid() != 0 && list.info.st_uid != ::geteuid()) {
    return Refused("the list's owner cannot be kept: only root may delete from another user's list");
  }
  if (::faccessat(list.folder.Get(), list.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) !=
      0) {
    return Failed(label + " cannot be written", errno);
  }
  return Done();
}


// --- Phase 3 and 4: the copy ---------------------------------------------------------------

// The surviving lines of the old list, written to the new one. Only whole lines are taken while
// programs may still be writing; the last line without a line end is taken at the very end, once
// the lease shows that no one is.
class SurvivorCopy {
 public:
  SurvivorCopy(int from, int to, const std::string& name) : from_(from), to_(to), name_(name) {}

  // Copies the whole lines from where the copy stands to the end of the data as it is now.
  // Returns an errno, 0 on success.
  int CopyWholeLines() {
    buffer_.resize(BlockSize);
    while (!ended_) {
      const ssize_t got = ::pread(from_, buffer_.data(), buffer_.size(), copied_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) return 0;
      std::size_t used = 0;
      if (const int error = CopyBlock(static_cast<std::size_t>(got), &used); error != 0) {
        return error;
      }
      copied_ += static_cast<off_t>(used);
      PausePoint(Step::Copying);
      if (used == 0) return 0;  // only the last line, without its end, is left
    }
    return 0;
  }

  // The data's last line when it has no line end (a line all the same; with `takeTail` false it
  // is left for the carrying over), and the one empty line a list gets when no line survives.
  // Returns an errno, 0 on success.
  int WriteLastLine(bool takeTail) {
    lastLineFrom_ = written_;
    lastLineRemoved_ = 0;
    lastLineNames_ = 0;
    std::string tail = takeTail ? longLine_ : std::string();
    takenUpTo_ = copied_;
    if (takeTail && (!ended_ || dataEnd_ > copied_)) {
      struct stat info {};
      if (::fstat(from_, &info) != 0) return errno;
      const off_t left = info.st_size > copied_ ? info.st_size - copied_ : 0;
      std::string bytes(static_cast<std::size_t>(std::min<off_t>(left, BlockSize)), '\0');
      const ssize_t got = ::pread(from_, bytes.data(), bytes.size(), copied_);
      if (got < 0) return errno;
      bytes.resize(static_cast<std::size_t>(got));
      if (const auto mark = bytes.find(text_data::EndOfData); mark != std::string::npos) {
        bytes.resize(mark);
      }
      takenUpTo_ = copied_ + static_cast<off_t>(bytes.size());
      if (tail.empty()) tail = bytes;
    }
    // Data of no bytes at all are read as one empty line, as vandlock reads a list.
    const bool noData = copied_ == 0 && tail.empty() && !inLongLine_;
    const bool lineThere = !tail.empty() || (takeTail && (inLongLine_ || noData));
    if (!tail.empty() && tail.back() == '\r') tail.pop_back();
    std::string line;
    if (lineThere && (!tail.empty() || inLongLine_)) {
      ++names_;
      lastLineNames_ = 1;
    }
    if (lineThere && tail == name_) {
      lastLineRemoved_ = 1;
      ++removed_;
    } else if (lineThere) {
      line = tail.substr(0, MaxLine) + "\r\n";
    }
    if (written_ + static_cast<off_t>(line.size()) == 0) line = "\r\n";
    return Write(line.data(), line.size());
  }

  // Takes back what WriteLastLine wrote, when the copy is to go on after all.
  int UndoLastLine() {
    if (lastLineFrom_ < 0) return 0;
    if (::ftruncate(to_, lastLineFrom_) != 0 || ::lseek(to_, lastLineFrom_, SEEK_SET) < 0) {
      return errno;
    }
    written_ = lastLineFrom_;
    removed_ -= lastLineRemoved_;
    names_ -= lastLineNames_;
    lastLineFrom_ = -1;
    return 0;
  }

  // Starts again from nothing: the old list shrank, so it was not only appended to.
  int Restart() {
    if (::ftruncate(to_, 0) != 0 || ::lseek(to_, 0, SEEK_SET) < 0) return errno;
    copied_ = written_ = dataEnd_ = takenUpTo_ = 0;
    ended_ = inLongLine_ = false;
    longLine_.clear();
    removed_ = lastLineRemoved_ = names_ = lastLineNames_ = 0;
    lastLineFrom_ = -1;
    return 0;
  }

  std::size_t Removed() const { return removed_; }
  // The lines that hold something, the removed ones included.
  std::size_t Names() const { return names_; }
  off_t Copied() const { return copied_; }
  bool Ended() const { return ended_; }
  // The old list's bytes taken, the last line included (after WriteLastLine).
  off_t TakenUpTo() const { return takenUpTo_; }

 private:
  // Small enough to leave the program's peak memory where it was, large enough for few calls.
  static constexpr std::size_t BlockSize = 32 * 1024;

  // The whole lines in buffer_[0, size): survivors are written out in runs taken straight from
  // the buffer, a line that is not in the list's own form (a lone 13, over 255 characters) on
  // its own as vandlock writes it. *used gets the bytes taken: whole lines, and the start of a
  // line longer than a block, whose first 255 characters are kept.
  int CopyBlock(std::size_t size, std::size_t* used) {
    const char* data = buffer_.data();
    std::size_t end = size;
    bool markHere = false;
    if (const void* mark = std::memchr(data, text_data::EndOfData, size)) {
      end = static_cast<std::size_t>(static_cast<const char*>(mark) - data);
      markHere = true;
    }
    std::size_t line = 0;
    std::size_t runFrom = 0;
    auto flushRun = [&](std::size_t upTo) {
      const int error = upTo > runFrom ? Write(data + runFrom, upTo - runFrom) : 0;
      runFrom = upTo;
      return error;
    };
    while (line < end) {
      const auto* cr = static_cast<const char*>(std::memchr(data + line, '\r', end - line));
      if (cr == nullptr) break;
      const auto crAt = static_cast<std::size_t>(cr - data);
      // A 13 with nothing after it yet may still get its 10.
      if (crAt + 1 >= end && !markHere) break;
      const bool lineFeed = crAt + 1 < end && data[crAt + 1] == '\n';
      const std::size_t next = crAt + (lineFeed ? 2 : 1);
      const std::size_t length = crAt - line;
      if (length > 0 || inLongLine_) ++names_;
      if (inLongLine_) {
        inLongLine_ = false;
        std::string own = longLine_ + "\r\n";
        longLine_.clear();
        runFrom = next;
        if (const int error = Write(own.data(), own.size()); error != 0) return error;
      } else if (length == name_.size() && std::memcmp(data + line, name_.data(), length) == 0) {
        if (const int error = flushRun(line); error != 0) return error;
        runFrom = next;
        ++removed_;
      } else if (!lineFeed || length > static_cast<std::size_t>(MaxLine)) {
        if (const int error = flushRun(line); error != 0) return error;
        std::string own(data + line, std::min<std::size_t>(length, MaxLine));
        own += "\r\n";
        runFrom = next;
        if (const int error = Write(own.data(), own.size()); error != 0) return error;
      }
      line = next;
    }
    if (const int error = flushRun(line); error != 0) return error;
    if (markHere) {
      ended_ = true;  // nothing after a 26 is data
      dataEnd_ = copied_ + static_cast<off_t>(end);
    } else if (line == 0 && size == BlockSize) {
      // A line longer than a block: its first 255 characters are what a reader keeps.
      if (!inLongLine_) longLine_.assign(data, MaxLine);
      inLongLine_ = true;
      line = size;
    }
    *used = line;
    return 0;
  }

  int Write(const char* data, std::size_t size) {
    int error = 0;
    if (!safe_file::WriteAll(to_, data, size, &error)) return error;
    written_ += static_cast<off_t>(size);
    return 0;
  }

  int from_;
  int to_;
  const std::string& name_;
  std::string buffer_;
  off_t copied_ = 0;   // the old list's bytes taken as whole lines
  off_t written_ = 0;  // the new list's bytes
  bool ended_ = false;
  off_t dataEnd_ = 0;  // where a 26 ends the data, once ended_
  std::size_t removed_ = 0;
  std::size_t names_ = 0;
  bool inLongLine_ = false;
  std::string longLine_;
  off_t takenUpTo_ = 0;
  off_t lastLineFrom_ = -1;  // where WriteLastLine began, until taken back
  std::size_t lastLineRemoved_ = 0;
  std::size_t lastLineNames_ = 0;
};

// --- Phase 6: lines written late ------------------------------------------------------------

// What a program that opened the old list just before the rename wrote to it, carried over to
// the new list once the program has closed it: everything after what the copy took, up to a 26,
// with a line end added to a last line that lacks one.
//
// A program that found the list's name just before the rename may open the old file only after
// it (a script appending flat out is nearly always between the two): its open breaks the lease
// held on the old file, and its lines are carried over like the others. So the lease is kept for
// LateOpenerGrace after the rename before the deletion ends, whether or not a writer was seen: a
// script that rests between its lines, or adds one now and then, has the list closed while the
// deletion looks and is caught between the two all the same, and on a busy machine the time
// between them is the scheduler's, not the script's. Only a program held up longer than that
// between finding the name and opening the file would write to the old file, the backup, alone:
// the kernel takes a file's write access only after the name was looked up, and no lease sees an
// open before it has taken it.
constexpr auto LateOpenerGrace = std::chrono::milliseconds(250);

ListResult CarryOverLateLines(WriterWatch& watch, const OpenedFile& list, int newList,
                              off_t from, bool ended, const LockWaitHook& wait) {
  const auto renamed = std::chrono::steady_clock::now();
  ::fcntl(newList, F_SETFL, ::fcntl(newList, F_GETFL) | O_APPEND);
  while (true) {
    if (!watch.Broken()) {
      if (std::chrono::steady_clock::now() - renamed >= LateOpenerGrace) return Done();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    PausePoint(Step::CarryingOver);
    watch.Release();
    if (ListResult waited = WaitForNoWriters(watch, list, wait);
        waited.outcome != ListOutcome::kDone) {
      waited.late = true;
      if (waited.outcome == ListOutcome::kGaveUp) {
        waited.outcome = ListOutcome::kFailed;
        waited.reason = "a program still writing to the old list was not waited for: its lines "
                        "may be missing";
        waited.code = io::WriteFault;
      }
      return waited;
    }
    struct stat info {};
    if (ended || ::fstat(list.fd.Get(), &info) != 0 || info.st_size <= from) continue;
    std::string bytes(static_cast<std::size_t>(info.st_size - from), '\0');
    const ssize_t got = ::pread(list.fd.Get(), bytes.data(), bytes.size(), from);
    if (got < 0) return Failed("lines written meanwhile cannot be read", errno, true);
    bytes.resize(static_cast<std::size_t>(got));
    from += got;
    if (const auto mark = bytes.find(text_data::EndOfData); mark != std::string::npos) {
      bytes.resize(mark);
      ended = true;
    }
    if (!text_data::EndsWithLineEnd(bytes.data(), bytes.size())) bytes += "\r\n";
    int error = 0;
    if (!safe_file::WriteAll(newList, bytes.data(), bytes.size(), &error) ||
        (::fsync(newList) != 0 && (error = errno) != 0)) {
      return Failed("lines written meanwhile cannot be carried over", error, true);
    }
  }
}

// --- The deletion ----------------------------------------------------------------------------

// Phases 2 to 5. A lease broken before the rename (a program opened the list for writing) is
// waited out and the copy goes on from where it stood, so that the list is replaced while no one
// writes it and nothing is left to carry over. Only where programs keep opening it (appenders
// flat out) does the rename go ahead after a second of such rounds, and their lines are carried
// over (phase 6). A failure of the copy's reads and writes is "late", as a failed checked step of
// the copy is: vandlock stops with its run-time error; the list is whole either way.
ListResult CopyAndReplace(WriterWatch& watch, const OpenedFile& list, int newList,
                          const std::string& madeName, const std::string& name,
                          const LockWaitHook& wait, SurvivorCopy& copy) {
  constexpr auto TimeBeforeCarryingOver = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  bool owned = false;
  while (true) {
    const bool lastRound = std::chrono::steady_clock::now() - start >= TimeBeforeCarryingOver;
    if (ListResult waited = WaitForNoWriters(watch, list, wait);
        waited.outcome != ListOutcome::kDone) {
      return waited;
    }
    struct stat now {};
    if (::fstat(list.fd.Get(), &now) != 0) return Failed(name + " cannot be read", errno, true);
    if (now.st_size < copy.Copied()) {
      if (const int error = copy.Restart(); error != 0) {
        return Failed("the new list cannot be written", error, true);
      }
    }
    if (const int error = copy.CopyWholeLines(); error != 0) {
      return Failed("the list cannot be copied", error, true);
    }
    if (watch.Broken() && !lastRound) {
      watch.Release();
      continue;
    }
    if (const int error = copy.WriteLastLine(!watch.Broken()); error != 0) {
      return Failed("the new list cannot be written", error, true);
    }
    if (copy.Removed() == 0) return Outcome(ListOutcome::kNameAbsent, "the name is not in the list");
    int error = 0;
    if (!owned && !safe_file::CopyOwnership(list.fd.Get(), newList, &error)) {
      return Failed("the list's owner, mode and attributes cannot be kept", error);
    }
    owned = true;
    if (::fsync(newList) != 0) return Failed("the new list cannot be written", errno, true);
    PausePoint(Step::BeforeRename);
    if (watch.Broken() && !lastRound) {
      if (const int undo = copy.UndoLastLine(); undo != 0) {
        return Failed("the new list cannot be written", undo, true);
      }
      watch.Release();
      continue;
    }
    // The name must still be the file that was copied.
    struct stat named {};
    if (::fstatat(list.folder.Get(), list.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != list.info.st_dev || named.st_ino != list.info.st_ino) {
      return Refused(name + " was replaced by another program");
    }
    if (ListResult kept = KeepAsBackup(list); kept.outcome != ListOutcome::kDone) return kept;
    PausePoint(Step::Renaming);  // a writer that opens the list from here on is carried over
    if (::renameat(list.folder.Get(), madeName.c_str(), list.folder.Get(), list.name.c_str()) != 0) {
      return Failed("the new list cannot take the old one's place", errno, true);
    }
    PausePoint(Step::AfterRename);
    return Done();
  }
}

}  // namespace

}  // namespace list_files

namespace list_files {
namespace {

ListResult DeleteName(const std::string& folder, const std::string& name, std::size_t* removed,
                      const LockWaitHook& wait, list_log::Change* change) {
  // Phase 1.
  ListFolder dir;
  ListLock lock;
  if (ListResult locked = LockList(folder, &dir, &lock, wait, false);
      locked.outcome != ListOutcome::kDone) {
    return locked;
  }
  OpenedFile list;
  if (ListResult opened = OpenList(dir, &list); opened.outcome != ListOutcome::kDone) return opened;
  const std::string label = dir.ListName();
  RemoveLeftovers(list);
  if (ListResult checked = CheckReplaceable(list, label); checked.outcome != ListOutcome::kDone) {
    return checked;
  }

  // The new list, beside the old one; the signals that end the program wait while it is made and
  // noted for removal.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &saved);
  std::string madeName;
  UniqueFd newList(safe_file::MakeHiddenFile(list.folder.Get(), list.name, &madeName));
  const int makeError = errno;
  std::optional<platform::PendingFile> pending;
  if (newList.Valid()) pending.emplace(list.folder.Get(), madeName);
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (!newList.Valid()) return Failed("a new list cannot be made in the folder", makeError);
  ::flock(newList.Get(), LOCK_EX);  // for as long as this deletion works on it (see RemoveLeftovers)

  WriterWatch watch(list);
  SurvivorCopy copy(list.fd.Get(), newList.Get(), name);
  ListResult replaced = CopyAndReplace(watch, list, newList.Get(), madeName, label, wait, copy);
  change->before = static_cast<long>(copy.Names());
  if (replaced.outcome != ListOutcome::kDone) return replaced;
  change->after = static_cast<long>(copy.Names() - (name.empty() ? 0 : copy.Removed()));
  pending->Keep();

  // Phase 6.
  if (ListResult carried = CarryOverLateLines(watch, list, newList.Get(), copy.TakenUpTo(),
                                              copy.Ended(), wait);
      carried.outcome != ListOutcome::kDone) {
    return carried;
  }
  watch.Release();
  safe_file::SyncFolder(list.folder.Get());
  if (removed != nullptr) *removed = copy.Removed();
  return Done();
}

}  // namespace
}  // namespace list_files

ListResult DeleteNameFromList(const std::string& folder, const std::string& name,
                              std::size_t* removed, const LockWaitHook& wait) {
  if (removed != nullptr) *removed = 0;
  return list_log::Logged("delete", name, folder, [&](list_log::Change* change) {
    return list_files::DeleteName(folder, name, removed, wait, change);
  });
}
