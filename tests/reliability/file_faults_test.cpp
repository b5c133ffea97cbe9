// vandlock when the disk fills up: at every byte an add or a deletion could stop at, the program
// ends with run-time error 101 and the list is as it was before the command.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "file_size_limit.h"
#include "headless_backend.h"
#include "scratch_dir.h"
#include "text_file.h"
#include "vandlock.h"

using namespace zib;

namespace {

using platform::HeadlessConsole;
using testing_support::FileSizeLimit;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

struct Outcome {
  int exitCode;
  std::string output;
};

Outcome RunWithLimit(const std::string& keys, rlim_t limit) {
  HeadlessConsole console(keys);
  int exitCode;
  {
    FileSizeLimit sizeLimit(limit);
    exitCode = console.Run(RunVandlock);
  }
  return {exitCode, console.Output()};
}

// Nothing but the list and the work file is left behind, and the work file is empty whenever a
// deletion got past its copy.
void ExpectNoStrayFiles() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "VANDLOCK.LST" || name == "VANDLOCK.TMP" || name == "VANDLOCK.BAK") << name;
  }
}

std::string Names(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += "USER" + std::to_string(i) + "\r\n";
  return list;
}

}  // namespace

// Outcome: every limit short of the whole line stops the add with "Runtime error 101" and exit
// code 101, and the list keeps exactly its old bytes; from the whole line on, the name is added.
TEST(DiskFull, AnAddStoppedAtAnyByteLeavesTheOldList) {
  ScratchDirectory dir;
  const std::string before = Names(5);
  const std::string added = before + "NEWCOMER\r\n";
  for (rlim_t limit = before.size(); limit <= added.size(); ++limit) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    WriteBytes("VANDLOCK.LST", before);
    const Outcome outcome = RunWithLimit("anewcomer\r\x1b", limit);
    if (limit < added.size()) {
      EXPECT_EQ(outcome.exitCode, io::DiskWriteError);
      EXPECT_EQ(outcome.output.rfind("Runtime error 101 at ", 0), 0u) << outcome.output;
      EXPECT_EQ(ReadBytes("VANDLOCK.LST"), before);
    } else {
      EXPECT_EQ(outcome.exitCode, 0);
      EXPECT_EQ(ReadBytes("VANDLOCK.LST"), added);
    }
    ExpectNoStrayFiles();
  }
}

// Outcome: the first add on a disk with no room creates the list and stops with error 101; the
// list is left empty, never holding part of the name.
TEST(DiskFull, TheFirstAddOnAFullDiskLeavesAnEmptyList) {
  ScratchDirectory dir;
  for (rlim_t limit : {0, 1, 5, 9}) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    std::filesystem::remove("VANDLOCK.LST");
    const Outcome outcome = RunWithLimit("anewcomer\r\x1b", limit);
    EXPECT_EQ(outcome.exitCode, io::DiskWriteError);
    EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "");
  }
}

// A deletion writes the surviving lines twice, to the work file and to the new list. Outcome:
// whatever byte the disk fills up at, the program stops with error 101 and the list keeps its
// old bytes; with room for the survivors the deletion completes.
TEST(DiskFull, ADeletionStoppedAtAnyByteLeavesTheOldList) {
  ScratchDirectory dir;
  const std::string before = Names(12);
  std::string after = before;
  after.erase(after.find("USER7\r\n"), 7);
  for (rlim_t limit = 0; limit <= after.size() + 1; ++limit) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    WriteBytes("VANDLOCK.LST", before);
    std::filesystem::remove("VANDLOCK.TMP");
    const Outcome outcome = RunWithLimit("duser7\ry\r\x1b", limit);
    if (limit < after.size()) {
      EXPECT_EQ(outcome.exitCode, io::DiskWriteError);
      EXPECT_EQ(outcome.output.rfind("Runtime error 101 at ", 0), 0u) << outcome.output;
      EXPECT_EQ(ReadBytes("VANDLOCK.LST"), before);
    } else {
      EXPECT_EQ(outcome.exitCode, 0);
      EXPECT_EQ(ReadBytes("VANDLOCK.LST"), after);
      EXPECT_EQ(ReadBytes("VANDLOCK.TMP"), "");
    }
    ExpectNoStrayFiles();
  }
}
