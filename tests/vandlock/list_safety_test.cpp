// The lockout list is never left incomplete: not by a failure at any step of a deletion, and not
// as another program sees it while deletions run.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "file_size_limit.h"
#include "headless_backend.h"
#include "io_faults.h"
#include "scratch_dir.h"
#include "text_file.h"
#include "vandlock.h"

using namespace zib;

using platform::HeadlessConsole;
using testing_support::FileSizeLimit;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

namespace {

// Collects the name of each entry in the working directory, sorted, so each run can check that no
// stray file was left behind.
std::vector<std::string> FilesInWorkingDirectory() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(ListSafety, AFailureAtAnyStepOfADeletionLeavesTheOldListWhole) {
  ScratchDirectory dir;
  // The old list holds BOB twice and has no final line end. A finished deletion drops both copies
  // and ends every remaining line with CR LF, so any third content means the list was left
  // part-written.
  const std::string before = "ANN\r\nBOB\r\nCY\r\nBOB\r\nDEE";
  const std::string after = "ANN\r\nCY\r\nDEE\r\n";
  int stops = 0;
  bool completed = false;
  // Each pass moves the injected failure one file operation later. Once some step lets the
  // deletion finish, the failure point has moved past the deletion, so the loop stops. The limit
  // of 80 keeps a deletion that never finishes from looping forever, and EXPECT_TRUE(completed)
  // then reports it.
  for (long step = 1; step <= 80 && !completed; ++step) {
    // Both failure codes are tried at each step, so a failure of either kind at the same point is
    // checked.
    for (int code : {io::DiskWriteError, io::AccessDenied}) {
      SCOPED_TRACE("failure at file operation " + std::to_string(step) + ", code " +
                   std::to_string(code));
      // The list is rewritten and the work file removed before every run, so what one run left
      // cannot carry into the next.
      WriteBytes("VANDLOCK.LST", before);
      std::remove("VANDLOCK.TMP");
      // Extra Returns close the boxes shown when the name cannot be looked up.
      HeadlessConsole console("dbob\ry\r\r\r\x1b");
      // The failure is armed just before the run and disarmed right after it, so the test's own
      // reads below are not hit by it.
      InjectIoFailure(step, code);
      int exitCode = console.Run(RunVandlock);
      InjectIoFailure(0, io::Ok);
      LastIoResult();
      const std::string list = ReadBytes("VANDLOCK.LST");
      // An exit status equal to the injected code means the failure stopped the run. The list must
      // then be exactly the old one, and the output must begin with "Runtime error ". Any other
      // run must exit with 0 and leave either the whole old list or the whole new one, never a
      // mix.
      if (exitCode == code) {
        ++stops;
        EXPECT_EQ(list, before);
        EXPECT_EQ(console.Output().rfind("Runtime error ", 0), 0u) << console.Output();
      } else {
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(list == before || list == after) << list;
        // Stays true once any run has produced the new list.
        completed = completed || list == after;
      }
      // Nothing but the list and the work file is left behind.
      for (const std::string& name : FilesInWorkingDirectory()) {
        EXPECT_TRUE(name == "VANDLOCK.LST" || name == "VANDLOCK.TMP" || name == "VANDLOCK.BAK") << name;
      }
    }
  }
  EXPECT_TRUE(completed);
  // More than 10 stopped runs shows that the injected failures really landed on operations inside
  // the deletion.
  EXPECT_GT(stops, 10);
}

TEST(ListSafety, AnAddThatFillsTheDiskLeavesNoHalfLine) {
  ScratchDirectory dir;
  WriteBytes("VANDLOCK.LST", "ANN\r\n");
  HeadlessConsole console("abobby\r\x1b");
  int exitCode;
  {
    // "ANN\r\n" is 5 bytes, so a limit of 8 leaves room for 3 more: "BOB" fits, but "BOBBY\r\n"
    // does not. The add must fail with a disk write error rather than keep the partial "BOB".
    FileSizeLimit limit(8);  // room for "BOB" but not the whole line
    // The limit lives in its own block so it is lifted before the list is read back.
    exitCode = console.Run(RunVandlock);
  }
  EXPECT_EQ(exitCode, io::DiskWriteError);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "ANN\r\n");
}

TEST(ListSafety, ADeletionThatFillsTheDiskLeavesTheOldListWhole) {
  ScratchDirectory dir;
  std::string list;
  // Each of the 2000 lines "NAME0" to "NAME1999" is at least 7 bytes, so the list is far over 4096
  // bytes. A rewritten copy without NAME7 cannot fit under the limit, and the old list must
  // survive whole.
  for (int i = 0; i < 2000; ++i) list += "NAME" + std::to_string(i) + "\r\n";
  WriteBytes("VANDLOCK.LST", list);
  HeadlessConsole console("dname7\ry\r\x1b");
  int exitCode;
  {
    FileSizeLimit limit(4096);
    exitCode = console.Run(RunVandlock);
  }
  EXPECT_EQ(exitCode, io::DiskWriteError);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), list);
  for (const std::string& name : FilesInWorkingDirectory()) {
    EXPECT_TRUE(name == "VANDLOCK.LST" || name == "VANDLOCK.TMP" || name == "VANDLOCK.BAK") << name;
  }
}

TEST(ListSafety, AReaderNeverSeesAListMissingANameThatStays) {
  ScratchDirectory dir;
  const std::string dirPath = dir.Path();
  std::string list;
  for (int i = 0; i < 300; ++i) list += "KEEP" + std::to_string(i) + "\r\n";
  std::string keys;
  for (int i = 0; i < 40; ++i) {
    list += "GONE" + std::to_string(i) + "\r\n";
    keys += "dgone" + std::to_string(i) + "\ry\r";
  }
  WriteBytes("VANDLOCK.LST", list);

  std::atomic<bool> stop = false;
  std::atomic<int> reads = 0;
  std::atomic<int> incomplete = 0;
  std::thread reader([&] {
    while (!stop) {
      // The reader builds the full path from dir.Path() rather than using a relative name.
      const std::string seen = ReadBytes(dirPath + "/VANDLOCK.LST");
      // A whole list starts with "KEEP0\r\n" and holds "KEEP299\r\n". A read that catches the file
      // empty or cut short fails one of these checks and is counted as incomplete.
      if (seen.find("KEEP0\r\n") != 0 || seen.find("KEEP299\r\n") == std::string::npos) {
        ++incomplete;
      }
      ++reads;
    }
  });
  HeadlessConsole console(keys + "\x1b");
  int exitCode = console.Run(RunVandlock);
  // stop is set only after Run returns, so the reader covers the whole run. join comes before the
  // checks so that reads and incomplete are final.
  stop = true;
  reader.join();

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(incomplete, 0) << "of " << reads << " reads";
  // At least one read must have happened, or a count of zero incomplete reads would prove nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST").find("GONE"), std::string::npos);
}
