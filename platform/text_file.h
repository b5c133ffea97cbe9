// Text files of lines ending with 13 10, whose data end at the file's end or at its first 26.
//
// Files live in the current directory. A name matches an existing file whatever the case of
// either (VANDLOCK.LST, vandlock.lst and VandLock.Lst are one file); a new file is created under
// the upper-case form of its name.
//
// Every operation is called in one of two styles. Checked (the default): a failure stops the
// program with "Runtime error NNN at XXXX:XXXX." on standard output and the code as exit code.
// Unchecked: a failure only records its code for LastIoResult; while a code waits, reads, writes
// and end tests do nothing (a read gives an empty text, an end test false).
#pragma once

#include "zib_version.h"  // first: it stops a compiler that is not in C++20 mode

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zib {

enum class IoCheck { Checked, Unchecked };

// The codes LastIoResult and the run-time error report.
namespace io {
constexpr int Ok = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int WriteFault = 29;
constexpr int ReadFault = 30;
constexpr int DiskWriteError = 101;  // a write that stored less than asked (a full disk)
constexpr int FileNotOpen = 103;
constexpr int FileNotOpenForInput = 104;
constexpr int FileNotOpenForOutput = 105;
}  // namespace io

// One file name and, while open, its descriptor and buffer. Closed, reading or writing.
class TextFile {
 public:
  explicit TextFile(std::string name);
  ~TextFile();  // closes without a check
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  const std::string& Name() const { return name_; }

  enum class Mode { Closed, Reading, Writing };
  Mode CurrentMode() const { return mode_; }

  // The building blocks of the procedures below; each returns an io code (0 for success).
  int Open(Mode mode, int flags);
  int PrepareAppend();
  int Flush();
  int Close();
  void Discard();
  // Takes an open descriptor as this file's, reading or writing from its current offset.
  void Adopt(int fd, Mode mode);
  // Reading: the next line (at most `limit` characters kept), and the end test.
  int ReadLineInto(std::string& text, std::size_t limit);
  int AtDataEnd(bool* atEnd);
  // Writing: the text and its ending, buffered.
  int Put(const std::string& text, std::string_view ending);
  // For a file open for writing: true when it is empty or its data end with a line end.
  bool DataEndsWithLineEnd();

 private:
  int FillBuffer();
  int Refill();
  int PeekByte(int& code);
  bool TakeWholeLine(std::string& text, std::size_t limit);

  std::string name_;
  Mode mode_ = Mode::Closed;
  int fd_ = -1;
  std::int64_t appendStart_ = -1;  // size before an append, restored when a write fails
  // Reading state: bytes in the buffer and whether the data have ended.
  std::string buffer_;
  std::size_t bufferPos_ = 0;
  std::size_t bufferLen_ = 0;
  bool dataEnded_ = false;
};

// Opens the existing file for reading at its start.
void OpenForReading(TextFile& f, IoCheck check = IoCheck::Checked);

// Creates the file, or empties it, for writing.
void CreateEmpty(TextFile& f, IoCheck check = IoCheck::Checked);

// Opens the existing file for writing at its end, first cutting off a 26 in its last 128 bytes
// and all after it. A write that fails later leaves the file at the size it had here.
void OpenForAppend(TextFile& f, IoCheck check = IoCheck::Checked);

// Reads up to the next 13, at most max characters, then skips the rest of the line, the 13 and
// a following 10. At the end of the data: an empty text.
void ReadLine(TextFile& f, std::string& text, int max, IoCheck check = IoCheck::Checked);

// True when nothing is left before the end of the data.
bool AtEnd(TextFile& f, IoCheck check = IoCheck::Checked);

// Write the characters; WriteLine adds 13 10.
void WriteText(TextFile& f, const std::string& text, IoCheck check = IoCheck::Checked);
void WriteLine(TextFile& f, const std::string& text, IoCheck check = IoCheck::Checked);

// For a file open for appending: true when it is empty or its data end with a line end.
bool EndsWithLineEnd(TextFile& f);

// Writes out buffered text and closes.
void CloseFile(TextFile& f, IoCheck check = IoCheck::Checked);

// The size of the named file in bytes; checked.
std::int32_t FileByteSize(const std::string& name);

// The code of the latest failure since the last call, else 0; then 0 again.
int LastIoResult();

// The operating system's error number as the nearest of the codes above: a failure it cannot
// place is a write or a read fault.
int CodeFromErrno(int error, bool writing);

// The path of the existing file whose name matches regardless of case, or the upper-case form of
// the name when none does.
std::string ResolveFileName(const std::string& name);

// Stops the program: removes files still being made, prints "Runtime error NNN at XXXX:XXXX."
// and ends with the code as exit code, through the hook the console installs while it runs
// (which restores the terminal first), or else by writing the message to standard output and
// calling std::exit.
[[noreturn]] void StopWithRuntimeError(int code, int place);

// How a checked failure ends the program: the code and the message, one line. The hook must not
// return. nullptr puts back the plain ending.
using ProgramEndHook = void (*)(int code, const std::string& message);
void SetProgramEndHook(ProgramEndHook hook);

}  // namespace zib
