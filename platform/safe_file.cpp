#include "safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace zib::safe_file {
namespace {

// Links followed while one name is opened, over all its folders: as many as the kernel allows.
constexpr int MaxLinks = 40;

// 5 ms waits for a lease to be let go: a minute and a half, more than the kernel's default time
// for a lease to be broken (lease-break-time, 45 s).
constexpr int LeaseWaits = 18000;

OpenOutcome Problem(OpenProblem problem, int error) { return {problem, error}; }

OpenOutcome FromErrno(int error) {
  switch (error) {
    case ENOENT: return Problem(OpenProblem::Missing, error);
    case EISDIR:
    case ENXIO: return Problem(OpenProblem::NotPlain, error);  // ENXIO: a FIFO without a reader
    default: return Problem(OpenProblem::Other, error);
  }
}

// The text of the link that the descriptor (O_PATH, O_NOFOLLOW) holds: the link that was checked,
// not whatever has the name now.
bool ReadLinkText(int linkFd, std::string* text) {
  std::vector<char> buffer(256);
  while (true) {
    const ssize_t got = ::readlinkat(linkFd, "", buffer.data(), buffer.size());
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) < buffer.size()) {
      text->assign(buffer.data(), static_cast<std::size_t>(got));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// A link's target may be followed from the folder it lies in (by the rule); *text gets it.
OpenOutcome CheckedLinkTarget(int folderFd, const std::string& name, Links links, int* linksLeft,
                              std::string* text) {
  if (links == Links::Never) return Problem(OpenProblem::UnsafeLink, ELOOP);
  if (--*linksLeft < 0) return Problem(OpenProblem::UnsafeLink, ELOOP);
  UniqueFd link(::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!link.Valid()) return FromErrno(errno);
  struct stat linkInfo {};
  struct stat folderInfo {};
  if (::fstat(link.Get(), &linkInfo) != 0 || ::fstat(folderFd, &folderInfo) != 0) {
    return Problem(OpenProblem::Other, errno);
  }
  if (!S_ISLNK(linkInfo.st_mode)) return Problem(OpenProblem::Changed, EAGAIN);
  if (!LinkMayBeFollowed(folderInfo, linkInfo)) return Problem(OpenProblem::UnsafeLink, EACCES);
  if (!ReadLinkText(link.Get(), text)) return Problem(OpenProblem::Other, errno);
  return {};
}

OpenOutcome WalkToParent(int dirfd, const std::string& path, Links links, int* linksLeft,
                         UniqueFd* parent, std::string* base);

// Steps from the folder *current into its entry `name`, which must be a folder or a link that
// may be followed to one.
OpenOutcome EnterFolder(UniqueFd* current, const std::string& name, Links links, int* linksLeft) {
  if (name == ".") return {};
  UniqueFd next(::openat(current->Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!next.Valid()) return FromErrno(errno);
  struct stat info {};
  if (::fstat(next.Get(), &info) != 0) return Problem(OpenProblem::Other, errno);
  if (S_ISDIR(info.st_mode)) {
    *current = std::move(next);
    return {};
  }
  if (!S_ISLNK(info.st_mode)) return Problem(OpenProblem::Other, ENOTDIR);
  std::string target;
  if (OpenOutcome checked = CheckedLinkTarget(current->Get(), name, links, linksLeft, &target);
      !checked.Ok()) {
    return checked;
  }
  UniqueFd parent;
  std::string base;
  if (OpenOutcome walked = WalkToParent(current->Get(), target, links, linksLeft, &parent, &base);
      !walked.Ok()) {
    return walked;
  }
  *current = std::move(parent);
  return base.empty() ? OpenOutcome{} : EnterFolder(current, base, links, linksLeft);
}

// The folder that holds the last part of `path` (walked from dirfd), and that last part ("" when
// the path ends in a slash or is empty).
OpenOutcome WalkToParent(int dirfd, const std::string& path, Links links, int* linksLeft,
                         UniqueFd* parent, std::string* base) {
  const bool absolute = !path.empty() && path[0] == '/';
  UniqueFd current(absolute ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                            : ::openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.Valid()) return FromErrno(errno);
  std::vector<std::string> parts;
  for (std::size_t pos = 0; pos < path.size();) {
    const std::size_t slash = std::min(path.find('/', pos), path.size());
    if (slash > pos) parts.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  const bool endsInSlash = !path.empty() && path.back() == '/';
  const std::size_t folders = endsInSlash || parts.empty() ? parts.size() : parts.size() - 1;
  for (std::size_t k = 0; k < folders; ++k) {
    if (OpenOutcome entered = EnterFolder(&current, parts[k], links, linksLeft); !entered.Ok()) {
      return entered;
    }
  }
  *parent = std::move(current);
  *base = folders < parts.size() ? parts.back() : std::string();
  return {};
}

OpenOutcome OpenInFolder(UniqueFd folder, const std::string& name, int flags, mode_t mode,
                         Links links, int* linksLeft, OpenedFile* file) {
  if (name.empty() || name == "." || name == "..") return Problem(OpenProblem::NotPlain, EISDIR);
  int fd = ::openat(folder.Get(), name.c_str(),
                    flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  // An open for writing that meets a lease (a deletion making sure that no one writes the file
  // it copies) fails at once with O_NONBLOCK, where it would wait without: it waits here, a
  // little at a time, for as long as the kernel lets a lease holder take.
  for (int waits = 0; fd < 0 && errno == EWOULDBLOCK && waits < LeaseWaits; ++waits) {
    ::usleep(5000);
    fd = ::openat(folder.Get(), name.c_str(),
                  flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  }
  if (fd < 0 && errno == ELOOP) {
    std::string target;
    if (OpenOutcome checked = CheckedLinkTarget(folder.Get(), name, links, linksLeft, &target);
        !checked.Ok()) {
      return checked;
    }
    UniqueFd parent;
    std::string base;
    if (OpenOutcome walked =
            WalkToParent(folder.Get(), target, links, linksLeft, &parent, &base);
        !walked.Ok()) {
      return walked;
    }
    // Nothing is made or cut at the end of a link: that waits until the file is known.
    const int followFlags = flags & ~(O_CREAT | O_EXCL | O_TRUNC);
    OpenOutcome opened =
        OpenInFolder(std::move(parent), base, followFlags, mode, links, linksLeft, file);
    if (!opened.Ok()) return opened;
    file->throughLink = true;
    if ((flags & O_TRUNC) != 0 && ::ftruncate(file->fd.Get(), 0) != 0) {
      return Problem(OpenProblem::Other, errno);
    }
    if ((flags & O_TRUNC) != 0) file->info.st_size = 0;
    return opened;
  }
  if (fd < 0) return FromErrno(errno);
  UniqueFd opened(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Problem(OpenProblem::Other, errno);
  if (!S_ISREG(info.st_mode)) return Problem(OpenProblem::NotPlain, EINVAL);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->fd = std::move(opened);
  file->info = info;
  file->folder = std::move(folder);
  file->name = name;
  file->throughLink = false;
  return {};
}

char RandomCharacter(unsigned char byte) {
  static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  return Alphabet[byte % (sizeof Alphabet - 1)];
}

std::vector<std::string> AttributeNames(int fd, int* error) {
  std::vector<std::string> names;
  ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size < 0) {
    if (errno != ENOTSUP) *error = errno;
    return names;
  }
  std::vector<char> list(static_cast<std::size_t>(size) + 1);
  size = ::flistxattr(fd, list.data(), list.size());
  if (size < 0) {
    *error = errno;
    return names;
  }
  for (std::size_t pos = 0; pos < static_cast<std::size_t>(size);) {
    names.emplace_back(list.data() + pos);
    pos += names.back().size() + 1;
  }
  return names;
}

bool AttributeValue(int fd, const std::string& name, std::string* value) {
  ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
  if (size < 0) return false;
  value->resize(static_cast<std::size_t>(size));
  size = ::fgetxattr(fd, name.c_str(), value->data(), value->size());
  if (size < 0) return false;
  value->resize(static_cast<std::size_t>(size));
  return true;
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool LinkMayBeFollowed(const struct stat& folder, const struct stat& link) {
  const uid_t me = ::geteuid();
  if (link.st_uid == me || link.st_uid == 0) return true;
  return (folder.st_uid == me || folder.st_uid == 0) &&
         (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

OpenOutcome OpenPlain(int dirfd, const std::string& name, int flags, mode_t mode, Links links,
                      OpenedFile* file) {
  int linksLeft = MaxLinks;
  UniqueFd parent;
  std::string base;
  if (OpenOutcome walked = WalkToParent(dirfd, name, links, &linksLeft, &parent, &base);
      !walked.Ok()) {
    return walked;
  }
  return OpenInFolder(std::move(parent), base, flags, mode, links, &linksLeft, file);
}

int OpenFolder(int dirfd, const std::string& path) {
  const int fd = ::openat(dirfd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::openat(dirfd, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::string ResolveName(int dirfd, const std::string& name) {
  auto upper = [](std::string text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  };
  // Names with a folder part are taken as they are.
  if (name.find('/') != std::string::npos) return name;
  struct stat info {};
  if (::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
  std::string found;
  const int listing = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
    const std::string wanted = upper(name);
    while (const dirent* entry = ::readdir(dir)) {
      const std::string candidate = entry->d_name;
      if (upper(candidate) == wanted && (found.empty() || candidate < found)) found = candidate;
    }
    ::closedir(dir);
  } else if (listing >= 0) {
    ::close(listing);
  }
  return found.empty() ? upper(name) : found;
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

void SyncFolder(int dirfd) {
  UniqueFd folder(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid()) ::fsync(folder.Get());
}

namespace {

// "." + base + "." and six random characters; false when no random bytes could be had.
bool HiddenName(const std::string& base, std::string* name) {
  unsigned char random[6];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
  *name = "." + base + ".";
  for (unsigned char byte : random) *name += RandomCharacter(byte);
  return true;
}

}  // namespace

bool LinkHidden(int fd, int dirfd, const std::string& base, std::string* made) {
  // The descriptor's own entry in /proc names the object itself, whatever its names are now.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int tries = 0; tries < 100; ++tries) {
    std::string name;
    if (!HiddenName(base, &name)) return false;
    if (::linkat(AT_FDCWD, self.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *made = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

int MakeHiddenFile(int dirfd, const std::string& base, std::string* made) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name;
    if (!HiddenName(base, &name)) return -1;
    const int fd = ::openat(dirfd, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      *made = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool IsHiddenFileName(const std::string& entry, const std::string& base) {
  const std::string prefix = "." + base + ".";
  if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t k = prefix.size(); k < entry.size(); ++k) {
    const char c = entry[k];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool CopyOwnership(int from, int to, int* error) {
  struct stat source {};
  struct stat made {};
  if (::fstat(from, &source) != 0 || ::fstat(to, &made) != 0) {
    *error = errno;
    return false;
  }
  if ((made.st_uid != source.st_uid || made.st_gid != source.st_gid) &&
      ::fchown(to, source.st_uid, source.st_gid) != 0) {
    *error = errno;
    return false;
  }
  // The attributes: the same names with the same values, none more (a folder's default access
  // list gives a new file one of its own).
  *error = 0;
  const std::vector<std::string> wanted = AttributeNames(from, error);
  if (*error != 0) return false;
  for (const std::string& name : AttributeNames(to, error)) {
    bool keep = false;
    for (const std::string& w : wanted) keep = keep || w == name;
    if (!keep && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      *error = errno;
      return false;
    }
  }
  if (*error != 0) return false;
  for (const std::string& name : wanted) {
    std::string value;
    std::string present;
    if (!AttributeValue(from, name, &value)) {
      if (errno == ENODATA) continue;  // gone meanwhile
      *error = errno;
      return false;
    }
    if (AttributeValue(to, name, &present) && present == value) continue;
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      *error = errno;
      return false;
    }
  }
  // The mode last: changing the owner clears the set-id bits.
  if (::fchmod(to, source.st_mode & 07777) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

}  // namespace zib::safe_file
