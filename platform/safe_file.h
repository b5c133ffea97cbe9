// Opening, making and replacing files in folders that other users may share, for the text file
// layer and the lockout list alike.
//
// Everything works from a handle on a folder (the openat family), and every check is made on the
// object that was opened, never on a path looked up again:
// - a symbolic link is followed only where the kernel's rule for sticky folders would follow it
//   (the link belongs to the running user or to root, or no one but them may write its folder);
//   its target is read from the link that was checked, and each folder on the way is checked the
//   same way;
// - open(2) never creates or truncates through a link that was followed;
// - nothing but a plain file is taken, and a FIFO or a device is never waited on or read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zib::safe_file {

// A descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Why an open failed; `error` is the errno behind it.
enum class OpenProblem {
  None,
  Missing,     // no such file (or a link to nothing)
  NotPlain,    // a folder, FIFO, device, socket: refused unread
  UnsafeLink,  // a link that the rule above does not let us follow, or links nested too deep
  Changed,     // the name changed while it was opened
  Other,       // permission, no room, an I/O error: see `error`
};

struct OpenOutcome {
  OpenProblem problem = OpenProblem::None;
  int error = 0;
  bool Ok() const { return problem == OpenProblem::None; }
};

// A plain file as it was opened: its descriptor (blocking), what fstat said of it, and where it
// really lives: the folder handle and the name in it, which differ from the ones asked for when
// a link was followed.
struct OpenedFile {
  UniqueFd fd;
  struct stat info {};
  UniqueFd folder;
  std::string name;
  bool throughLink = false;
};

enum class Links { Never, KernelRule };

// Opens `name` in the folder `dirfd` (AT_FDCWD for the current one; a name with slashes is walked
// folder by folder under the same rules). `flags` are open(2)'s; O_CLOEXEC and O_NOCTTY are
// added. With O_CREAT, a file is made only when the name itself is missing, never at the end of a
// link.
OpenOutcome OpenPlain(int dirfd, const std::string& name, int flags, mode_t mode, Links links,
                      OpenedFile* file);

// A handle on a folder, for reading its entries and making files in it: O_RDONLY where it may be
// read, else O_PATH (a folder that may only be passed through). Returns -1 with errno set.
int OpenFolder(int dirfd, const std::string& path);

// The entry of the folder whose name matches `name` regardless of case: `name` itself when it
// exists, else the first match in byte order, else the upper-case form of `name`.
std::string ResolveName(int dirfd, const std::string& name);

// True when the link (lstat'ed) in the folder (fstat'ed) may be followed.
bool LinkMayBeFollowed(const struct stat& folder, const struct stat& link);

// Writes all of it, going on after short writes and interruptions; false with *error set.
bool WriteAll(int fd, const char* data, std::size_t size, int* error);

// Flushes the folder's entries to disk, so that a rename in it survives a power cut.
void SyncFolder(int dirfd);

// Makes a new file "." + base + "." and six random characters in the folder, with O_EXCL and
// mode 0600, never through a link; *made gets its name. Returns the descriptor (read and write),
// or -1 with errno set.
int MakeHiddenFile(int dirfd, const std::string& base, std::string* made);

// Gives the open file `fd` a second name "." + base + "." and six random characters in the folder
// (a hard link to the object opened, not to whatever a name holds now); *made gets the name.
// Returns false with errno set.
bool LinkHidden(int fd, int dirfd, const std::string& base, std::string* made);

// True when `entry` is a name MakeHiddenFile or LinkHidden gives for `base`.
bool IsHiddenFileName(const std::string& entry, const std::string& base);

// Gives the file `to` the owner, group, extended attributes (access control lists and security
// labels among them) and mode of `from`. False with *error set when any of them cannot be kept.
bool CopyOwnership(int from, int to, int* error);

}  // namespace zib::safe_file
