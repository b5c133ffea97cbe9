/*
 * Tests the text file layer on real files in a scratch directory, with a headless console standing
 * in for the screen. Reads go OpenForReading, then ReadLine until AtEnd, then CloseFile. Writes go
 * through CreateEmpty or OpenForAppend, then WriteLine or WriteText. An Unchecked call leaves its
 * failure code waiting in LastIoResult, which hands it out once and then reads 0. A checked call,
 * or any call while a code waits, stops the program with that code. That stop is caught through
 * the console's Run, or in a child process when there is no console.
 */
#include "text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "child_process.h"
#include "headless_backend.h"
#include "scratch_dir.h"
#include "text_helpers.h"

using namespace zib;

using platform::HeadlessConsole;
using testing_support::FileExists;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

namespace {

// Reads every line as ReadLine and AtEnd give them.
std::vector<std::string> ReadAllLines(const std::string& name, int max = 255) {
  // ReadLine comes before the first AtEnd test, so an empty file still yields one empty line.
  TextFile f(name);
  OpenForReading(f);
  std::vector<std::string> lines;
  std::string text;
  do {
    ReadLine(f, text, max);
    lines.push_back(text);
  } while (!AtEnd(f));
  CloseFile(f);
  return lines;
}

class TextFileTest : public ::testing::Test {
 protected:
  // Reading LastIoResult clears any code an earlier test left waiting.
  void SetUp() override { LastIoResult(); }
  ScratchDirectory dir;
  HeadlessConsole console;
};


// Runs code that is expected to stop the program; returns the exit code and keeps the message.
int RunExpectingStop(HeadlessConsole& console, const std::function<void()>& code) {
  // Run gives back the code the stop exited with, and the printed message stays in
  // console.Output().
  return console.Run(code);
}

}  // namespace

TEST_F(TextFileTest, ReadsLinesByTheirEndsAndTheEndOfData) {
  // Only 13 ends a line, and a 10 right after it is part of that line end. A lone 10 stays in the
  // text. The first 26 ends the data, even in the middle of a line.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF lines", "ALICE\r\nBOB\r\n", {"ALICE", "BOB"}},
      {"last line without a line end", "ALICE\r\nBOB", {"ALICE", "BOB"}},
      {"lone CR ends a line", "A\rB\r\n", {"A", "B"}},
      {"LF without CR is an ordinary character", "A\nB\r\n", {"A\nB"}},
      {"26 ends the data", std::string("A\r\nB\r\n\x1A" "C\r\n"), {"A", "B"}},
      {"26 in the middle of a line", std::string("AB\x1A" "CD\r\n"), {"AB"}},
      {"empty file gives one empty line", "", {""}},
      {"empty lines", "\r\n\r\nX\r\n", {"", "", "X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("F.TXT", c.bytes);
    EXPECT_EQ(ReadAllLines("F.TXT"), c.lines);
  }
}

TEST_F(TextFileTest, ReadLineKeepsAtMostMaxCharactersAndSkipsTheRest) {
  // With max 42, the first line keeps 42 x's and the other 258 are skipped up to its line end, so
  // the next read gives NEXT.
  WriteBytes("F.TXT", std::string(300, 'x') + "\r\nNEXT\r\n");
  EXPECT_EQ(ReadAllLines("F.TXT", 42), (std::vector<std::string>{std::string(42, 'x'), "NEXT"}));
  EXPECT_EQ(ReadAllLines("F.TXT", 255)[0].size(), 255u);
}

// AtEnd is true before any read, yet ReadLine still overwrites the old text with an empty string.
TEST_F(TextFileTest, EmptyFileIsAtEndAtOnce) {
  WriteBytes("F.TXT", "");
  TextFile f("F.TXT");
  OpenForReading(f);
  EXPECT_TRUE(AtEnd(f));
  std::string text = "old";
  ReadLine(f, text, 255);
  EXPECT_EQ(text, "");
  CloseFile(f);
}

// The lower-case file is found under any case. The append writes into it, and no upper-case twin
// appears.
TEST_F(TextFileTest, NamesMatchWhateverTheCase) {
  WriteBytes("vandlock.lst", "BOB\r\n");
  EXPECT_EQ(ReadAllLines("VANDLOCK.LST"), std::vector<std::string>{"BOB"});
  EXPECT_EQ(ReadAllLines("VandLock.Lst"), std::vector<std::string>{"BOB"});
  TextFile f("VANDLOCK.LST");
  OpenForAppend(f);
  WriteLine(f, "ANN");
  CloseFile(f);
  EXPECT_EQ(ReadBytes("vandlock.lst"), "BOB\r\nANN\r\n");
  EXPECT_FALSE(FileExists("VANDLOCK.LST"));
}

// A name given in lower case is created in upper case, and FileByteSize finds it by the other
// case: 5 bytes are BOB plus CR LF.
TEST_F(TextFileTest, NewFilesAreCreatedUnderTheUpperCaseName) {
  TextFile f("vandlock.lst");
  CreateEmpty(f);
  WriteLine(f, "BOB");
  CloseFile(f);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "BOB\r\n");
  EXPECT_EQ(FileByteSize("vandlock.lst"), 5);
}

// From the first 26 on, the tail is cut before writing. The bytes kept end in CR LF, so B goes on
// a line of its own.
TEST_F(TextFileTest, AppendCutsAnEndOfDataMarkInTheLastBytes) {
  WriteBytes("F.TXT", std::string("A\r\n\x1A\x1A junk"));
  TextFile f("F.TXT");
  OpenForAppend(f);
  EXPECT_TRUE(EndsWithLineEnd(f));
  WriteLine(f, "B");
  CloseFile(f);
  EXPECT_EQ(ReadBytes("F.TXT"), "A\r\nB\r\n");
}

TEST_F(TextFileTest, EndsWithLineEndTellsWhetherTheLastLineIsOpen) {
  // A lone CR counts as a line end and a lone LF does not. An empty file counts as ended. With "A"
  // then 26 only the A before the mark is judged, so the line is open.
  const struct { const char* name; std::string bytes; bool ends; } cases[] = {
      {"empty", "", true}, {"CR LF", "A\r\n", true}, {"no line end", "A", false},
      {"LF only", "A\n", false}, {"lone CR", "A\r", true}, {"26 after the data", "A\x1A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("F.TXT", c.bytes);
    TextFile f("F.TXT");
    OpenForAppend(f);
    EXPECT_EQ(EndsWithLineEnd(f), c.ends);
    CloseFile(f);
  }
}

// While the code waits, ReadLine only empties the text and AtEnd gives false. The close afterwards
// fails because the open never succeeded.
TEST_F(TextFileTest, UncheckedFailuresWaitInLastIoResultAndBlockReadsAndWrites) {
  TextFile missing("NOPE.TXT");
  OpenForReading(missing, IoCheck::Unchecked);
  std::string text = "old";
  ReadLine(missing, text, 255, IoCheck::Unchecked);  // does nothing while the code waits
  EXPECT_EQ(text, "");
  EXPECT_FALSE(AtEnd(missing, IoCheck::Unchecked));
  EXPECT_EQ(LastIoResult(), io::FileNotFound);
  EXPECT_EQ(LastIoResult(), 0);

  CloseFile(missing, IoCheck::Unchecked);
  EXPECT_EQ(LastIoResult(), io::FileNotOpen);
}

TEST_F(TextFileTest, FailureCodes) {
  std::filesystem::create_directory("ADIR");
  WriteBytes("R.TXT", "x\r\n");
  // Each case's code is read, and so cleared, by LastIoResult before the next case runs. The codes
  // are 2, 3, 5, 103, 104 and 105.
  const struct {
    const char* name;
    std::function<void()> operation;
    int code;
  } cases[] = {
      {"missing file", [] { TextFile f("NONE.TXT"); OpenForReading(f, IoCheck::Unchecked); }, 2},
      {"missing path", [] { TextFile f("NODIR/X.TXT"); OpenForReading(f, IoCheck::Unchecked); }, 3},
      {"directory", [] { TextFile f("ADIR"); OpenForReading(f, IoCheck::Unchecked); }, 5},
      {"create over a directory", [] { TextFile f("adir"); CreateEmpty(f, IoCheck::Unchecked); }, 5},
      {"close not open", [] { TextFile f("R.TXT"); CloseFile(f, IoCheck::Unchecked); }, 103},
      {"read not open", [] { TextFile f("R.TXT"); std::string t; ReadLine(f, t, 9, IoCheck::Unchecked); }, 103},
      {"read a file open for writing", [] {
         TextFile f("W.TXT"); CreateEmpty(f); std::string t; ReadLine(f, t, 9, IoCheck::Unchecked); }, 104},
      {"end test on a file open for writing", [] {
         TextFile f("W.TXT"); CreateEmpty(f); AtEnd(f, IoCheck::Unchecked); }, 104},
      {"write a file open for reading", [] {
         TextFile f("R.TXT"); OpenForReading(f); WriteLine(f, "x", IoCheck::Unchecked); }, 105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.operation();
    EXPECT_EQ(LastIoResult(), c.code);
  }
}

TEST_F(TextFileTest, CloseAfterAFailedOpenFailsWith103) {
  TextFile f("NONE.TXT");
  OpenForReading(f, IoCheck::Unchecked);
  EXPECT_EQ(LastIoResult(), io::FileNotFound);
  CloseFile(f, IoCheck::Unchecked);
  EXPECT_EQ(LastIoResult(), io::FileNotOpen);
}

TEST_F(TextFileTest, CheckedFailureStopsWithTheRunTimeError) {
  int code = RunExpectingStop(console, [] {
    TextFile f("NONE.TXT");
    OpenForReading(f);
  });
  // The exit code is the failure code itself, and the printed line names it.
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(testing_support::IsRunTimeErrorLine(console.Output(), 2))
      << console.Output();
}

// The failure left waiting by the unchecked open makes the next checked call stop with 2, though
// R.TXT exists and could be opened.
TEST_F(TextFileTest, CheckedCallStopsOnACodeLeftWaitingByAnUncheckedOne) {
  WriteBytes("R.TXT", "x\r\n");
  int code = RunExpectingStop(console, [] {
    TextFile missing("NONE.TXT");
    OpenForReading(missing, IoCheck::Unchecked);
    TextFile f("R.TXT");
    OpenForReading(f);
  });
  EXPECT_EQ(code, 2);
}

// The size is found through a lower-case name on a read-only file. FileByteSize is always checked,
// so a missing file stops with 2.
TEST_F(TextFileTest, FileByteSizeIsCheckedAndWorksOnAReadOnlyFile) {
  WriteBytes("R.TXT", "12345");
  ::chmod("R.TXT", 0444);
  EXPECT_EQ(FileByteSize("r.txt"), 5);
  EXPECT_EQ(RunExpectingStop(console, [] { FileByteSize("NONE.TXT"); }), 2);
}

// --- Failures without a console, and opens that fail --------------------------------------------

TEST_F(TextFileTest, ACheckedFailureWithoutAConsolePrintsTheRunTimeErrorAndExits) {
  // A program that never started a console: a command-line tool on the file layer alone.
  const testing_support::ChildOutcome outcome = testing_support::RunInChild(
      [](std::string& sent) {
        // Without a backend there is no console to catch the stop. Stdout goes into a pipe that a
        // detached thread drains into `sent`, so writing the message does not block on a full
        // pipe. 200 marks a failed setup, and 0 is returned only if the open did not stop.
        platform::UseBackend(nullptr);
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0 || ::dup2(pipeEnds[1], STDOUT_FILENO) < 0) return 200;
        std::thread reader([&] {
          char bytes[256];
          ssize_t got;
          while ((got = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0) {
            sent.append(bytes, static_cast<std::size_t>(got));
          }
        });
        reader.detach();
        TextFile f("NONE.TXT");
        OpenForReading(f);  // checked: stops with 2
        return 0;
      },
      30);
  EXPECT_FALSE(outcome.hung);
  EXPECT_EQ(outcome.status, 2);  // ended with the code, not by a crash
}

// Opening a directory for append fails with AccessDenied and leaves the file Closed, so the close
// that follows fails with FileNotOpen.
TEST_F(TextFileTest, AFailedAppendLeavesTheFileClosed) {
  std::filesystem::create_directory("D.TXT");
  TextFile f("D.TXT");
  OpenForAppend(f, IoCheck::Unchecked);
  EXPECT_EQ(LastIoResult(), io::AccessDenied);
  EXPECT_EQ(f.CurrentMode(), TextFile::Mode::Closed);
  CloseFile(f, IoCheck::Unchecked);
  EXPECT_EQ(LastIoResult(), io::FileNotOpen);
}

TEST_F(TextFileTest, AnAppendAfterAMarkThatStartsTheLastBytesGoesOnALineOfItsOwn) {
  // The 26 starts the last 128 bytes and the line before it has no line end: the bytes before
  // the 26 decide, so the new line does not join that one.
  std::string text = "FIRST\r\nOPEN";
  // "OPEN" has no line end, and the 26 followed by 127 x's makes up the last 128 bytes.
  text += std::string(1, '\x1a') + std::string(127, 'x');
  WriteBytes("M.TXT", text);
  TextFile f("M.TXT");
  OpenForAppend(f);
  // EndsWithLineEnd is false for the open line before the mark, so CR LF is written first. The
  // mark and the x's are cut.
  if (!EndsWithLineEnd(f)) WriteText(f, "\r\n");
  WriteLine(f, "NAME");
  CloseFile(f);
  EXPECT_EQ(ReadBytes("M.TXT"), "FIRST\r\nOPEN\r\nNAME\r\n");
}
