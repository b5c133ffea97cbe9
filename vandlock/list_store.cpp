#include "list_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "text_file.h"

namespace {

constexpr char ListFileName[] = "VANDLOCK.LST";
constexpr char WorkFileName[] = "VANDLOCK.TMP";
constexpr int MaxLine = 255;
constexpr std::size_t MaxName = 40;
constexpr char EndOfData = 26;

std::string FolderOf(const std::string& folder) { return folder.empty() ? "." : folder; }

std::string InFolder(const std::string& folder, const std::string& name) {
  const std::string dir = FolderOf(folder);
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

ListResult Done() { return {}; }

ListResult Outcome(ListOutcome outcome, std::string reason, int code = 0, bool late = false) {
  return {outcome, std::move(reason), code, late};
}

// The io code for an errno, as the text file layer reports it, except that a failure it cannot
// place is a refusal, and an input or output error a write fault.
int IoCode(int error) {
  if (error == EIO) return io::WriteFault;
  const int code = CodeFromErrno(error, true);
  return code == io::WriteFault ? io::AccessDenied : code;
}

std::string Why(const std::string& what, int error) { return what + ": " + std::strerror(error); }

ListResult Failed(const std::string& what, int error, bool late = false) {
  return Outcome(ListOutcome::kFailed, Why(what, error), IoCode(error), late);
}

ListResult FailedCode(const std::string& what, int code, bool late) {
  std::string words = code == io::DiskWriteError ? "the disk is full" : "input/output error";
  if (code == io::AccessDenied) words = "permission denied";
  return Outcome(ListOutcome::kFailed, what + ": " + words, code, late);
}

ListResult Refused(const std::string& reason) {
  return Outcome(ListOutcome::kRefused, reason, io::AccessDenied);
}

// --- The lock --------------------------------------------------------------------------------

// An exclusive flock on the folder that holds the list. The folder outlives every rename of the
// list, so one lock covers the old list, the new one and the work files.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets the lock go
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  ListResult Take(const std::string& folder, const LockWaitHook& wait) {
    fd_ = ::open(FolderOf(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return Failed("the folder cannot be locked", errno);
    if (!wait) {
      while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) return Failed("the list cannot be locked", errno);
      }
      return Done();
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Done();
    if (errno != EWOULDBLOCK && errno != EINTR) return Failed("the list cannot be locked", errno);
    return WaitInTurn(wait);
  }

 private:
  // What the waiting thread and the caller share; whichever of them is left last frees it.
  struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;      // the thread's flock returned
    int error = 0;           // its errno, 0 when it got the lock
    bool given_up = false;   // the caller went on without the lock
  };

  // A process blocked in flock is woken the moment the lock goes, so a program that takes the
  // lock again and again (a script changing the list in a loop) cannot keep it out as it could
  // keep out one that only tries now and then. The blocking call runs on a thread of its own, on
  // a second descriptor of the same open folder, so the hook is still called every 50 ms; a
  // thread whose wait was given up lets the lock go again as soon as it gets it.
  ListResult WaitInTurn(const LockWaitHook& wait) {
    const int second = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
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
      if (waiter->given_up) ::close(second);  // with the caller's descriptor gone, the lock goes
      waiter->changed.notify_all();
    }).detach();
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(waiter->mutex);
    while (true) {
      if (waiter->changed.wait_for(hold, std::chrono::milliseconds(50),
                                   [&] { return waiter->ended; })) {
        ::close(second);  // the lock stays with fd_, the same open folder
        if (waiter->error != 0) return Failed("the list cannot be locked", waiter->error);
        return Done();
      }
      const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
      hold.unlock();
      const bool goOn = wait(waited.count());
      hold.lock();
      if (!goOn && !waiter->ended) {
        waiter->given_up = true;
        ::close(fd_);  // the thread's descriptor alone keeps the open folder, until it is done
        fd_ = -1;
        return Outcome(ListOutcome::kFailed, "another program is changing the list",
                       io::AccessDenied);
      }
    }
  }

  int fd_ = -1;
};

// --- Opening without being redirected --------------------------------------------------------

// A link in the folder is followed only where the kernel's rule for sticky folders would follow
// it: the link belongs to the running user or to root, or no one but them can write the folder.
bool LinkMayBeFollowed(const std::string& folder, const struct stat& link) {
  const uid_t me = ::geteuid();
  if (link.st_uid == me || link.st_uid == 0) return true;
  struct stat dir {};
  if (::stat(FolderOf(folder).c_str(), &dir) != 0) return false;
  return (dir.st_uid == me || dir.st_uid == 0) && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

struct OpenFile {
  int fd = -1;
  struct stat info {};
  bool throughLink = false;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a file of the folder that may be a link by the rule above. Never blocks on a FIFO or a
// device, and refuses anything but a plain file.
ListResult OpenAllowingLinks(const std::string& folder, const std::string& name, int flags,
                             mode_t mode, OpenFile* file) {
  const std::string path = InFolder(folder, name);
  flags |= O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  file->fd = ::open(path.c_str(), flags | O_NOFOLLOW, mode);
  if (file->fd < 0 && errno == ELOOP) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      return Refused(name + " changed while it was opened");
    }
    if (!LinkMayBeFollowed(folder, link)) {
      return Refused(name + " is another user's link");
    }
    file->fd = ::open(path.c_str(), flags, mode);
    struct stat again {};
    if (file->fd >= 0 && (::lstat(path.c_str(), &again) != 0 || again.st_ino != link.st_ino ||
                          again.st_dev != link.st_dev)) {
      return Refused(name + " changed while it was opened");
    }
    file->throughLink = true;
  }
  if (file->fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      return Outcome(ListOutcome::kNoList, name + " does not exist", io::FileNotFound);
    }
    if (error == ENXIO || error == ELOOP) return Refused(name + " is not a plain file");
    return Failed(name + " cannot be opened", error);
  }
  if (::fstat(file->fd, &file->info) != 0) return Failed(name + " cannot be opened", errno);
  if (!S_ISREG(file->info.st_mode)) return Refused(name + " is not a plain file");
  ::fcntl(file->fd, F_SETFL, ::fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
  return Done();
}

// Opens a work file of the folder: never through a link, and only a plain file.
ListResult OpenWorkFile(const std::string& path, const std::string& label, int flags, mode_t mode,
                        OpenFile* file) {
  file->fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (file->fd < 0) {
    const int error = errno;
    if (error == ELOOP) return Refused(label + " is a link");
    if (error == ENXIO) return Refused(label + " is not a plain file");
    if (error == EISDIR) return Refused(label + " is a folder");
    return Failed(label + " cannot be written", error);
  }
  if (::fstat(file->fd, &file->info) != 0) return Failed(label + " cannot be opened", errno);
  if (!S_ISREG(file->info.st_mode)) return Refused(label + " is not a plain file");
  ::fcntl(file->fd, F_SETFL, ::fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
  return Done();
}

bool WriteAll(int fd, const char* data, std::size_t size, int* error) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *error = put == 0 ? ENOSPC : errno;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// --- Signals during a deletion ---------------------------------------------------------------

// The path of the new list while it is being written, for the signal handler to remove.
char pendingReplacement[PATH_MAX + 64];
constexpr int CleanedSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction savedActions[3];
volatile sig_atomic_t cleanupInstalled = 0;

void RemoveReplacementAndDie(int sig) {
  if (pendingReplacement[0] != '\0') ::unlink(pendingReplacement);
  for (int k = 0; k < 3; ++k) {
    if (CleanedSignals[k] == sig) ::sigaction(sig, &savedActions[k], nullptr);
  }
  ::raise(sig);  // delivered on return, to the handler that was there before (or the default)
}

// While it lives, SIGTERM, SIGHUP and SIGINT first remove the unfinished new list, then act as
// they would have.
class ReplacementGuard {
 public:
  ReplacementGuard() {
    pendingReplacement[0] = '\0';
    struct sigaction action {};
    action.sa_handler = RemoveReplacementAndDie;
    sigemptyset(&action.sa_mask);
    for (int sig : CleanedSignals) sigaddset(&action.sa_mask, sig);
    for (int k = 0; k < 3; ++k) {
      ::sigaction(CleanedSignals[k], nullptr, &savedActions[k]);
      installed_[k] = savedActions[k].sa_handler != SIG_IGN;
      if (installed_[k]) ::sigaction(CleanedSignals[k], &action, nullptr);
    }
  }
  ~ReplacementGuard() {
    for (int k = 0; k < 3; ++k) {
      if (installed_[k]) ::sigaction(CleanedSignals[k], &savedActions[k], nullptr);
    }
    pendingReplacement[0] = '\0';
  }
  void Note(const std::string& path) {
    std::strncpy(pendingReplacement, path.c_str(), sizeof pendingReplacement - 1);
  }
  ReplacementGuard(const ReplacementGuard&) = delete;
  ReplacementGuard& operator=(const ReplacementGuard&) = delete;

 private:
  bool installed_[3] = {};
};

void SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The loops over lines look for a failure every so many lines, not at each: once a failure is
// recorded, reads give empty lines, writes do nothing and the end test says "not yet", so the
// lines passed before the look do no harm, and a look at every line would cost a call a line.
constexpr unsigned LinesBetweenLooks = 1024;

// Copies lines from one file to the other, leaving out those equal to *skip (when given). A line
// is read before the first end test, so an empty file gives one empty line. Returns an io code.
int CopyLines(TextFile& from, TextFile& to, const std::string* skip, std::size_t* skipped) {
  std::string line;
  line.reserve(MaxLine);
  unsigned lines = 0;
  do {
    ReadLine(from, line, MaxLine, IoCheck::Unchecked);
    if (skip != nullptr && line == *skip) {
      ++*skipped;
    } else {
      WriteLine(to, line, IoCheck::Unchecked);
    }
    if (++lines % LinesBetweenLooks == 0) {
      if (const int code = LastIoResult(); code != io::Ok) return code;
    }
  } while (!AtEnd(from, IoCheck::Unchecked));
  return LastIoResult();
}

// What programs appended to the list after `*from`, as lines to carry over. With `whole` only
// whole lines are taken (a line may still be on its way); without, everything, with a line end
// added when the last line lacks one. Nothing after a 26 is data: once one is seen, *ended is set
// and nothing more is taken.
std::string AppendedLines(int fd, off_t* from, bool whole, bool* ended) {
  struct stat info {};
  if (*ended || ::fstat(fd, &info) != 0 || info.st_size <= *from) return {};
  std::string bytes(static_cast<std::size_t>(info.st_size - *from), '\0');
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), *from);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (const auto end = bytes.find(EndOfData); end != std::string::npos) {
    bytes.resize(end);
    *ended = true;
    whole = false;
  }
  if (whole) {
    const auto lastEnd = bytes.find_last_of('\n');
    bytes.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
  }
  *from += static_cast<off_t>(bytes.size());
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') bytes += "\r\n";
  return bytes;
}

// After the rename, the old list may still be open for writing in a program that opened it just
// before: its lines go to the new list once it has closed it. A read lease on the old file is
// granted only when no one has it open for writing; where the lease cannot be had (the list
// belongs to someone else), a short wait stands in for it.
void CarryOverLateLines(int oldFd, int newFd, off_t* from, bool* ended) {
  auto carry = [&](bool whole) {
    const std::string lines = AppendedLines(oldFd, from, whole, ended);
    int error = 0;
    if (!lines.empty()) WriteAll(newFd, lines.data(), lines.size(), &error);
  };
  for (int tries = 0;; ++tries) {
    carry(true);
    if (::fcntl(oldFd, F_SETLEASE, F_RDLCK) == 0) {
      ::fcntl(oldFd, F_SETLEASE, F_UNLCK);
      break;
    }
    if (errno != EAGAIN || tries >= 2000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  carry(false);
}

// Opens the list `name` for reading into `file`, by the rules for links and strange files.
ListResult OpenListToRead(const std::string& folder, const std::string& name, TextFile& file) {
  OpenFile list;
  if (ListResult opened = OpenAllowingLinks(folder, name, O_RDONLY, 0, &list);
      opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  file.Adopt(list.fd, TextFile::Mode::Reading);
  list.fd = -1;
  LastIoResult();
  return Done();
}

}  // namespace

// --- Names -----------------------------------------------------------------------------------

std::string ResolveListName(const std::string& folder) {
  struct stat info {};
  if (::lstat(InFolder(folder, ListFileName).c_str(), &info) == 0) return ListFileName;
  std::string found;
  if (DIR* dir = ::opendir(FolderOf(folder).c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string candidate = entry->d_name;
      if (candidate.size() == sizeof ListFileName - 1 &&
          ::strcasecmp(candidate.c_str(), ListFileName) == 0 &&
          (found.empty() || candidate < found)) {
        found = candidate;
      }
    }
    ::closedir(dir);
  }
  return found.empty() ? ListFileName : found;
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

ListResult ReadListLines(const std::string& folder, std::vector<std::string>* lines) {
  lines->clear();
  const std::string name = ResolveListName(folder);
  TextFile file(name);
  if (ListResult opened = OpenListToRead(folder, name, file); opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  if (AtEnd(file, IoCheck::Unchecked)) return Done();
  std::string line;
  do {
    ReadLine(file, line, MaxLine, IoCheck::Unchecked);
    if (const int code = LastIoResult(); code != io::Ok) {
      lines->clear();
      return FailedCode(name + " cannot be read", code, true);
    }
    lines->push_back(line);
  } while (!AtEnd(file, IoCheck::Unchecked));
  if (const int code = LastIoResult(); code != io::Ok) {
    lines->clear();
    return FailedCode(name + " cannot be read", code, true);
  }
  return Done();
}

ListResult FindNameInList(const std::string& folder, const std::string& name) {
  const std::string listName = ResolveListName(folder);
  TextFile file(listName);
  if (ListResult opened = OpenListToRead(folder, listName, file);
      opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  bool found = false;
  std::string line;
  unsigned lines = 0;
  // A line is read before the first end test, so a list of 0 bytes gives one empty line.
  do {
    ReadLine(file, line, MaxLine, IoCheck::Unchecked);
    if (line == name) found = true;
    if (++lines % LinesBetweenLooks == 0) {
      if (const int code = LastIoResult(); code != io::Ok) {
        return FailedCode(listName + " cannot be read", code, true);
      }
    }
  } while (!AtEnd(file, IoCheck::Unchecked));
  if (const int code = LastIoResult(); code != io::Ok) {
    return FailedCode(listName + " cannot be read", code, true);
  }
  return found ? Done() : Outcome(ListOutcome::kNameAbsent, "the name is not in the list");
}

// --- Changing --------------------------------------------------------------------------------

ListResult EmptyList(const std::string& folder, const LockWaitHook& wait) {
  FolderLock lock;
  if (ListResult locked = lock.Take(folder, wait); locked.outcome != ListOutcome::kDone) {
    return locked;
  }
  const std::string name = ResolveListName(folder);
  OpenFile list;
  if (ListResult opened = OpenAllowingLinks(folder, name, O_WRONLY | O_CREAT, 0666, &list);
      opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  if (::ftruncate(list.fd, 0) != 0) return Failed(name + " cannot be emptied", errno, true);
  return Done();
}

ListResult AppendNameToList(const std::string& folder, const std::string& name,
                            const LockWaitHook& wait) {
  FolderLock lock;
  if (ListResult locked = lock.Take(folder, wait); locked.outcome != ListOutcome::kDone) {
    return locked;
  }
  const std::string listName = ResolveListName(folder);
  OpenFile list;
  // Read access as well: the end of the data must be found, and a list that cannot be read is
  // never written blind.
  if (ListResult opened =
          OpenAllowingLinks(folder, listName, O_RDWR | O_APPEND | O_CREAT, 0666, &list);
      opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  // A 26 in the last 128 bytes ends the data: it and all after it are cut off first.
  off_t size = list.info.st_size;
  char tail[128];
  const off_t tailStart = size > 128 ? size - 128 : 0;
  const ssize_t got = ::pread(list.fd, tail, static_cast<std::size_t>(size - tailStart), tailStart);
  if (got < 0) return Failed(listName + " cannot be read", errno, true);
  std::size_t kept = static_cast<std::size_t>(got);
  if (const void* eof = std::memchr(tail, EndOfData, kept)) {
    kept = static_cast<std::size_t>(static_cast<const char*>(eof) - tail);
    size = tailStart + static_cast<off_t>(kept);
    if (::ftruncate(list.fd, size) != 0) {
      return Failed(listName + " cannot be written", errno, true);
    }
  }
  // The new name must not join a last line that has no line end; a lone 13 ends a line too.
  std::string line;
  if (kept > 0 && tail[kept - 1] != '\r' &&
      !(kept >= 2 && tail[kept - 2] == '\r' && tail[kept - 1] == '\n')) {
    line = "\r\n";
  }
  line += name;
  line += "\r\n";
  int error = 0;
  if (!WriteAll(list.fd, line.data(), line.size(), &error)) {
    // Half a line is taken back, so that the list ends as it did.
    if (::ftruncate(list.fd, size) != 0) {
      // nothing more can be done: the error below is what counts
    }
    return Failed(listName + " cannot be written", error, true);
  }
  const int fd = list.fd;
  list.fd = -1;
  if (::close(fd) != 0) return Failed(listName + " cannot be written", errno, true);
  return Done();
}

ListResult DeleteNameFromList(const std::string& folder, const std::string& name,
                              std::size_t* removed, const LockWaitHook& wait) {
  std::size_t removedLines = 0;
  if (removed != nullptr) *removed = 0;
  FolderLock lock;
  if (ListResult locked = lock.Take(folder, wait); locked.outcome != ListOutcome::kDone) {
    return locked;
  }
  const std::string listName = ResolveListName(folder);
  OpenFile list;
  if (ListResult opened = OpenAllowingLinks(folder, listName, O_RDONLY, 0, &list);
      opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  const mode_t listMode = list.info.st_mode & 07777;

  // The work file: created no more readable than the list, and emptied.
  const std::string workPath = InFolder(folder, WorkFileName);
  OpenFile work;
  if (ListResult opened =
          OpenWorkFile(workPath, WorkFileName, O_WRONLY | O_CREAT, listMode & 0666, &work);
      opened.outcome != ListOutcome::kDone) {
    return opened;
  }
  // A work file with another name elsewhere (a hard link) would carry the emptying out there.
  if (work.info.st_nlink > 1) {
    return Refused(std::string(WorkFileName) + " has other names (links)");
  }
  if (work.info.st_uid == ::geteuid() && (work.info.st_mode & 0777 & ~listMode) != 0) {
    ::fchmod(work.fd, work.info.st_mode & listMode & 07777);
  }
  // Emptied only when it holds something: on ext4 even truncating an empty file marks it as
  // replaced by truncation, and emptying it after the copy then took 18 ms instead of 4 ms on a
  // list of 1,000,000 names.
  if (work.info.st_size != 0 && ::ftruncate(work.fd, 0) != 0) {
    return Failed(std::string(WorkFileName) + " cannot be emptied", errno);
  }

  // First copy: the surviving lines into the work file.
  TextFile listFile(listName);
  TextFile workFile(WorkFileName);
  listFile.Adopt(::dup(list.fd), TextFile::Mode::Reading);
  workFile.Adopt(::dup(work.fd), TextFile::Mode::Writing);
  LastIoResult();
  int code = CopyLines(listFile, workFile, &name, &removedLines);
  // Where the data ended at the file's end, lines appended later are whole lines to carry over.
  const bool endedAtEndOfFile =
      listFile.bufferLen == 0 || listFile.buffer[listFile.bufferLen - 1] != EndOfData;
  off_t readUpTo = ::lseek(list.fd, 0, SEEK_CUR);
  bool dataEnded = !endedAtEndOfFile;
  listFile.Discard();
  int spare = -1;
  if (code == io::Ok) code = workFile.Release(&spare);
  if (spare >= 0) ::close(spare);
  workFile.Discard();
  auto emptyWork = [&] {
    if (::ftruncate(work.fd, 0) != 0) {
      // the work file keeps the surviving lines; the list is whole either way
    }
  };
  if (code != io::Ok) return FailedCode(listName + " cannot be copied", code, true);
  if (removedLines == 0) {
    emptyWork();
    return Outcome(ListOutcome::kNameAbsent, "the name is not in the list");
  }

  // The work file is read back through a descriptor of its own, checked to be the same file.
  OpenFile workBack;
  if (ListResult opened = OpenWorkFile(workPath, WorkFileName, O_RDONLY, 0, &workBack);
      opened.outcome != ListOutcome::kDone) {
    opened.late = true;
    return opened;
  }
  if (workBack.info.st_ino != work.info.st_ino || workBack.info.st_dev != work.info.st_dev) {
    ListResult changed = Refused(std::string(WorkFileName) + " was replaced by another program");
    changed.late = true;
    return changed;
  }

  // The file to replace: the list, or the file its link points to (the link stays).
  std::string target = InFolder(folder, listName);
  if (list.throughLink) {
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) return Failed(listName + " cannot be followed", errno, true);
    target = real;
    std::free(real);
  }
  struct stat now {};
  if (::stat(target.c_str(), &now) != 0 || now.st_ino != list.info.st_ino ||
      now.st_dev != list.info.st_dev) {
    ListResult changed = Refused(listName + " was replaced by another program");
    changed.late = true;
    return changed;
  }
  // The list must be writable, as it would have to be to rewrite it in place.
  if (::access(target.c_str(), W_OK) != 0) {
    return Failed(listName + " cannot be written", errno, true);
  }
  std::string dir = ".";
  std::string base = target;
  if (const auto slash = target.rfind('/'); slash != std::string::npos) {
    dir = target.substr(0, slash + 1);
    base = target.substr(slash + 1);
  }
  std::string replacementPath = dir + "." + base + ".XXXXXX";

  ReplacementGuard guard;
  // The signals wait while the file is made and its name noted for the handler.
  sigset_t cleaned;
  sigset_t before;
  sigemptyset(&cleaned);
  for (int sig : CleanedSignals) sigaddset(&cleaned, sig);
  ::sigprocmask(SIG_BLOCK, &cleaned, &before);
  const int newFd = ::mkostemp(replacementPath.data(), O_CLOEXEC);
  const int madeError = errno;
  if (newFd >= 0) guard.Note(replacementPath);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (newFd < 0) return Failed("a new list cannot be made in the folder", madeError, true);
  OpenFile replacement;
  replacement.fd = newFd;
  auto throwAway = [&] { ::unlink(replacementPath.c_str()); };

  // The new list gets the old one's owner, group and mode, or the list is left alone.
  struct stat made {};
  ::fstat(newFd, &made);
  if ((made.st_uid != list.info.st_uid || made.st_gid != list.info.st_gid) &&
      ::fchown(newFd, list.info.st_uid, list.info.st_gid) != 0) {
    const int error = errno;
    throwAway();
    emptyWork();
    return Outcome(ListOutcome::kFailed, Why("the list's owner cannot be kept", error),
                   IoCode(error), false);
  }
  if (::fchmod(newFd, listMode) != 0) {
    const int error = errno;
    throwAway();
    return Failed("the new list cannot be given the old one's mode", error, true);
  }

  // Copy back, then the lines appended meanwhile by programs that take no lock.
  TextFile workIn(WorkFileName);
  TextFile newList(listName);
  workIn.Adopt(workBack.fd, TextFile::Mode::Reading);
  workBack.fd = -1;
  newList.Adopt(::dup(newFd), TextFile::Mode::Writing);
  LastIoResult();
  code = CopyLines(workIn, newList, nullptr, nullptr);
  workIn.Discard();
  if (code == io::Ok) {
    const std::string appended = AppendedLines(list.fd, &readUpTo, true, &dataEnded);
    if (!appended.empty()) {
      WriteText(newList, appended, IoCheck::Unchecked);
      code = LastIoResult();
    }
  }
  if (code == io::Ok) code = newList.Release(&spare);
  if (spare >= 0) ::close(spare);
  newList.Discard();
  if (code != io::Ok) {
    throwAway();
    return FailedCode("the new list cannot be written", code, true);
  }
  // The work file is emptied before the new list goes to disk: its pages are then dropped, not
  // written out with the new list's flush.
  if (::ftruncate(work.fd, 0) != 0) {
    const int error = errno;
    throwAway();
    return Failed(std::string(WorkFileName) + " cannot be emptied", error, true);
  }
  if (::fsync(newFd) != 0) {
    const int error = errno;
    throwAway();
    return Failed("the new list cannot be written", error, true);
  }
  if (::rename(replacementPath.c_str(), target.c_str()) != 0) {
    const int error = errno;
    throwAway();
    return Failed("the new list cannot take the old one's place", error, true);
  }
  pendingReplacement[0] = '\0';
  // Programs without the lock now append to the new list; one that opened the old list before
  // may still write to it.
  ::fcntl(newFd, F_SETFL, ::fcntl(newFd, F_GETFL) | O_APPEND);
  CarryOverLateLines(list.fd, newFd, &readUpTo, &dataEnded);
  SyncFolder(dir);
  if (removed != nullptr) *removed = removedLines;
  return Done();
}
