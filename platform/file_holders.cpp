/*
 * Names another process that holds a file, as far as /proc shows, returning "NAME (pid N)" or an
 * empty string. LockHolder matches the file's device and inode against the lines of /proc/locks.
 * Writer walks every process's fd directory, stats each descriptor to find the same file, then
 * reads its open flags from fdinfo. Both skip the calling process and build the name through
 * Describe.
 */
#include "file_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zib::file_holders {
namespace {

std::string Describe(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  // An unreadable comm, as when the process has just exited, still gives a usable name.
  if (name.empty()) name = "a program";
  return name + " (pid " + std::to_string(pid) + ")";
}

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The open flags of the descriptor, from /proc/PID/fdinfo/FD ("flags:" in octal).
int DescriptorFlags(const std::string& pid, const std::string& fd) {
  std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
  std::string word;
  while (info >> word) {
    if (word == "flags:") {
      std::string value;
      info >> value;
      // The flags are octal, so "0100002" gives O_RDWR in the access bits.
      return static_cast<int>(std::strtol(value.c_str(), nullptr, 8));
    }
  }
  // With no readable flags line, the descriptor counts as read-only and never as a writer.
  return O_RDONLY;
}

}  // namespace

std::string LockHolder(dev_t device, ino_t inode) {
  // Lines such as "1: FLOCK  ADVISORY  WRITE 1234 00:2d:5678 0 EOF"; a waiter's has "->" after
  // the number.
  std::ifstream locks("/proc/locks");
  char wanted[64];
  // Device 0:45 with inode 5678 gives "00:2d:5678", the form the file field takes in /proc/locks.
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(device), minor(device),
                static_cast<unsigned long>(inode));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, file;
    fields >> number >> kind;
    // A waiter's line has "->" where the kind would be, so it is skipped and only holders are
    // named.
    if (kind == "->") continue;
    fields >> advisory >> access >> pid >> file;
    const long holder = std::strtol(pid.c_str(), nullptr, 10);
    // A pid that fails to parse gives 0 from strtol, which the holder > 0 test rejects.
    if (file == wanted && holder > 0 && holder != ::getpid()) return Describe(holder);
  }
  return {};
}

std::string Writer(dev_t device, ino_t inode) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {};
  std::string found;
  const std::string self = std::to_string(::getpid());
  while (const dirent* process = ::readdir(proc)) {
    if (!IsNumber(process->d_name) || self == process->d_name) continue;
    const std::string pid = process->d_name;
    DIR* fds = ::opendir(("/proc/" + pid + "/fd").c_str());
    if (fds == nullptr) continue;
    while (const dirent* fd = ::readdir(fds)) {
      if (!IsNumber(fd->d_name)) continue;
      struct stat info {};
      // stat follows the fd link to the open file; it fails for processes this one may not
      // inspect.
      if (::stat(("/proc/" + pid + "/fd/" + fd->d_name).c_str(), &info) != 0) continue;
      if (info.st_dev != device || info.st_ino != inode) continue;
      // Masking with O_ACCMODE means write-only and read-write descriptors both count.
      if ((DescriptorFlags(pid, fd->d_name) & O_ACCMODE) != O_RDONLY) {
        found = Describe(std::strtol(pid.c_str(), nullptr, 10));
        break;
      }
    }
    ::closedir(fds);
    if (!found.empty()) break;
  }
  ::closedir(proc);
  return found;
}

}  // namespace zib::file_holders
