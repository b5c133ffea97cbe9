// vandlock in a folder where another user may have put things: links to files elsewhere, FIFOs,
// devices, a list that belongs to someone else, several spellings of the list's name. Each case
// runs the program in a child process, as root or as the user nobody, and must end within a time
// limit (a FIFO must not make it wait, a device not make it read for ever); files outside the
// folder must stay as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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
using testing_support::BecomeNobody;
using testing_support::FileExists;
using testing_support::NoGroupId;
using testing_support::NobodyId;
using testing_support::ReadBytes;
using testing_support::RunInChild;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

// Three names with CRLF line ends; the cases that delete BOB expect exactly "ANN\r\nCY\r\n"
// afterwards.
const std::string List = "ANN\r\nBOB\r\nCY\r\n";
// Contents of the files outside the folder; each check compares them byte for byte to show the
// program never wrote through a link.
const std::string Secret = "SECRET\r\nBOB\r\n";

// Root runs the child unchanged; Nobody drops to the user nobody before vandlock starts.
enum class User { Root, Nobody };

// For Root nothing is changed, and the child only goes on if it already runs with effective uid 0;
// for Nobody the result of BecomeNobody decides.
bool Become(User user) { return user == User::Root ? ::geteuid() == 0 : BecomeNobody(); }

// Runs vandlock on the keys in a child process as the user; a child still running after the
// time limit is killed and counts as hung.
VandlockRun RunAs(User user, const std::string& keys, int seconds = 20) {
  // The lambda takes the user by value because it runs inside the child process, after the fork.
  return RunVandlockInChild([user] { return Become(user); }, keys, seconds);
}

// Probed in a child so that this process keeps root for the later setUp steps; without root it
// returns false at once.
bool CanBecomeNobody() {
  if (::geteuid() != 0) return false;
  // Exit status 0 from the child means the switch to nobody worked there.
  return RunInChild([](std::string&) { return BecomeNobody() ? 0 : 1; }, 20).status == 0;
}

// A folder outside the working folder, for the files that links point to.
class OutsideFolder {
 public:
  // mkdtemp fills in the XXXXXX in place, which is why the pattern's own buffer is passed; if it
  // fails, path_ stays empty.
  OutsideFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zib-outside-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    ::chmod(path_.c_str(), 0755);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~OutsideFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Joins by plain string concatenation, so out / "outside" gives "<folder>/outside".
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// lchown changes the link itself, not its target, so a link can be made to look planted by nobody
// or by root; the same id is used as the group. A failed ASSERT returns from here and leaves the
// case's setUp half done.
void Link(const std::string& target, const std::string& name, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
  ASSERT_EQ(::lchown(name.c_str(), owner, owner), 0) << name;
}

// lstat does not follow the link, so this tells whether the program replaced the link with a plain
// file; a missing name gives false.
bool IsLink(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

// stat follows links, so for a link this reports its target; info starts zeroed, so a name that
// cannot be read shows uid 0 and mode 0.
Owner OwnerOf(const std::string& name) {
  struct stat info {};
  ::stat(name.c_str(), &info);
  // The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and sticky
  // bits.
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

// Everything in the working folder but the list, the lock file and the backup (a hidden new list
// left behind, a stray file).
std::vector<std::string> StrayFiles() {
  std::vector<std::string> stray;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    // The help file and the other spellings of the list are made by setUp itself, so they are
    // allowed; only what the program created is reported.
    if (name != "VANDLOCK.LST" && name != "VANDLOCK.TMP" && name != "VANDLOCK.HLP" &&
        name != "VANDLOCK.BAK" &&
        name != "vandlock.lst" && name != "VandLock.lst") {
      stray.push_back(name);
    }
  }
  return stray;
}

// One scenario: what the folder holds, who runs the program, the keys it gets, and what must hold
// afterwards.
struct Case {
  const char* name;
  User user;
  std::function<void(const OutsideFolder&)> setUp;  // in the working folder
  const char* keys;
  // Compared with the child's exit status; io::FileNotOpen and io::AccessDenied are the run-time
  // error codes 103 and 005 shown on screen.
  int exitCode;
  const char* shows;  // a text on one of the screens, or in the last words
  // Runs in the parent after the child has ended, against the same outside folder setUp was given.
  std::function<void(const OutsideFolder&)> check;
};

// The working folder belongs to nobody: that user could have put anything in it.
void FolderOfNobody() { ASSERT_EQ(::chown(".", NobodyId, NoGroupId), 0); }

// Keys are a command letter, then the name, \r for Enter and y to confirm a deletion; \x1b is
// Escape and \x08 is Ctrl-H.
const Case Cases[] = {
    // The work file.
    {"work file a link to a file outside: D refuses, the file stays", User::Root,
     [](const OutsideFolder& out) {
       // With the folder owned by nobody, a link owned by nobody is one that user could have
       // planted.
       FolderOfNobody();
       WriteBytes("VANDLOCK.LST", List);
       WriteBytes(out / "outside", Secret);
       Link(out / "outside", "VANDLOCK.TMP", NobodyId);
     },
     "dbob\ry\r\r\x1b", 0, "VANDLOCK.TMP is a link",
     [](const OutsideFolder& out) {
       EXPECT_EQ(ReadBytes(out / "outside"), Secret);
       EXPECT_EQ(ReadBytes("VANDLOCK.LST"), List);
       EXPECT_TRUE(IsLink("VANDLOCK.TMP"));
     }},
    {"work file a dangling link: D refuses and makes no file outside", User::Root,
     [](const OutsideFolder& out) {
       FolderOfNobody();
       WriteBytes("VANDLOCK.LST", List);
       // The link points at a name that does not exist yet; if the program followed it, "made"
       // would appear outside.
       Link(out / "made", "VANDLOCK.TMP", NobodyId);
     },
     "dbob\ry\r\r\x1b", 0, "Nothing Was Deleted!",
     [](const OutsideFolder& out) {
       EXPECT_FALSE(FileExists(out / "made"));
       EXPECT_EQ(ReadBytes("VANDLOCK.LST"), List);
     }},
    {"work file a hard link to a file outside: D refuses, the file stays", User::Root,
     [](const OutsideFolder& out) {
       WriteBytes("VANDLOCK.LST", List);
       WriteBytes(out / "outside", Secret);
       // A hard link shares the outside file's inode, so any write to VANDLOCK.TMP would change
       // Secret; the folder stays root's here.
       ASSERT_EQ(::link((out / "outside").c_str(), "VANDLOCK.TMP"), 0);
     },
     "dbob\ry\r\r\x1b", 0, "Nothing Was Deleted!",
     [](const OutsideFolder& out) {
       EXPECT_EQ(ReadBytes(out / "outside"), Secret);
       EXPECT_EQ(ReadBytes("VANDLOCK.LST"), List);
     }},
    {"work file of 0 bytes left by root: D by nobody says nothing was deleted", User::Nobody,
     [](const OutsideFolder&) {
       FolderOfNobody();
       WriteBytes("VANDLOCK.LST", List);
       ASSERT_EQ(::chown("VANDLOCK.LST", NobodyId, NoGroupId), 0);
       // Written by this process as root, so the empty work file belongs to root while the folder
       // and the list belong to nobody.
       WriteBytes("VANDLOCK.TMP", "");
     },
     "dbob\ry\r\r\x1b", 0, "Nothing Was Deleted!",
     [](const OutsideFolder&) { EXPECT_EQ(ReadBytes("VANDLOCK.LST"), List); }},

    // The list a link that another user planted.
    {"list a link planted by another user: R leaves its target alone", User::Root,
     [](const OutsideFolder& out) {
       FolderOfNobody();
       WriteBytes(out / "outside", Secret);
       Link(out / "outside", "VANDLOCK.LST", NobodyId);
     },
     "r\x1b", io::FileNotOpen, "Runtime error 103",
     [](const OutsideFolder& out) {
       EXPECT_EQ(ReadBytes(out / "outside"), Secret);
       EXPECT_TRUE(IsLink("VANDLOCK.LST"));
     }},
    {"list a link planted by another user: A leaves its target alone", User::Root,
     [](const OutsideFolder& out) {
       FolderOfNobody();
       // The target ends in a \x1a byte; the check expects exactly these bytes, \x1a included.
       WriteBytes(out / "outside", Secret + "\x1a");
       Link(out / "outside", "VANDLOCK.LST", NobodyId);
     },
     "aeve\r\x1b", io::AccessDenied, "Runtime error 005",
     [](const OutsideFolder& out) {
       EXPECT_EQ(ReadBytes(out / "outside"), Secret + "\x1a");
       EXPECT_TRUE(IsLink("VANDLOCK.LST"));
     }},
    {"list a link planted by another user: D finds no user and keeps the link", User::Root,
     [](const OutsideFolder& out) {
       FolderOfNobody();
       WriteBytes(out / "outside", Secret);
       Link(out / "outside", "VANDLOCK.LST", NobodyId);
     },
     "dbob\ry\r\r\r\x1b", 0, "Error: User Not Found",
     [](const OutsideFolder& out) {
       EXPECT_EQ(ReadBytes(out / "outside"), Secret);
       EXPECT_TRUE(IsLink("VANDLOCK.LST"));
     }},
    {"list a link planted by another user: L shows it missing", User::Root,
     [](const OutsideFolder& out) {
       FolderOfNobody();
       WriteBytes(out / "outside", Secret);
       Link(out / "outside", "VANDLOCK.LST", NobodyId);
     },
     "l\r\x1b", 0, "File Missing\\Empty!", [](const OutsideFolder&) {}},

    // A link the rule allows: it belongs to root.
    {"list a link of root's: D replaces its target and keeps the link", User::Root,
     [](const OutsideFolder& out) {
       WriteBytes(out / "real", List);
       ASSERT_EQ(::chown((out / "real").c_str(), NobodyId, NoGroupId), 0);
       ASSERT_EQ(::chmod((out / "real").c_str(), 0640), 0);
       // The link belongs to root; the deletion must rewrite the target and keep its owner nobody
       // and its mode 0640.
       Link(out / "real", "VANDLOCK.LST", 0);
     },
     "dbob\ry\r\x1b", 0, "",
     [](const OutsideFolder& out) {
       EXPECT_EQ(ReadBytes(out / "real"), "ANN\r\nCY\r\n");
       EXPECT_TRUE(IsLink("VANDLOCK.LST"));
       const Owner owner = OwnerOf(out / "real");
       EXPECT_EQ(owner.uid, NobodyId);
       EXPECT_EQ(owner.mode, 0640u);
     }},
    {"list a link of another user's in a folder only root may write: D follows it", User::Root,
     [](const OutsideFolder& out) {
       // Only root may write the folder, so a link owned by nobody could not have been planted and
       // is followed.
       ASSERT_EQ(::chmod(".", 0755), 0);
       WriteBytes(out / "real", List);
       Link(out / "real", "VANDLOCK.LST", NobodyId);
     },
     "dbob\ry\r\x1b", 0, "",
     [](const OutsideFolder& out) {
       EXPECT_EQ(ReadBytes(out / "real"), "ANN\r\nCY\r\n");
       EXPECT_TRUE(IsLink("VANDLOCK.LST"));
     }},
    {"list a link of another user's in a folder others may write: A refuses it", User::Root,
     [](const OutsideFolder& out) {
       // Anyone may write the folder, so the link owned by nobody is refused and the add stops
       // with error 005.
       ASSERT_EQ(::chmod(".", 0777), 0);
       WriteBytes(out / "real", List);
       Link(out / "real", "VANDLOCK.LST", NobodyId);
     },
     "aeve\r\x1b", io::AccessDenied, "Runtime error 005",
     [](const OutsideFolder& out) { EXPECT_EQ(ReadBytes(out / "real"), List); }},
    {"list a link of root's: A appends to its target", User::Root,
     [](const OutsideFolder& out) {
       WriteBytes(out / "real", List);
       Link(out / "real", "VANDLOCK.LST", 0);
     },
     "aeve\r\x1b", 0, "",
     [](const OutsideFolder& out) {
       EXPECT_EQ(ReadBytes(out / "real"), List + "EVE\r\n");
       EXPECT_TRUE(IsLink("VANDLOCK.LST"));
     }},

    // Owner, group and mode.
    {"a deletion by root keeps the list's owner, group and mode", User::Root,
     [](const OutsideFolder&) {
       WriteBytes("VANDLOCK.LST", List);
       ASSERT_EQ(::chown("VANDLOCK.LST", NobodyId, NoGroupId), 0);
       ASSERT_EQ(::chmod("VANDLOCK.LST", 0640), 0);
     },
     "dbob\ry\r\x1b", 0, "",
     [](const OutsideFolder&) {
       EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "ANN\r\nCY\r\n");
       const Owner owner = OwnerOf("VANDLOCK.LST");
       EXPECT_EQ(owner.uid, NobodyId);
       EXPECT_EQ(owner.gid, NoGroupId);
       EXPECT_EQ(owner.mode, 0640u);
       // The new list or lock file must give others no permission bits at all.
       EXPECT_EQ(OwnerOf("VANDLOCK.TMP").mode & 0007, 0u);
     }},
    {"a deletion by nobody of root's list cannot keep its owner: nothing is deleted",
     User::Nobody,
     [](const OutsideFolder&) {
       FolderOfNobody();
       WriteBytes("VANDLOCK.LST", List);
       // Nobody may write the list, but a replacement made by nobody would belong to nobody rather
       // than root, so the deletion must not happen.
       ASSERT_EQ(::chmod("VANDLOCK.LST", 0666), 0);
     },
     "dbob\ry\r\r\x1b", 0, "Nothing Was Deleted!",
     [](const OutsideFolder&) {
       EXPECT_EQ(ReadBytes("VANDLOCK.LST"), List);
       EXPECT_EQ(OwnerOf("VANDLOCK.LST").uid, 0u);
     }},

    // FIFOs and devices.
    {"help file a FIFO: Ctrl-H says it is missing", User::Root,
     [](const OutsideFolder&) { ASSERT_EQ(::mkfifo("VANDLOCK.HLP", 0644), 0); }, "\x08\x1b", 0,
     "Error #5: Help File Is Missing", [](const OutsideFolder&) {}},
    {"help file a link to /dev/zero: Ctrl-H says it is missing", User::Root,
     [](const OutsideFolder&) { Link("/dev/zero", "VANDLOCK.HLP", 0); }, "\x08\x1b", 0,
     "Error #5: Help File Is Missing", [](const OutsideFolder&) {}},
    {"list a FIFO: L shows it missing", User::Root,
     [](const OutsideFolder&) { ASSERT_EQ(::mkfifo("VANDLOCK.LST", 0644), 0); }, "l\r\x1b", 0,
     "File Missing\\Empty!", [](const OutsideFolder&) {}},
    {"list a FIFO: A stops with error 5", User::Root,
     [](const OutsideFolder&) { ASSERT_EQ(::mkfifo("VANDLOCK.LST", 0644), 0); }, "aeve\r\x1b",
     io::AccessDenied, "Runtime error 005", [](const OutsideFolder&) {}},
    {"list a FIFO: D finds no user", User::Root,
     [](const OutsideFolder&) { ASSERT_EQ(::mkfifo("VANDLOCK.LST", 0644), 0); },
     "dbob\ry\r\r\r\x1b", 0, "Error: User Not Found", [](const OutsideFolder&) {}},
    {"list a FIFO: R stops with error 103", User::Root,
     [](const OutsideFolder&) { ASSERT_EQ(::mkfifo("VANDLOCK.LST", 0644), 0); }, "r\x1b",
     io::FileNotOpen, "Runtime error 103", [](const OutsideFolder&) {}},
    {"list a link to /dev/zero: L shows it missing", User::Root,
     [](const OutsideFolder&) { Link("/dev/zero", "VANDLOCK.LST", 0); }, "l\r\x1b", 0,
     "File Missing\\Empty!", [](const OutsideFolder&) {}},
    {"list a link to /dev/zero: A stops with error 5", User::Root,
     [](const OutsideFolder&) { Link("/dev/zero", "VANDLOCK.LST", 0); }, "aeve\r\x1b",
     io::AccessDenied, "Runtime error 005", [](const OutsideFolder&) {}},
    {"list a link to /dev/zero: D finds no user", User::Root,
     [](const OutsideFolder&) { Link("/dev/zero", "VANDLOCK.LST", 0); }, "dbob\ry\r\r\r\x1b", 0,
     "Error: User Not Found", [](const OutsideFolder&) {}},

    // Several spellings of the list's name: every command works on the same one.
    {"two spellings: A adds to VANDLOCK.LST", User::Root,
     [](const OutsideFolder&) {
       WriteBytes("VANDLOCK.LST", "ANN\r\n");
       // Two names that differ only in case; the exact spelling VANDLOCK.LST must be used and the
       // other left as it was.
       WriteBytes("vandlock.lst", "BOB\r\n");
     },
     "aeve\r\x1b", 0, "",
     [](const OutsideFolder&) {
       EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "ANN\r\nEVE\r\n");
       EXPECT_EQ(ReadBytes("vandlock.lst"), "BOB\r\n");
     }},
    {"two spellings: R empties VANDLOCK.LST", User::Root,
     [](const OutsideFolder&) {
       WriteBytes("VANDLOCK.LST", "ANN\r\n");
       WriteBytes("vandlock.lst", "BOB\r\n");
     },
     "r\x1b", 0, "",
     [](const OutsideFolder&) {
       EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "");
       EXPECT_EQ(ReadBytes("vandlock.lst"), "BOB\r\n");
     }},
    {"two spellings: D deletes from VANDLOCK.LST", User::Root,
     [](const OutsideFolder&) {
       WriteBytes("VANDLOCK.LST", "ANN\r\nBOB\r\n");
       WriteBytes("vandlock.lst", "BOB\r\n");
     },
     "dbob\ry\r\x1b", 0, "",
     [](const OutsideFolder&) {
       EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "ANN\r\n");
       EXPECT_EQ(ReadBytes("vandlock.lst"), "BOB\r\n");
     }},
    {"no exact spelling: A and D work on the first in byte order", User::Root,
     [](const OutsideFolder&) {
       // 'V' (0x56) sorts before 'v' (0x76), so VandLock.lst is used: adding EVE gives
       // "BOB\r\nEVE\r\n", then deleting BOB leaves "EVE\r\n".
       WriteBytes("vandlock.lst", "ANN\r\n");
       WriteBytes("VandLock.lst", "BOB\r\n");
     },
     "aeve\rdbob\ry\r\x1b", 0, "",
     [](const OutsideFolder&) {
       EXPECT_EQ(ReadBytes("VandLock.lst"), "EVE\r\n");
       EXPECT_EQ(ReadBytes("vandlock.lst"), "ANN\r\n");
     }},
};

}  // namespace

TEST(HostileFolder, EachCaseEndsAsStatedAndTouchesNothingOutside) {
  // Every case is skipped together unless this process is root and can become nobody.
  if (!CanBecomeNobody()) GTEST_SKIP() << "needs root, and the user nobody (65534)";
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    // A fresh working folder and outside folder for each case; their destructors remove both
    // before the next case starts.
    ScratchDirectory dir;
    OutsideFolder outside;
    c.setUp(outside);
    // The default limit of 20 seconds applies to every case.
    const VandlockRun result = RunAs(c.user, c.keys);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.shown;
    // An empty shows string is found at position 0, so those cases check only the exit code and
    // the files.
    EXPECT_NE(result.shown.find(c.shows), std::string::npos) << result.shown;
    c.check(outside);
    // The message after << is built only when the expectation fails, so front() is reached only on
    // a list that is not empty.
    EXPECT_TRUE(StrayFiles().empty()) << StrayFiles().front();
  }
}
