// vandlock when its files or its folder cannot be used: the list or the work file a folder, not
// readable or not writable, the working folder not writable. Each case runs in a child process as
// the user "nobody" (when the tests run as root, whom permission bits do not stop), and each row
// states what the program shows or how it stops, and what becomes of the list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "headless_backend.h"
#include "scratch_dir.h"
#include "text_file.h"
#include "vandlock.h"
#include "vandlock_in_child.h"

using namespace zib;

namespace {

using reliability::RunVandlockInChild;
using reliability::VandlockRun;
using testing_support::DropRootToNobody;
using testing_support::ReadBytes;
using testing_support::RunInChild;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

constexpr uid_t Nobody = testing_support::NobodyId;
const std::string List = "ANN\r\nBOB\r\nCY\r\n";

enum class Thing { None, Directory, File };

struct Case {
  const char* name;
  Thing list;            // what "VANDLOCK.LST" is
  mode_t listMode;       // for a file
  Thing work;            // what "VANDLOCK.TMP" is
  mode_t workMode;
  mode_t folderMode;     // the working folder
  const char* keys;      // one command, then Escape
  int exitCode;          // 0: the command ended normally and Escape left
  const char* shows;     // a text on the last screen, or the start of the last words
  const char* listAfter; // nullptr: unchanged
};

// The keys of each command leave whatever box it shows with enough Returns.
const Case Cases[] = {
    {"list is a folder: add stops with error 5", Thing::Directory, 0, Thing::None, 0, 0755,
     "aeve\r\x1b", io::AccessDenied, "Runtime error 005", nullptr},
    {"list is a folder: delete finds no user", Thing::Directory, 0, Thing::None, 0, 0755,
     "dbob\ry\r\r\r\x1b", 0, "Error: User Not Found", nullptr},
    {"list is a folder: list shows it missing", Thing::Directory, 0, Thing::None, 0, 0755,
     "l\r\x1b", 0, "File Missing\\Empty!", nullptr},
    {"list is a folder: reset stops with error 103", Thing::Directory, 0, Thing::None, 0, 0755,
     "r\x1b", io::FileNotOpen, "Runtime error 103", nullptr},
    {"list not readable: delete finds no user", Thing::File, 0200, Thing::None, 0, 0755,
     "dbob\ry\r\r\r\x1b", 0, "Error: User Not Found", nullptr},
    {"list not readable: list shows it missing", Thing::File, 0200, Thing::None, 0, 0755,
     "l\r\x1b", 0, "File Missing\\Empty!", nullptr},
    {"list not readable: add stops with error 5 and never empties it", Thing::File, 0200, Thing::None,
     0, 0755, "aeve\r\x1b", io::AccessDenied, "Runtime error 005", nullptr},
    {"list not writable: add stops with error 5", Thing::File, 0444, Thing::None, 0, 0755,
     "aeve\r\x1b", io::AccessDenied, "Runtime error 005", nullptr},
    {"list not writable: delete says nothing was deleted", Thing::File, 0444, Thing::None, 0, 0755,
     "dbob\ry\r\r\x1b", 0, "Nothing Was Deleted!", nullptr},
    {"list not writable: reset stops with error 103", Thing::File, 0444, Thing::None, 0, 0755,
     "r\x1b", io::FileNotOpen, "Runtime error 103", nullptr},
    {"list not writable: list shows the names", Thing::File, 0444, Thing::None, 0, 0755,
     "lx\x1b", 0, "ANN", nullptr},
    {"work file is a folder: delete says nothing was deleted", Thing::File, 0644,
     Thing::Directory, 0, 0755, "dbob\ry\r\r\x1b", 0, "VANDLOCK.TMP is a folder", nullptr},
    {"work file not writable: delete says nothing was deleted", Thing::File, 0644, Thing::File,
     0444, 0755, "dbob\ry\r\r\x1b", 0, "Nothing Was Deleted!", nullptr},
    {"work file not readable: delete says nothing was deleted", Thing::File, 0644, Thing::File,
     0200, 0755, "dbob\ry\r\r\x1b", 0, "Nothing Was Deleted!", nullptr},
    {"folder not writable, no list: add stops with error 5", Thing::None, 0, Thing::None, 0, 0555,
     "aeve\r\x1b", io::AccessDenied, "Runtime error 005", "<missing>"},
    {"folder not writable: add appends to the list", Thing::File, 0644, Thing::None, 0, 0555,
     "aeve\r\x1b", 0, "", "ANN\r\nBOB\r\nCY\r\nEVE\r\n"},
    {"folder not writable, no work file: delete says nothing was deleted", Thing::File, 0644,
     Thing::None, 0, 0555, "dbob\ry\r\r\x1b", 0, "Nothing Was Deleted!", nullptr},
    {"folder not writable: delete says nothing was deleted", Thing::File, 0644, Thing::File, 0644,
     0555, "dbob\ry\r\r\x1b", 0, "a new list cannot be made", nullptr},
    {"folder only passable: add appends to the list", Thing::File, 0644, Thing::None, 0, 0311,
     "aeve\r\x1b", 0, "", "ANN\r\nBOB\r\nCY\r\nEVE\r\n"},
    {"folder only passable: delete removes the name", Thing::File, 0644, Thing::None, 0, 0311,
     "dbob\ry\r\x1b", 0, "", "ANN\r\nCY\r\n"},
    {"folder not writable: reset keeps the list, as it cannot keep a backup", Thing::File, 0644,
     Thing::None, 0, 0555, "r\r\x1b", 0, "The List Was Not Emptied!", nullptr},
};

void Make(const std::string& name, Thing thing, mode_t mode, const std::string& bytes) {
  if (thing == Thing::Directory) std::filesystem::create_directory(name);
  if (thing == Thing::File) WriteBytes(name, bytes);
  if (thing == Thing::None) return;
  if (::geteuid() == 0 && ::chown(name.c_str(), Nobody, Nobody) != 0) ADD_FAILURE() << "chown " << name;
  if (thing == Thing::File) ::chmod(name.c_str(), mode);
}

// In a child process: become nobody, run the command, and send back the exit code, the program's
// last words and the screens it waited for keys on.
VandlockRun RunAsNobody(const std::string& keys) {
  return RunVandlockInChild(DropRootToNobody, keys, 60);
}

bool CanDropPrivileges() {
  return RunInChild([](std::string&) { return DropRootToNobody() ? 0 : 1; }, 20).status == 0;
}

}  // namespace

TEST(PermissionFaults, EachCaseEndsAsStatedAndKeepsTheList) {
  if (!CanDropPrivileges()) GTEST_SKIP() << "running as root and cannot become nobody (65534)";
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(".", Nobody, Nobody), 0);
    }
    Make("VANDLOCK.LST", c.list, c.listMode, List);
    Make("VANDLOCK.TMP", c.work, c.workMode, "");
    ::chmod(".", c.folderMode);
    const std::string listBefore = c.list == Thing::File ? List : "<missing>";

    const VandlockRun result = RunAsNobody(c.keys);
    ::chmod(".", 0755);
    if (c.list == Thing::File) ::chmod("VANDLOCK.LST", 0644);

    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.shown.find(c.shows), std::string::npos) << result.shown;
    if (c.list == Thing::Directory) {
      EXPECT_TRUE(std::filesystem::is_directory("VANDLOCK.LST"));
      EXPECT_TRUE(std::filesystem::is_empty("VANDLOCK.LST"));
    } else {
      EXPECT_EQ(ReadBytes("VANDLOCK.LST"), c.listAfter != nullptr ? c.listAfter : listBefore);
    }
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "VANDLOCK.LST" || name == "VANDLOCK.TMP" || name == "VANDLOCK.BAK") << name;
    }
  }
}
