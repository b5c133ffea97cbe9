#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "console_internal.h"

namespace {

constexpr char EndOfData = 26;
constexpr std::size_t BufferSize = 32 * 1024;
// Room for the write that passes the flush mark, so that the buffer never grows in a copy.
constexpr std::size_t BufferCapacity = BufferSize + 1024;

int pendingResult = io::Ok;

long injectCountdown = 0;
int injectedCode = io::Ok;

// Replacement files not yet renamed into place; thrown away when the program stops.
std::set<std::string>& PendingReplacements() {
  static std::set<std::string> paths;
  return paths;
}

// The place printed in a run-time error names the operation that failed.
enum Place : int {
  PlaceOpenForReading = 0x0010,
  PlaceCreateEmpty = 0x0020,
  PlaceOpenForAppend = 0x0030,
  PlaceCreateReplacement = 0x0040,
  PlaceReadLine = 0x0050,
  PlaceAtEnd = 0x0060,
  PlaceWrite = 0x0070,
  PlaceCloseFile = 0x0080,
  PlaceFileByteSize = 0x0090,
};

// A missing folder in the name is "no such path", a missing file "no such file".
int OpenFailure(const std::string& path, int error, bool writing) {
  if (error == ENOENT) {
    if (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0 &&
                                      ::access(path.substr(0, slash).c_str(), F_OK) != 0) {
      return io::PathNotFound;
    }
  }
  return CodeFromErrno(error, writing);
}

// Records or reports the outcome of one operation. Returns true when the operation may go on.
bool Report(int code, IoCheck check, int place) {
  if (code != io::Ok) pendingResult = code;
  if (check == IoCheck::Checked && pendingResult != io::Ok) {
    StopWithRuntimeError(pendingResult, place);
  }
  return code == io::Ok;
}

// An injected failure due at this operation is reported in its place; the operation does nothing.
bool Injected(TextFile& f, bool isOpen, IoCheck check, int place) {
  if (injectCountdown <= 0 || --injectCountdown > 0) return false;
  if (isOpen) f.Discard();
  Report(injectedCode, check, place);
  return true;
}

// Reads, writes and end tests do nothing while a code waits.
bool Blocked(IoCheck check, int place) {
  if (pendingResult == io::Ok) return false;
  Report(io::Ok, check, place);
  return true;
}

// Flushes a directory's entry changes to disk, so that a rename survives a power cut.
void SyncDirectory(const std::string& path) {
  std::string dir = ".";
  if (auto slash = path.rfind('/'); slash != std::string::npos) dir = path.substr(0, slash + 1);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A link is followed only where the kernel's rule for sticky folders would follow it: it belongs
// to the running user or to root, or no one but them can write the folder it lies in.
bool LinkMayBeFollowed(const std::string& path, const struct stat& link) {
  const uid_t me = ::geteuid();
  if (link.st_uid == me || link.st_uid == 0) return true;
  struct stat dir {};
  if (::stat(FolderOfPath(path).c_str(), &dir) != 0) return false;
  return (dir.st_uid == me || dir.st_uid == 0) && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens a plain file, never waiting on a FIFO or a device and never following a link that
// another user may have planted; anything but a plain file is refused as access denied. Returns
// an io code; the descriptor, in blocking mode, goes to *fd.
int OpenPlainFile(const std::string& path, int flags, int* fd) {
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int got = ::open(path.c_str(), flags | O_NOFOLLOW, 0666);
  if (got < 0 && errno == ELOOP) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) ||
        !LinkMayBeFollowed(path, link)) {
      return io::AccessDenied;
    }
    got = ::open(path.c_str(), flags, 0666);
    struct stat again {};
    if (got >= 0 && (::lstat(path.c_str(), &again) != 0 || again.st_ino != link.st_ino ||
                     again.st_dev != link.st_dev)) {
      ::close(got);
      return io::AccessDenied;
    }
  }
  if (got < 0) {
    if (errno == ENXIO || errno == ELOOP) return io::AccessDenied;  // a FIFO with no reader
    return OpenFailure(path, errno, (flags & O_ACCMODE) != O_RDONLY);
  }
  struct stat info {};
  if (::fstat(got, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(got);
    return io::AccessDenied;
  }
  ::fcntl(got, F_SETFL, ::fcntl(got, F_GETFL) & ~O_NONBLOCK);
  *fd = got;
  return io::Ok;
}

}  // namespace

int CodeFromErrno(int error, bool writing) {
  switch (error) {
    case ENOENT: return io::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return io::PathNotFound;
    case EMFILE:
    case ENFILE: return io::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST: return io::AccessDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return io::DiskWriteError;
    default: return writing ? io::WriteFault : io::ReadFault;
  }
}

// --- TextFile ------------------------------------------------------------------------------

TextFile::TextFile(std::string name) : name_(std::move(name)) {}

TextFile::~TextFile() { Discard(); }

int TextFile::Open(Mode mode, int flags) {
  Discard();
  const std::string path = ResolveFileName(name_);
  int fd = -1;
  if (const int code = OpenPlainFile(path, flags, &fd); code != io::Ok) return code;
  Adopt(fd, mode);
  appendStart_ = (flags & O_TRUNC) != 0 ? 0 : -1;  // a failed write takes a new file back to empty
  return io::Ok;
}

int TextFile::OpenReplacement() {
  Discard();
  const std::string target = ResolveFileName(name_);
  // The old file must be writable, as it would have to be to rewrite it in place.
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) return io::AccessDenied;
    int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return CodeFromErrno(errno, true);
    ::close(probe);
  }
  std::string dir;
  std::string base = target;
  if (auto slash = target.rfind('/'); slash != std::string::npos) {
    dir = target.substr(0, slash + 1);
    base = target.substr(slash + 1);
  }
  std::string pattern = dir + "." + base + ".XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return OpenFailure(pattern, errno, true);
  ::fchmod(fd, exists ? (old.st_mode & 07777) : 0644);
  PendingReplacements().insert(pattern);
  fd_ = fd;
  mode_ = Mode::Writing;
  replacementPath_ = pattern;
  replacedPath_ = target;
  buffer.clear();
  buffer.reserve(BufferCapacity);
  return io::Ok;
}

int TextFile::PrepareAppend() {
  // A 26 in the last 128 bytes ends the data: cut it and all after it, then write at the end.
  off_t size = ::lseek(fd_, 0, SEEK_END);
  if (size < 0) return CodeFromErrno(errno, true);
  char tail[128];
  const off_t tailStart = size > 128 ? size - 128 : 0;
  ssize_t got = ::pread(fd_, tail, static_cast<std::size_t>(size - tailStart), tailStart);
  if (got < 0) return CodeFromErrno(errno, false);
  if (const char* eof = std::find(tail, tail + got, EndOfData); eof != tail + got) {
    size = tailStart + (eof - tail);
    if (::ftruncate(fd_, size) != 0) return CodeFromErrno(errno, true);
  }
  if (::lseek(fd_, size, SEEK_SET) < 0) return CodeFromErrno(errno, true);
  appendStart_ = size;
  return io::Ok;
}

bool TextFile::DataEndsWithLineEnd() {
  if (mode_ != Mode::Writing) return true;
  std::string last;
  if (buffer.size() < 2) {
    const off_t size = ::lseek(fd_, 0, SEEK_CUR);
    char bytes[2];
    const off_t from = size > 2 ? size - 2 : 0;
    ssize_t got = size > 0 ? ::pread(fd_, bytes, static_cast<std::size_t>(size - from), from) : 0;
    if (got > 0) last.assign(bytes, static_cast<std::size_t>(got));
  }
  last.append(buffer.begin(), buffer.end());
  // A lone 13 ends a line for the reader as well; anything else would run into the next line.
  return last.empty() || last.back() == '\r' ||
         (last.size() >= 2 && last.compare(last.size() - 2, 2, "\r\n") == 0);
}

int TextFile::FillBuffer() {
  if (dataEnded || bufferPos < bufferLen) return io::Ok;
  // The buffer is filled out at the first read: a file opened only to see that it is there costs
  // no memory.
  if (buffer.size() != BufferSize) buffer.resize(BufferSize);
  ssize_t got;
  do {
    got = ::read(fd_, buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return CodeFromErrno(errno, false);
  bufferPos = 0;
  bufferLen = static_cast<std::size_t>(got);
  if (got == 0) dataEnded = true;
  // Nothing after a 26 is data, so the buffer ends at the first one: a 26 can then only be the
  // buffer's last byte, and the search for a line's end looks for 13 alone.
  if (const void* dataEnd = std::memchr(buffer.data(), EndOfData, bufferLen)) {
    bufferLen = static_cast<std::size_t>(static_cast<const char*>(dataEnd) - buffer.data()) + 1;
  }
  return io::Ok;
}

int TextFile::Flush() {
  std::size_t done = 0;
  int code = io::Ok;
  while (done < buffer.size()) {
    ssize_t put = ::write(fd_, buffer.data() + done, buffer.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      code = put == 0 ? io::DiskWriteError : CodeFromErrno(errno, true);
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  buffer.clear();
  if (code != io::Ok && appendStart_ >= 0) {
    // A failed append must not leave half a line behind: take the file back to its old size.
    if (::ftruncate(fd_, appendStart_) == 0) ::lseek(fd_, appendStart_, SEEK_SET);
  }
  return code;
}

int TextFile::Close() {
  if (mode_ == Mode::Closed) return io::FileNotOpen;
  int code = mode_ == Mode::Writing ? Flush() : io::Ok;
  if (code == io::Ok && !replacementPath_.empty()) {
    if (::fsync(fd_) != 0) code = CodeFromErrno(errno, true);
  }
  if (::close(fd_) != 0 && code == io::Ok) code = CodeFromErrno(errno, mode_ == Mode::Writing);
  fd_ = -1;
  mode_ = Mode::Closed;
  if (!replacementPath_.empty()) {
    if (code == io::Ok && ::rename(replacementPath_.c_str(), replacedPath_.c_str()) != 0) {
      code = CodeFromErrno(errno, true);
    }
    if (code == io::Ok) {
      SyncDirectory(replacedPath_);
    } else {
      ::unlink(replacementPath_.c_str());
    }
    PendingReplacements().erase(replacementPath_);
    replacementPath_.clear();
  }
  return code;
}

void TextFile::Adopt(int fd, Mode mode) {
  Discard();
  fd_ = fd;
  mode_ = mode;
  buffer.clear();
  buffer.reserve(BufferCapacity);
  bufferPos = bufferLen = 0;
  dataEnded = false;
  appendStart_ = -1;
}

int TextFile::Release(int* fd) {
  int code = mode_ == Mode::Writing ? Flush() : io::Ok;
  *fd = fd_;
  fd_ = -1;
  mode_ = Mode::Closed;
  buffer.clear();
  return code;
}

void TextFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mode_ = Mode::Closed;
  buffer.clear();
  if (!replacementPath_.empty()) {
    ::unlink(replacementPath_.c_str());
    PendingReplacements().erase(replacementPath_);
    replacementPath_.clear();
  }
}

// --- Opening -------------------------------------------------------------------------------

void OpenForReading(TextFile& f, IoCheck check) {
  if (Injected(f, true, check, PlaceOpenForReading)) return;
  Report(f.Open(TextFile::Mode::Reading, O_RDONLY), check, PlaceOpenForReading);
}

void CreateEmpty(TextFile& f, IoCheck check) {
  if (Injected(f, true, check, PlaceCreateEmpty)) return;
  Report(f.Open(TextFile::Mode::Writing, O_WRONLY | O_CREAT | O_TRUNC), check, PlaceCreateEmpty);
}

void OpenForAppend(TextFile& f, IoCheck check) {
  if (Injected(f, true, check, PlaceOpenForAppend)) return;
  int code = f.Open(TextFile::Mode::Writing, O_RDWR);
  if (code == io::Ok) code = f.PrepareAppend();
  Report(code, check, PlaceOpenForAppend);
}

void CreateReplacement(TextFile& f, IoCheck check) {
  if (Injected(f, true, check, PlaceCreateReplacement)) return;
  Report(f.OpenReplacement(), check, PlaceCreateReplacement);
}

void CloseFile(TextFile& f, IoCheck check) {
  if (Injected(f, false, check, PlaceCloseFile)) return;
  Report(f.Close(), check, PlaceCloseFile);
}

// --- Reading -------------------------------------------------------------------------------

namespace {

// FillBuffer, without the call while bytes are left.
int Refill(TextFile& f) {
  return f.dataEnded || f.bufferPos < f.bufferLen ? io::Ok : f.FillBuffer();
}

// The next byte of the data without taking it, or -1 at the end of the data.
int PeekByte(TextFile& f, int& code) {
  code = Refill(f);
  if (code != io::Ok || f.dataEnded) return -1;
  char c = f.buffer[f.bufferPos];
  if (c == EndOfData) {
    f.dataEnded = true;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

// In a buffer of at least one byte: the first 13 from start on, else the 26 that may end the
// buffer, else the buffer's end.
const char* FindLineStop(const char* start, const char* end) {
  if (const void* lineEnd = std::memchr(start, '\r', static_cast<std::size_t>(end - start))) {
    return static_cast<const char*>(lineEnd);
  }
  return end[-1] == EndOfData ? end - 1 : end;
}

// The common case: the line, its 13 and its 10 all lie in the buffer (so no 26 comes before the
// 13, as a 26 can only end the buffer). Takes the line when they do.
bool TakeWholeLine(TextFile& f, std::string& text, std::size_t limit) {
  if (f.dataEnded || f.bufferPos >= f.bufferLen) return false;
  const char* start = f.buffer.data() + f.bufferPos;
  const char* end = f.buffer.data() + f.bufferLen;
  const auto* lineEnd =
      static_cast<const char*>(std::memchr(start, '\r', static_cast<std::size_t>(end - start)));
  if (lineEnd == nullptr || end - lineEnd < 2 || lineEnd[1] != '\n') return false;
  const auto length = static_cast<std::size_t>(lineEnd - start);
  text.append(start, std::min(length, limit));
  f.bufferPos += length + 2;
  return true;
}

int CheckReadable(const TextFile& f) {
  if (f.CurrentMode() == TextFile::Mode::Reading) return io::Ok;
  return f.CurrentMode() == TextFile::Mode::Closed ? io::FileNotOpen : io::FileNotOpenForInput;
}

}  // namespace

void ReadLine(TextFile& f, std::string& text, int max, IoCheck check) {
  text.clear();
  if (Blocked(check, PlaceReadLine) || Injected(f, false, check, PlaceReadLine)) return;
  int code = CheckReadable(f);
  if (code != io::Ok) {
    Report(code, check, PlaceReadLine);
    return;
  }
  const std::size_t limit = max > 0 ? static_cast<std::size_t>(max) : 0;
  if (TakeWholeLine(f, text, limit)) return;
  // The line is taken from the buffer a stretch at a time, up to a 13, a 26 or the buffer's end.
  bool lineEnded = false;
  while (!lineEnded && (code = Refill(f)) == io::Ok && !f.dataEnded) {
    const char* start = f.buffer.data() + f.bufferPos;
    const char* end = f.buffer.data() + f.bufferLen;
    const char* stop = FindLineStop(start, end);
    const auto taken = static_cast<std::size_t>(stop - start);
    const std::size_t room = limit > text.size() ? limit - text.size() : 0;
    text.append(start, std::min(room, taken));
    f.bufferPos += taken;
    if (stop == end) continue;
    if (*stop == EndOfData) {
      f.dataEnded = true;
    } else {
      lineEnded = true;
      ++f.bufferPos;
    }
  }
  if (lineEnded && PeekByte(f, code) == '\n') ++f.bufferPos;
  Report(code, check, PlaceReadLine);
}

bool AtEnd(TextFile& f, IoCheck check) {
  if (Blocked(check, PlaceAtEnd) || Injected(f, false, check, PlaceAtEnd)) return false;
  int code = CheckReadable(f);
  bool atEnd = false;
  if (code == io::Ok) atEnd = PeekByte(f, code) < 0;
  Report(code, check, PlaceAtEnd);
  return code == io::Ok && atEnd;
}

// --- Writing -------------------------------------------------------------------------------

namespace {

// One write: the text, then the ending (empty, or the line end), as one operation.
void WriteWithEnding(TextFile& f, const std::string& text, std::string_view ending, IoCheck check) {
  if (Blocked(check, PlaceWrite) || Injected(f, false, check, PlaceWrite)) return;
  if (f.CurrentMode() != TextFile::Mode::Writing) {
    Report(f.CurrentMode() == TextFile::Mode::Closed ? io::FileNotOpen : io::FileNotOpenForOutput,
           check, PlaceWrite);
    return;
  }
  f.buffer.append(text).append(ending);
  Report(f.buffer.size() >= BufferSize ? f.Flush() : io::Ok, check, PlaceWrite);
}

}  // namespace

void WriteText(TextFile& f, const std::string& text, IoCheck check) {
  WriteWithEnding(f, text, {}, check);
}

void WriteLine(TextFile& f, const std::string& text, IoCheck check) {
  WriteWithEnding(f, text, "\r\n", check);
}

bool EndsWithLineEnd(TextFile& f) { return f.DataEndsWithLineEnd(); }

// --- Whole files ---------------------------------------------------------------------------

std::int32_t FileByteSize(const std::string& name) {
  // Only the size is wanted, so the file is opened for reading: a list another program keeps
  // read-only can still be measured.
  const std::string path = ResolveFileName(name);
  int fd = -1;
  if (const int code = OpenPlainFile(path, O_RDONLY, &fd); code != io::Ok) {
    StopWithRuntimeError(code, PlaceFileByteSize);
  }
  struct stat info {};
  const int code = ::fstat(fd, &info) == 0 ? io::Ok : CodeFromErrno(errno, false);
  ::close(fd);
  if (code != io::Ok) StopWithRuntimeError(code, PlaceFileByteSize);
  return static_cast<std::int32_t>(std::min<off_t>(info.st_size, INT32_MAX));
}

void InjectIoFailure(long operationsFromNow, int code) {
  injectCountdown = operationsFromNow;
  injectedCode = code;
}

int LastIoResult() {
  int code = pendingResult;
  pendingResult = io::Ok;
  return code;
}

[[noreturn]] void StopWithRuntimeError(int code, int place) {
  for (const std::string& path : PendingReplacements()) ::unlink(path.c_str());
  PendingReplacements().clear();
  pendingResult = io::Ok;
  injectCountdown = 0;
  char message[64];
  std::snprintf(message, sizeof message, "Runtime error %03d at 0001:%04X.\n", code & 0xFF,
                static_cast<unsigned>(place));
  platform::EndProgram(code & 0xFF, message);
}
