#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pending_files.h"
#include "safe_file.h"
#include "test_hooks.h"
#include "text_data.h"

namespace zib {

namespace {

using text_data::EndOfData;

constexpr std::size_t BufferSize = 32 * 1024;
// Room for the write that passes the flush mark, so that a line-by-line copy never makes the
// buffer grow (a longer text written in one call still does).
constexpr std::size_t BufferCapacity = BufferSize + 1024;

int pendingResult = io::Ok;

platform::IoFaultHook ioFaultHook = nullptr;

ProgramEndHook programEnd = nullptr;

// The place printed in a run-time error names the operation that failed.
enum Place : int {
  PlaceOpenForReading = 0x0010,
  PlaceCreateEmpty = 0x0020,
  PlaceOpenForAppend = 0x0030,
  PlaceReadLine = 0x0050,
  PlaceAtEnd = 0x0060,
  PlaceWrite = 0x0070,
  PlaceCloseFile = 0x0080,
  PlaceFileByteSize = 0x0090,
};

// Records or reports the outcome of one operation. Returns true when the operation may go on.
bool Report(int code, IoCheck check, int place) {
  if (code != io::Ok) pendingResult = code;
  if (check == IoCheck::Checked && pendingResult != io::Ok) {
    StopWithRuntimeError(pendingResult, place);
  }
  return code == io::Ok;
}

// A failure a fault test's hook makes of this operation is reported in its place; the operation
// does nothing.
bool Injected(TextFile& f, bool isOpen, IoCheck check, int place) {
  if (ioFaultHook == nullptr) return false;
  const int code = ioFaultHook();
  if (code == io::Ok) return false;
  if (isOpen) f.Discard();
  Report(code, check, place);
  return true;
}

// Reads, writes and end tests do nothing while a code waits.
bool Blocked(IoCheck check, int place) {
  if (pendingResult == io::Ok) return false;
  Report(io::Ok, check, place);
  return true;
}

// The io code of a failed open. A missing folder in the name is "no such path", a missing file
// "no such file"; a link that may not be followed and anything but a plain file are refused.
int OpenFailure(const std::string& path, const safe_file::OpenOutcome& outcome, bool writing) {
  switch (outcome.problem) {
    case safe_file::OpenProblem::None: return io::Ok;
    case safe_file::OpenProblem::NotPlain:
    case safe_file::OpenProblem::UnsafeLink:
    case safe_file::OpenProblem::Changed: return io::AccessDenied;
    case safe_file::OpenProblem::Missing:
      if (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0 &&
                                        ::access(path.substr(0, slash).c_str(), F_OK) != 0) {
        return io::PathNotFound;
      }
      return io::FileNotFound;
    case safe_file::OpenProblem::Other: break;
  }
  return CodeFromErrno(outcome.error, writing);
}

// Opens a file of the current directory (or of the folder its name gives) by the safe rules.
int OpenByName(const std::string& name, int flags, safe_file::OpenedFile* file) {
  const std::string path = ResolveFileName(name);
  const safe_file::OpenOutcome outcome =
      safe_file::OpenPlain(AT_FDCWD, path, flags, 0666, safe_file::Links::KernelRule, file);
  return OpenFailure(path, outcome, (flags & O_ACCMODE) != O_RDONLY);
}

// In a buffer of at least one byte: the first 13 from start on, else the 26 that may end the
// buffer, else the buffer's end.
const char* FindLineStop(const char* start, const char* end) {
  if (const void* lineEnd = std::memchr(start, '\r', static_cast<std::size_t>(end - start))) {
    return static_cast<const char*>(lineEnd);
  }
  return end[-1] == EndOfData ? end - 1 : end;
}

int CheckReadable(const TextFile& f) {
  if (f.CurrentMode() == TextFile::Mode::Reading) return io::Ok;
  return f.CurrentMode() == TextFile::Mode::Closed ? io::FileNotOpen : io::FileNotOpenForInput;
}

int CheckWritable(const TextFile& f) {
  if (f.CurrentMode() == TextFile::Mode::Writing) return io::Ok;
  return f.CurrentMode() == TextFile::Mode::Closed ? io::FileNotOpen : io::FileNotOpenForOutput;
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

std::string ResolveFileName(const std::string& name) { return safe_file::ResolveName(AT_FDCWD, name); }

// --- TextFile ------------------------------------------------------------------------------

TextFile::TextFile(std::string name) : name_(std::move(name)) {}

TextFile::~TextFile() { Discard(); }

int TextFile::Open(Mode mode, int flags) {
  Discard();
  safe_file::OpenedFile file;
  if (const int code = OpenByName(name_, flags, &file); code != io::Ok) return code;
  Adopt(file.fd.Release(), mode);
  appendStart_ = (flags & O_TRUNC) != 0 ? 0 : -1;  // a failed write takes a new file back to empty
  return io::Ok;
}

int TextFile::PrepareAppend() {
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  if (size < 0) return CodeFromErrno(errno, true);
  const text_data::AppendPoint point = text_data::FindAppendPoint(fd_, size);
  if (point.error != 0) return CodeFromErrno(point.error, false);
  if (point.cut < size && ::ftruncate(fd_, point.cut) != 0) return CodeFromErrno(errno, true);
  if (::lseek(fd_, point.cut, SEEK_SET) < 0) return CodeFromErrno(errno, true);
  appendStart_ = point.cut;
  return io::Ok;
}

bool TextFile::DataEndsWithLineEnd() {
  if (mode_ != Mode::Writing) return true;
  if (buffer_.size() >= 2) return text_data::EndsWithLineEnd(buffer_.data(), buffer_.size());
  // The file's last bytes before the buffer decide with it.
  const off_t size = ::lseek(fd_, 0, SEEK_CUR);
  char last[3] = {};
  const off_t from = size > 2 ? size - 2 : 0;
  const ssize_t got = size > 0 ? ::pread(fd_, last, static_cast<std::size_t>(size - from), from) : 0;
  std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (!buffer_.empty()) last[length++] = buffer_[0];
  return text_data::EndsWithLineEnd(last, length);
}

int TextFile::FillBuffer() {
  if (dataEnded_ || bufferPos_ < bufferLen_) return io::Ok;
  // The buffer is filled out at the first read: a file opened only to see that it is there costs
  // no memory.
  if (buffer_.size() != BufferSize) buffer_.resize(BufferSize);
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return CodeFromErrno(errno, false);
  bufferPos_ = 0;
  bufferLen_ = static_cast<std::size_t>(got);
  if (got == 0) dataEnded_ = true;
  // Nothing after a 26 is data, so the buffer ends at the first one: a 26 can then only be the
  // buffer's last byte, and the search for a line's end looks for 13 alone.
  if (const void* dataEnd = std::memchr(buffer_.data(), EndOfData, bufferLen_)) {
    bufferLen_ = static_cast<std::size_t>(static_cast<const char*>(dataEnd) - buffer_.data()) + 1;
  }
  return io::Ok;
}

int TextFile::Refill() { return dataEnded_ || bufferPos_ < bufferLen_ ? io::Ok : FillBuffer(); }

// The next byte of the data without taking it, or -1 at the end of the data.
int TextFile::PeekByte(int& code) {
  code = Refill();
  if (code != io::Ok || dataEnded_) return -1;
  const char c = buffer_[bufferPos_];
  if (c == EndOfData) {
    dataEnded_ = true;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

// The common case: the line, its 13 and its 10 all lie in the buffer (so no 26 comes before the
// 13, as a 26 can only end the buffer). Takes the line when they do.
bool TextFile::TakeWholeLine(std::string& text, std::size_t limit) {
  if (dataEnded_ || bufferPos_ >= bufferLen_) return false;
  const char* start = buffer_.data() + bufferPos_;
  const char* end = buffer_.data() + bufferLen_;
  const auto* lineEnd =
      static_cast<const char*>(std::memchr(start, '\r', static_cast<std::size_t>(end - start)));
  if (lineEnd == nullptr || end - lineEnd < 2 || lineEnd[1] != '\n') return false;
  const auto length = static_cast<std::size_t>(lineEnd - start);
  text.append(start, std::min(length, limit));
  bufferPos_ += length + 2;
  return true;
}

int TextFile::ReadLineInto(std::string& text, std::size_t limit) {
  if (const int code = CheckReadable(*this); code != io::Ok) return code;
  if (TakeWholeLine(text, limit)) return io::Ok;
  // The line is taken from the buffer a stretch at a time, up to a 13, a 26 or the buffer's end.
  int code = io::Ok;
  bool lineEnded = false;
  while (!lineEnded && (code = Refill()) == io::Ok && !dataEnded_) {
    const char* start = buffer_.data() + bufferPos_;
    const char* end = buffer_.data() + bufferLen_;
    const char* stop = FindLineStop(start, end);
    const auto taken = static_cast<std::size_t>(stop - start);
    const std::size_t room = limit > text.size() ? limit - text.size() : 0;
    text.append(start, std::min(room, taken));
    bufferPos_ += taken;
    if (stop == end) continue;
    if (*stop == EndOfData) {
      dataEnded_ = true;
    } else {
      lineEnded = true;
      ++bufferPos_;
    }
  }
  if (lineEnded && PeekByte(code) == '\n') ++bufferPos_;
  return code;
}

int TextFile::AtDataEnd(bool* atEnd) {
  *atEnd = false;
  if (const int code = CheckReadable(*this); code != io::Ok) return code;
  int code = io::Ok;
  *atEnd = PeekByte(code) < 0;
  return code;
}

int TextFile::Put(const std::string& text, std::string_view ending) {
  if (const int code = CheckWritable(*this); code != io::Ok) return code;
  buffer_.append(text).append(ending);
  return buffer_.size() >= BufferSize ? Flush() : io::Ok;
}

int TextFile::Flush() {
  std::size_t done = 0;
  int code = io::Ok;
  while (done < buffer_.size()) {
    const ssize_t put = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      code = put == 0 ? io::DiskWriteError : CodeFromErrno(errno, true);
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  buffer_.clear();
  if (code != io::Ok && appendStart_ >= 0) {
    // A failed append must not leave half a line behind: take the file back to its old size.
    if (::ftruncate(fd_, appendStart_) == 0) ::lseek(fd_, appendStart_, SEEK_SET);
  }
  return code;
}

int TextFile::Close() {
  if (mode_ == Mode::Closed) return io::FileNotOpen;
  int code = mode_ == Mode::Writing ? Flush() : io::Ok;
  if (::close(fd_) != 0 && code == io::Ok) code = CodeFromErrno(errno, mode_ == Mode::Writing);
  fd_ = -1;
  mode_ = Mode::Closed;
  return code;
}

void TextFile::Adopt(int fd, Mode mode) {
  Discard();
  fd_ = fd;
  mode_ = mode;
  buffer_.clear();
  buffer_.reserve(BufferCapacity);
  bufferPos_ = bufferLen_ = 0;
  dataEnded_ = false;
  appendStart_ = -1;
}

void TextFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mode_ = Mode::Closed;
  buffer_.clear();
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
  if (code != io::Ok) f.Discard();  // a failed open leaves the file closed
  Report(code, check, PlaceOpenForAppend);
}

void CloseFile(TextFile& f, IoCheck check) {
  if (Injected(f, false, check, PlaceCloseFile)) return;
  Report(f.Close(), check, PlaceCloseFile);
}

// --- Reading and writing ---------------------------------------------------------------------

void ReadLine(TextFile& f, std::string& text, int max, IoCheck check) {
  text.clear();
  if (Blocked(check, PlaceReadLine) || Injected(f, false, check, PlaceReadLine)) return;
  const std::size_t limit = max > 0 ? static_cast<std::size_t>(max) : 0;
  Report(f.ReadLineInto(text, limit), check, PlaceReadLine);
}

bool AtEnd(TextFile& f, IoCheck check) {
  if (Blocked(check, PlaceAtEnd) || Injected(f, false, check, PlaceAtEnd)) return false;
  bool atEnd = false;
  const int code = f.AtDataEnd(&atEnd);
  Report(code, check, PlaceAtEnd);
  return code == io::Ok && atEnd;
}

void WriteText(TextFile& f, const std::string& text, IoCheck check) {
  if (Blocked(check, PlaceWrite) || Injected(f, false, check, PlaceWrite)) return;
  Report(f.Put(text, {}), check, PlaceWrite);
}

void WriteLine(TextFile& f, const std::string& text, IoCheck check) {
  if (Blocked(check, PlaceWrite) || Injected(f, false, check, PlaceWrite)) return;
  Report(f.Put(text, "\r\n"), check, PlaceWrite);
}

bool EndsWithLineEnd(TextFile& f) { return f.DataEndsWithLineEnd(); }

// --- Whole files ---------------------------------------------------------------------------

std::int32_t FileByteSize(const std::string& name) {
  // Only the size is wanted, so the file is opened for reading: a list another program keeps
  // read-only can still be measured.
  safe_file::OpenedFile file;
  if (const int code = OpenByName(name, O_RDONLY, &file); code != io::Ok) {
    StopWithRuntimeError(code, PlaceFileByteSize);
  }
  return static_cast<std::int32_t>(std::min<off_t>(file.info.st_size, INT32_MAX));
}

namespace platform {

void SetIoFaultHook(IoFaultHook hook) { ioFaultHook = hook; }

}  // namespace platform

int LastIoResult() {
  int code = pendingResult;
  pendingResult = io::Ok;
  return code;
}

void SetProgramEndHook(ProgramEndHook hook) { programEnd = hook; }

[[noreturn]] void StopWithRuntimeError(int code, int place) {
  platform::RemovePendingFiles();
  pendingResult = io::Ok;
  ioFaultHook = nullptr;
  char message[64];
  std::snprintf(message, sizeof message, "Runtime error %03d at 0001:%04X.\n", code & 0xFF,
                static_cast<unsigned>(place));
  if (programEnd != nullptr) programEnd(code & 0xFF, message);
  std::fputs(message, stdout);
  std::fflush(stdout);
  std::exit(code & 0xFF);
}

}  // namespace zib
