// Undoing a change: VANDLOCK.BAK keeps the list as it was before each reset, deletion and restore,
// `vandlist restore` puts it back, and a VANDLOCK.BAK that another user planted is never followed,
// read or trusted. And every change is written to the system log, read here from a socket bound
// at /dev/log in a mount namespace of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "headless_backend.h"
#include "scratch_dir.h"
#include "vandlist.h"
#include "vandlist_run.h"
#include "vandlock.h"

using namespace zib;

using platform::HeadlessConsole;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

namespace {

using testing_support::NobodyId;

using Outcome = testing_support::VandlistOutcome;

// vandlist, or vandlock on the headless console with a key script (args {"vandlock", KEYS}), in a
// child process, as nobody when asked.
Outcome InChild(const std::vector<std::string>& args, bool asNobody) {
  if (args.size() != 2 || args[0] != "vandlock") {
    return testing_support::RunVandlistInChild(args, asNobody);
  }
  const testing_support::ChildOutcome child = testing_support::RunInChild(
      [&](std::string& report) {
        if (asNobody && !testing_support::DropRootToNobody()) return 100;
        HeadlessConsole console(args[1]);
        const int code = console.Run(RunVandlock);
        report = console.Output();
        return code;
      },
      30);
  Outcome run;
  run.status = child.status;
  run.out = child.sent;
  return run;
}

bool CanBeNobody() {
  return ::geteuid() != 0 ||
         testing_support::RunInChild([](std::string&) { return testing_support::DropRootToNobody() ? 0 : 1; },
                                     20)
                 .status == 0;
}

struct Attributes {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string acl;
  bool operator==(const Attributes&) const = default;
};

Attributes AttributesOf(const std::string& path) {
  Attributes a;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return a;
  a.owner = info.st_uid;
  a.group = info.st_gid;
  a.mode = info.st_mode & 07777;
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
  if (size > 0) a.acl.assign(value, static_cast<std::size_t>(size));
  return a;
}

}  // namespace

// Every change that removes names can be undone by one restore, byte for byte, and a second
// restore gives back the list after the change; the backup has the list's owner, group, mode and
// access control list. As root, and as nobody in nobody's folder.
TEST(ListBackup, RestoreUndoesResetAndDeletionByteForByte) {
  const std::string list = "ANN\r\nBOB\r\nCY\r\nBOB\r\nOPEN";
  const struct {
    const char* name;
    std::vector<std::string> change;
    std::string after;
  } cases[] = {
      {"vandlock's R", {"vandlock", "r\x1b"}, ""},
      {"vandlock's D", {"vandlock", "dbob\ry\r\x1b"}, "ANN\r\nCY\r\nOPEN\r\n"},
      {"vandlist delete", {"delete", "bob"}, "ANN\r\nCY\r\nOPEN\r\n"},
  };
  for (const bool asNobody : {false, true}) {
    if (asNobody && ::geteuid() == 0 && !CanBeNobody()) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (asNobody ? ", as nobody" : ", as root"));
      ScratchDirectory dir;
      WriteBytes("VANDLOCK.LST", list);
      ::chmod("VANDLOCK.LST", 0640);
      if (asNobody && ::geteuid() == 0) {
        ASSERT_EQ(::chown(".", NobodyId, NobodyId), 0);
        ASSERT_EQ(::chown("VANDLOCK.LST", NobodyId, NobodyId), 0);
      }
      // An access control list that the server's account may depend on; where the file system
      // takes none, the owner, group and mode are still compared.
      // user::rw- user:nobody:r-- group::r-- mask::r-- other::--- in the kernel's form.
      const unsigned char acl[] = {2,  0, 0, 0, 1,  0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                   2,  0, 4, 0, 0xFE, 0xFF, 0, 0, 4, 0, 4, 0,
                                   0xFF, 0xFF, 0xFF, 0xFF, 16, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                   32, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
      ::setxattr("VANDLOCK.LST", "system.posix_acl_access", acl, sizeof acl, 0);
      const Attributes before = AttributesOf("VANDLOCK.LST");

      const Outcome changed = InChild(c.change, asNobody);
      EXPECT_EQ(changed.status, 0) << changed.out << changed.err;
      EXPECT_EQ(ReadBytes("VANDLOCK.LST"), c.after);
      EXPECT_EQ(ReadBytes("VANDLOCK.BAK"), list);
      EXPECT_TRUE(AttributesOf("VANDLOCK.BAK") == before);

      const Outcome printed = InChild({"print", "--backup"}, asNobody);
      EXPECT_EQ(printed.status, 0) << printed.err;
      EXPECT_EQ(printed.out, "ANN\nBOB\nCY\nBOB\nOPEN\n");

      const Outcome restored = InChild({"restore"}, asNobody);
      EXPECT_EQ(restored.status, 0) << restored.err;
      EXPECT_EQ(ReadBytes("VANDLOCK.LST"), list);
      EXPECT_EQ(ReadBytes("VANDLOCK.BAK"), c.after);
      EXPECT_TRUE(AttributesOf("VANDLOCK.LST") == before);

      const Outcome again = InChild({"restore"}, asNobody);
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(ReadBytes("VANDLOCK.LST"), c.after);
      EXPECT_EQ(ReadBytes("VANDLOCK.BAK"), list);
      for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "VANDLOCK.LST" || name == "VANDLOCK.TMP" || name == "VANDLOCK.BAK")
            << "left behind: " << name;
      }
    }
  }
}

TEST(ListBackup, AnAddKeepsNoCopyAndRestoreWithoutABackupChangesNothing) {
  ScratchDirectory dir;
  WriteBytes("VANDLOCK.LST", "ANN\r\n");
  EXPECT_EQ(InChild({"add", "bob"}, false).status, 0);
  EXPECT_FALSE(std::filesystem::exists("VANDLOCK.BAK"));
  const Outcome restored = InChild({"restore"}, false);
  EXPECT_EQ(restored.status, vandlist_status::NotFound) << restored.err;
  EXPECT_NE(restored.err.find("there is no backup"), std::string::npos) << restored.err;
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "ANN\r\nBOB\r\n");
  EXPECT_EQ(InChild({"print", "--backup"}, false).status, vandlist_status::NotFound);
  EXPECT_EQ(InChild({"restore", "bob"}, false).status, vandlist_status::Error);
  EXPECT_EQ(InChild({"--backup", "check", "bob"}, false).status, vandlist_status::Error);
}

// Another user's VANDLOCK.BAK in a folder both may write: a link, a FIFO, their own file, a
// folder. A change by root replaces it without following or reading it (a folder cannot be
// replaced: refused); restore and print never use it; nothing outside the folder changes.
TEST(ListBackup, APlantedBackupIsNeverFollowedReadOrTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant files as another user";
  const std::string list = "ANN\r\nBOB\r\n";
  const std::string secret = "SECRET\r\n";
  enum class Plant { Link, Fifo, OwnFile, Folder };
  const struct {
    const char* name;
    Plant plant;
    mode_t folderMode;
    std::vector<std::string> change;
    int status;  // of the change
  } cases[] = {
      {"a link to a root-only file, shared folder", Plant::Link, 0777, {"delete", "bob"}, 0},
      {"a link to a root-only file, sticky folder", Plant::Link, 01777, {"delete", "bob"}, 0},
      {"a FIFO, shared folder", Plant::Fifo, 0777, {"delete", "bob"}, 0},
      {"their own file, shared folder", Plant::OwnFile, 0777, {"delete", "bob"}, 0},
      {"their own file, sticky folder", Plant::OwnFile, 01777, {"delete", "bob"}, 0},
      {"their own file, reset", Plant::OwnFile, 01777, {"vandlock", "r\r\x1b"}, 0},
      {"a link, reset", Plant::Link, 01777, {"vandlock", "r\r\x1b"}, 0},
      {"a folder", Plant::Folder, 0777, {"delete", "bob"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    std::filesystem::create_directory("outside");
    ::chmod("outside", 0700);
    WriteBytes("outside/secret", secret);
    ::chmod("outside/secret", 0600);
    std::filesystem::create_directory("shared");
    ::chmod("shared", c.folderMode);
    WriteBytes("shared/VANDLOCK.LST", list);
    ::chmod("shared/VANDLOCK.LST", 0600);
    const std::string planted = "shared/VANDLOCK.BAK";
    switch (c.plant) {
      case Plant::Link:
        ASSERT_EQ(::symlink((dir.Path() + "/outside/secret").c_str(), planted.c_str()), 0);
        ASSERT_EQ(::lchown(planted.c_str(), NobodyId, NobodyId), 0);
        break;
      case Plant::Fifo:
        ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
        ASSERT_EQ(::chown(planted.c_str(), NobodyId, NobodyId), 0);
        break;
      case Plant::OwnFile:
        WriteBytes(planted, "EVIL\r\n");
        ASSERT_EQ(::chown(planted.c_str(), NobodyId, NobodyId), 0);
        break;
      case Plant::Folder:
        std::filesystem::create_directory(planted);
        ASSERT_EQ(::chown(planted.c_str(), NobodyId, NobodyId), 0);
        break;
    }
    // Restore and print --backup refuse what another user planted, before any change.
    std::vector<std::string> restore = {"-C", "shared", "restore"};
    const Outcome refusedRestore = InChild(restore, false);
    EXPECT_EQ(refusedRestore.status, vandlist_status::Error) << refusedRestore.err;
    const Outcome refusedPrint = InChild({"-C", "shared", "print", "--backup"}, false);
    EXPECT_EQ(refusedPrint.status, vandlist_status::Error) << refusedPrint.err;
    EXPECT_EQ(refusedPrint.out.find("EVIL"), std::string::npos);
    EXPECT_EQ(ReadBytes("shared/VANDLOCK.LST"), list);

    std::vector<std::string> change = c.change;
    if (change[0] == "vandlock") {
      ASSERT_EQ(::chdir("shared"), 0);
    } else {
      change.insert(change.begin(), {"-C", "shared"});
    }
    const Outcome run = InChild(change, false);
    if (change[0] == "vandlock") {
      ASSERT_EQ(::chdir(".."), 0);
    }
    if (c.status == 0) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      // The planted thing is gone, replaced by the list as it was, root's own.
      struct stat kept {};
      ASSERT_EQ(::lstat(planted.c_str(), &kept), 0);
      EXPECT_TRUE(S_ISREG(kept.st_mode));
      EXPECT_EQ(kept.st_uid, 0u);
      EXPECT_EQ(kept.st_mode & 0777, 0600u);
      EXPECT_EQ(ReadBytes(planted), list);
    } else {
      EXPECT_EQ(run.status, vandlist_status::Error) << run.err;
      EXPECT_NE(run.err.find("VANDLOCK.BAK"), std::string::npos) << run.err;
      EXPECT_EQ(ReadBytes("shared/VANDLOCK.LST"), list);
    }
    EXPECT_EQ(ReadBytes("outside/secret"), secret);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("outside"), {}), 1);
  }
}

// --- The system log ---------------------------------------------------------------------------

namespace {

// Runs the commands, each in a child process that has a mount namespace of its own with a
// datagram socket at /dev/log (on a tmpfs over /dev), as nobody when asked; gives back every log
// line they sent, one string each, or nothing when the machine does not allow the namespace.
std::vector<std::string> LogLinesOf(const std::vector<std::vector<std::string>>& commands,
                                    bool asNobody, bool* possible) {
  const testing_support::ChildOutcome child = testing_support::RunInChild(
      [&](std::string& report) {
        if (::unshare(CLONE_NEWNS) != 0) return 90;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 91;
        if (::mount("none", "/dev", "tmpfs", 0, "mode=0755") != 0) return 92;
        const int server = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
          return 93;
        }
        ::chmod("/dev/log", 0666);
        if (asNobody && !testing_support::DropRootToNobody()) return 94;
        ::closelog();  // a connection the test process made before goes to the real log
        for (const auto& args : commands) {
          std::ostringstream out;
          std::ostringstream err;
          RunVandlist(args, out, err);
        }
        char line[2048];
        ssize_t got;
        while ((got = ::recv(server, line, sizeof line, MSG_DONTWAIT)) > 0) {
          report.append(line, static_cast<std::size_t>(got));
          report += '\n';
        }
        return 0;
      },
      60);
  *possible = child.status == 0;
  std::vector<std::string> lines;
  std::istringstream in(child.sent);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(ListLog, EveryChangeIsLoggedWithWhoWhatTheNameAndTheOutcome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace with its own /dev/log";
  for (const bool asNobody : {false, true}) {
    SCOPED_TRACE(asNobody ? "as nobody" : "as root");
    ScratchDirectory dir;
    if (asNobody) {
      ASSERT_EQ(::chown(".", NobodyId, NobodyId), 0);
    }
    WriteBytes("VANDLOCK.LST", "ANN\r\nBOB\r\n");
    if (asNobody) {
      ASSERT_EQ(::chown("VANDLOCK.LST", NobodyId, NobodyId), 0);
    }
    bool possible = false;
    const std::vector<std::string> lines =
        LogLinesOf({{"add", "eve"}, {"delete", "bob"}, {"delete", "zed"}, {"restore"},
                    {"print"}, {"check", "ann"}},
                   asNobody, &possible);
    if (!possible) GTEST_SKIP() << "no mount namespace here";
    ASSERT_EQ(lines.size(), 4u) << "add, two deletions and a restore; reading logs nothing";
    const std::string user = asNobody ? "nobody (uid 65534)" : "(uid 0)";
    const struct {
      const char* what;
      const char* outcome;
      const char* counts;
    } expected[] = {
        {"add EVE in ", ": done", "names before 2, after 3"},
        {"delete BOB in ", ": done", "names before 3, after 2"},
        {"delete ZED in ", ": not done, the name is not in the list", ""},
        {"restore in ", ": done", "names before 2, after 3"},
    };
    for (std::size_t k = 0; k < lines.size(); ++k) {
      SCOPED_TRACE(lines[k]);
      // "<PRI>" first: facility authpriv (10), notice (5) for these.
      EXPECT_EQ(lines[k].rfind("<85>", 0), 0u);
      EXPECT_NE(lines[k].find("vandlist["), std::string::npos);
      EXPECT_NE(lines[k].find(expected[k].what + dir.Path()), std::string::npos);
      EXPECT_NE(lines[k].find(user), std::string::npos);
      EXPECT_NE(lines[k].find(expected[k].outcome), std::string::npos);
      EXPECT_NE(lines[k].find(expected[k].counts), std::string::npos);
      EXPECT_EQ(lines[k].find("ANN"), std::string::npos) << "no name but the one changed";
    }
  }
}

TEST(ListLog, RefusalsAreLoggedAsWarningsAndNothingWithoutADaemonChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace with its own /dev/log";
  ScratchDirectory dir;
  WriteBytes("VANDLOCK.LST", "ANN\r\n");
  ASSERT_EQ(::link("VANDLOCK.LST", "OTHER.LST"), 0);
  bool possible = false;
  const std::vector<std::string> lines = LogLinesOf({{"delete", "ann"}}, false, &possible);
  if (!possible) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("<84>", 0), 0u) << lines[0];  // authpriv, warning
  EXPECT_NE(lines[0].find("delete ANN in "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(": refused (VANDLOCK.LST has other names"), std::string::npos) << lines[0];
}
