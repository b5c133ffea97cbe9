// Programs writing to the list while vandlist and vandlock delete names from it, every one a
// process of its own: scripts and a small program that keep the list open while they append
// (`{ ...; } >> VANDLOCK.LST`, `exec 3>>`, `tee -a`, a descriptor held), appenders that open, write
// one line and close (no lock), and an appender that writes each long line in two halves. vandlock
// is the program on the headless console in vandlock_kill_driver. Afterwards every line written
// must be in the list once and whole, every name kept in its place and every deletion done; each
// case prints a tally of the lines lost and split.
//
// A writer that keeps the list open holds a deletion up until it closes it: those cases take
// about six seconds a round and run ZIB_RACE_BIG_ROUNDS rounds (1 by default); the appenders that
// run flat out, ZIB_RACE_ROUNDS rounds (5 by default). `make races` runs the full counts. Each
// case runs in the scratch folder and again on tmpfs, ext4 and xfs where this test can mount them
// (root, loop devices), with a message for each file system it cannot have.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "list_programs.h"
#include "race_lists.h"
#include "scratch_dir.h"

namespace {

using reliability::CountFromEnvironment;
using reliability::NameAt;
using reliability::ListOf;

namespace fs = std::filesystem;
using reliability::ListProgram;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

const int FlatOutRounds = CountFromEnvironment("ZIB_RACE_ROUNDS", 5);
const int HeldRounds = CountFromEnvironment("ZIB_RACE_BIG_ROUNDS", 1);

// --- Processes ------------------------------------------------------------------------------

// Starts a process in a process group of its own, in `folder`, with standard input from
// /dev/null and standard output and error to `output` (appended to, or nowhere when empty).
// `inChild` runs in the child just before the program: a change of user, a limit.
pid_t Start(const std::vector<std::string>& argv, const std::string& folder,
            const std::string& output, const std::function<bool()>& inChild = {}) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  // A test run from a background job inherits some of these ignored; the programs get them back.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) ::signal(sig, SIG_DFL);
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(output.empty() ? "/dev/null" : output.c_str(),
                         O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
    ::_exit(126);
  }
  ::close(in);
  ::close(out);
  if (::chdir(folder.c_str()) != 0 || (inChild && !inChild())) ::_exit(126);
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (std::string& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Runs `work` in a forked child, in `folder`, its exit status the child's.
pid_t StartWork(const std::string& folder, const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  ::_exit(::chdir(folder.c_str()) == 0 ? work() : 126);
}

constexpr int Hung = -2;

// The exit status (128 + the signal for a process a signal ended), or Hung for a process not
// done within `seconds`: it is killed, with its process group.
int Await(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return Hung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The folder's owner is nobody and it is open to all: the user nobody must reach the list.
bool BecomeNobody() { return testing_support::BecomeNobody(); }

// Root without CAP_LEASE, as in a container that drops it: gone from the bounding set, root's
// next program does not get it.
bool DropLeaseCapability() { return ::prctl(PR_CAPBSET_DROP, CAP_LEASE, 0, 0, 0) == 0; }

// --- File systems ---------------------------------------------------------------------------

// A folder to race in: the scratch folder's own file system, or a fresh tmpfs, ext4 or xfs
// mounted inside it (loop images for the last two). Unmounted when it goes.
class RaceFileSystem {
 public:
  RaceFileSystem(const std::string& kind, const std::string& scratch) : kind_(kind) {
    folder_ = scratch + "/on-" + kind;
    fs::create_directory(folder_);
    if (kind == "scratch") {
      ready_ = true;
      return;
    }
    if (::geteuid() != 0) {
      why_ = "not root";
      return;
    }
    if (kind == "tmpfs") {
      ready_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=256m") == 0;
      if (!ready_) why_ = std::string("mount: ") + std::strerror(errno);
    } else {
      const std::string image = scratch + "/" + kind + ".img";
      const int made = Run({"truncate", "-s", "320M", image});
      const int formatted =
          made == 0 ? Run({kind == "xfs" ? "mkfs.xfs" : "mkfs.ext4", "-q", image}) : made;
      const int mounted = formatted == 0 ? Run({"mount", "-o", "loop", image, folder_}) : formatted;
      ready_ = mounted == 0;
      if (!ready_) why_ = "no loop mount of a " + kind + " image (" + kind + ".log)";
    }
    mounted_ = ready_;
    if (ready_) ::chmod(folder_.c_str(), 0755);
  }
  ~RaceFileSystem() {
    if (mounted_ && ::umount(folder_.c_str()) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  RaceFileSystem(const RaceFileSystem&) = delete;
  RaceFileSystem& operator=(const RaceFileSystem&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Why() const { return why_; }
  const std::string& Kind() const { return kind_; }
  const std::string& Folder() const { return folder_; }

 private:
  int Run(const std::vector<std::string>& argv) {
    return Await(Start(argv, "/", folder_ + "/../" + kind_ + ".log"), 120);
  }

  std::string kind_;
  std::string folder_;
  std::string why_;
  bool ready_ = false;
  bool mounted_ = false;
};

// Runs `race` in the scratch folder, then on each file system this test can mount.
void OnEveryFileSystem(const std::function<void(const std::string& folder, const std::string& fs)>& race) {
  ScratchDirectory scratch;
  ::chmod(scratch.Path().c_str(), 0755);
  for (const char* kind : {"scratch", "tmpfs", "ext4", "xfs"}) {
    RaceFileSystem fileSystem(kind, scratch.Path());
    if (!fileSystem.Ready()) {
      std::cout << "[races] not run on " << kind << ": " << fileSystem.Why() << "\n";
      continue;
    }
    race(fileSystem.Folder(), kind);
  }
}

// --- What the list holds afterwards ---------------------------------------------------------

struct Expected {
  std::vector<std::string> kept;   // the names that were there and stay, in this order
  std::set<std::string> deleted;   // the names deleted
  std::vector<std::string> written;  // the lines the writers wrote
};

struct Found {
  long lost = 0;       // kept names and written lines not in the list
  long split = 0;      // lines that are no whole line of the round, or a list not ending in CR LF
  long fragments = 0;  // of those, the parts of a written line stored as a line of their own
  long revived = 0;    // deleted names in the list
  bool reordered = false;
  std::string examples;  // the first lines split, lost, and deleted names back
};

Found Compare(const std::string& bytes, const Expected& expected) {
  Found found;
  const std::vector<std::string> lines = reliability::LinesOf(bytes);
  std::multiset<std::string> wanted(expected.kept.begin(), expected.kept.end());
  wanted.insert(expected.written.begin(), expected.written.end());
  std::multiset<std::string> present(lines.begin(), lines.end());
  for (const std::string& line : std::set<std::string>(wanted.begin(), wanted.end())) {
    const auto have = static_cast<long>(present.count(line));
    const auto need = static_cast<long>(wanted.count(line));
    if (have < need) found.lost += need - have;
    if (have < need && found.lost <= 3) found.examples += "  lost: \"" + line + "\"\n";
  }
  for (const std::string& line : std::set<std::string>(present.begin(), present.end())) {
    const auto extra = static_cast<long>(present.count(line)) - static_cast<long>(wanted.count(line));
    if (extra <= 0) continue;
    if (expected.deleted.count(line) != 0) {
      found.revived += extra;
      continue;
    }
    found.split += extra;
    if (found.split <= 3) found.examples += "  split: \"" + line + "\"\n";
    for (const std::string& whole : expected.written) {
      if (!line.empty() && whole.find(line) != std::string::npos) {
        found.fragments += extra;
        break;
      }
    }
  }
  std::size_t k = 0;
  for (const std::string& line : lines) {
    if (k < expected.kept.size() && line == expected.kept[k]) ++k;
  }
  found.reordered = k < expected.kept.size() && found.lost == 0;
  return found;
}

struct Tally {
  int rounds = 0;
  long written = 0;
  long lost = 0;
  long split = 0;
  long fragments = 0;
  long revived = 0;
  int reordered = 0;
  int notDone = 0;  // deletions that did not end with status 0 and the name gone
  int hangs = 0;

  void Add(const Found& found, long lines) {
    written += lines;
    lost += found.lost;
    split += found.split;
    fragments += found.fragments;
    revived += found.revived;
    reordered += found.reordered ? 1 : 0;
  }
  void Print(const std::string& label) const {
    std::cout << "[races] " << label << ": " << rounds << " rounds, " << written
              << " lines written, " << lost << " lost, " << split << " split (" << fragments
              << " fragments of a line), " << revived << " deleted names back, " << reordered
              << " rounds out of order, " << notDone << " deletions not done, " << hangs
              << " hangs\n";
  }
  void Expect(const std::string& label) const {
    EXPECT_EQ(lost, 0) << label;
    EXPECT_EQ(split, 0) << label;
    EXPECT_EQ(revived, 0) << label;
    EXPECT_EQ(reordered, 0) << label;
    EXPECT_EQ(notDone, 0) << label;
    EXPECT_EQ(hangs, 0) << label;
  }
};

// --- Deleters -------------------------------------------------------------------------------

enum class Deleter { Vandlist, Vandlock };

const char* DeleterName(Deleter deleter) {
  return deleter == Deleter::Vandlist ? "vandlist delete" : "vandlock D";
}

// Deletes the names one after another in one process: vandlist once per name (in a shell loop
// that stops at the first failure), or vandlock's sessions in the driver.
pid_t StartDeleting(Deleter deleter, const std::vector<std::string>& names, const std::string& folder,
                    const std::string& output, const std::function<bool()>& inChild = {}) {
  if (deleter == Deleter::Vandlock) {
    std::vector<std::string> argv = {ListProgram("vandlock_kill_driver")};
    argv.insert(argv.end(), names.begin(), names.end());
    return Start(argv, folder, output, inChild);
  }
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "for name; do \"$0\" delete \"$name\" || exit; done",
                                   ListProgram("vandlist")};
  argv.insert(argv.end(), names.begin(), names.end());
  return Start(argv, folder, output, inChild);
}

// --- Writers that keep the list open --------------------------------------------------------

constexpr int HeldLines = 100;
constexpr int HeldGapMs = 50;

enum class Holder { BracedLoop, Exec3, Tee, Program };

const char* HolderName(Holder holder) {
  switch (holder) {
    case Holder::BracedLoop: return "{ printf loop; } >> list";
    case Holder::Exec3: return "exec 3>> list";
    case Holder::Tee: return "printf loop | tee -a list";
    case Holder::Program: return "a program holding its descriptor";
  }
  return "";
}

std::string HeldLine(int i) { return "HELD" + std::to_string(i); }

// Appends HELD1 .. HELD100, one whole CR LF line a write, 50 ms apart, the list open all along.
pid_t StartHolder(Holder holder, const std::string& folder, const std::string& output,
                  const std::function<bool()>& inChild = {}) {
  const std::string loop = "for i in $(seq 1 " + std::to_string(HeldLines) +
                           "); do printf 'HELD%s\\r\\n' $i; sleep 0.05; done";
  switch (holder) {
    case Holder::BracedLoop:
      return Start({"bash", "-c", "{ " + loop + "; } >> VANDLOCK.LST"}, folder, output, inChild);
    case Holder::Exec3:
      return Start({"bash", "-c",
                    "exec 3>>VANDLOCK.LST; for i in $(seq 1 " + std::to_string(HeldLines) +
                        "); do printf 'HELD%s\\r\\n' $i >&3; sleep 0.05; done"},
                   folder, output, inChild);
    case Holder::Tee:
      return Start({"bash", "-c", loop + " | tee -a VANDLOCK.LST > /dev/null"}, folder, output,
                   inChild);
    case Holder::Program:
      return StartWork(folder, [inChild] {
        if (inChild && !inChild()) return 126;
        const int fd = ::open("VANDLOCK.LST", O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return 1;
        for (int i = 1; i <= HeldLines; ++i) {
          const std::string line = HeldLine(i) + "\r\n";
          if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
          ::usleep(HeldGapMs * 1000);
        }
        return 0;
      });
  }
  return -1;
}

constexpr int ShortList = 10;
constexpr int HeldDeleted = 3;  // the index of the name each deletion takes

// Who runs what in a held-open case: everything as root; or the list nobody's, the writer nobody
// and the deletions root without CAP_LEASE.
enum class Users { Root, NobodysListRootWithoutLease };

struct HeldCase {
  Holder holder;
  Deleter deleter;
  Tally tally;
};

// One round for each case at once, each in a folder of its own: the writer starts, the deletion
// 0.5 s later; it has to wait for the writer to close the list.
void HeldRound(std::vector<HeldCase>& cases, const std::string& folder, Users users, int round) {
  const std::function<bool()> writerAs = users == Users::Root ? std::function<bool()>() : BecomeNobody;
  const std::function<bool()> deleterAs =
      users == Users::Root ? std::function<bool()>() : DropLeaseCapability;
  std::vector<std::string> folders;
  std::vector<pid_t> writers;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string here = folder + "/held" + std::to_string(round) + "-" + std::to_string(i);
    fs::create_directory(here);
    WriteBytes(here + "/VANDLOCK.LST", ListOf(ShortList));
    if (users != Users::Root) {
      ::chown((here + "/VANDLOCK.LST").c_str(), testing_support::NobodyId, testing_support::NoGroupId);
    }
    ::chmod(here.c_str(), 0755);
    folders.push_back(here);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    writers.push_back(StartHolder(cases[i].holder, folders[i], folders[i] + ".writer.log", writerAs));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<pid_t> deleters;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    deleters.push_back(StartDeleting(cases[i].deleter, {NameAt(HeldDeleted)}, folders[i],
                                     folders[i] + ".deleter.log", deleterAs));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Tally& tally = cases[i].tally;
    const int deleted = Await(deleters[i], 60);
    const int wrote = Await(writers[i], 60);
    tally.hangs += (deleted == Hung ? 1 : 0) + (wrote == Hung ? 1 : 0);
    Expected expected;
    for (int n = 0; n < ShortList; ++n) {
      if (n != HeldDeleted) expected.kept.push_back(NameAt(n));
    }
    expected.deleted = {NameAt(HeldDeleted)};
    for (int n = 1; n <= HeldLines; ++n) expected.written.push_back(HeldLine(n));
    const std::string list = ReadBytes(folders[i] + "/VANDLOCK.LST");
    const Found found = Compare(list, expected);
    if (deleted != 0 || found.revived != 0) {
      ++tally.notDone;
      std::cout << "  " << HolderName(cases[i].holder) << " / " << DeleterName(cases[i].deleter)
                << ": deletion status " << deleted << ", "
                << ReadBytes(folders[i] + ".deleter.log");
    }
    if (wrote != 0) ADD_FAILURE() << HolderName(cases[i].holder) << " ended with " << wrote;
    tally.Add(found, HeldLines);
    ++tally.rounds;
  }
}

void RunHeldCases(Users users, const std::string& who) {
  OnEveryFileSystem([&](const std::string& folder, const std::string& fileSystem) {
    std::vector<HeldCase> cases;
    for (Holder holder : {Holder::BracedLoop, Holder::Exec3, Holder::Tee, Holder::Program}) {
      for (Deleter deleter : {Deleter::Vandlist, Deleter::Vandlock}) {
        cases.push_back({holder, deleter, {}});
      }
    }
    for (int round = 0; round < HeldRounds; ++round) HeldRound(cases, folder, users, round);
    for (const HeldCase& c : cases) {
      const std::string label = std::string("list held open by ") + HolderName(c.holder) +
                                ", " + DeleterName(c.deleter) + " 0.5 s in, " + who + ", on " +
                                fileSystem;
      c.tally.Print(label);
      c.tally.Expect(label);
    }
  });
}

// --- Appenders that open, write and close for each line ------------------------------------

enum class Appender { Shell, Program, Halves };

const char* AppenderName(Appender appender) {
  switch (appender) {
    case Appender::Shell: return "two printf >> loops";
    case Appender::Program: return "two programs opening, writing a line, closing";
    case Appender::Halves: return "a program writing each long line in two halves";
  }
  return "";
}

std::string AppendedLine(Appender appender, char who, int i) {
  const std::string start = std::string("APP") + who + std::to_string(i);
  if (appender != Appender::Halves) return start;
  return start + "-" + std::string(80, 'X') + "-" + std::to_string(i) + who;
}

// Bounds a round whatever the timing.
constexpr int MostLines = 20000;

// Appends lines until the file `stop` exists (or MostLines), then writes how many it appended.
// The one writing halves rests 2 ms after each line: two of them would otherwise have the list
// open nearly all the time, and a deletion waits for a moment when no one has.
pid_t StartAppender(Appender appender, char who, const std::string& folder, const std::string& stop,
                    const std::string& output, const std::function<bool()>& inChild) {
  if (appender == Appender::Shell) {
    return Start({"bash", "-c",
                  std::string("i=0; while [ ! -e \"$0\" ] && [ $i -lt ") +
                      std::to_string(MostLines) + " ]; do printf 'APP" + who +
                      "%d\\r\\n' $i >> VANDLOCK.LST; i=$((i+1)); done; echo $i",
                  stop},
                 folder, output, inChild);
  }
  return StartWork(folder, [=] {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (inChild && !inChild()) return 126;
    int i = 0;
    for (; i < MostLines && ::access(stop.c_str(), F_OK) != 0; ++i) {
      const std::string line = AppendedLine(appender, who, i) + "\r\n";
      const int fd = ::open("VANDLOCK.LST", O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) return 1;
      std::size_t first = appender == Appender::Halves ? line.size() / 2 : line.size();
      if (::write(fd, line.data(), first) != static_cast<ssize_t>(first)) return 2;
      if (appender == Appender::Halves) {
        ::usleep(static_cast<useconds_t>(1000 + (i * 997) % 4000));
        if (::write(fd, line.data() + first, line.size() - first) !=
            static_cast<ssize_t>(line.size() - first)) {
          return 2;
        }
      }
      ::close(fd);
      // A rest between lines long enough for a deletion to copy on between them: a writer that
      // never rests meets the lines the deletion carries over, as it would any other writer's.
      if (appender == Appender::Halves) ::usleep(20000);
    }
    const std::string count = std::to_string(i) + "\n";
    return ::write(out, count.data(), count.size()) == static_cast<ssize_t>(count.size()) ? 0 : 3;
  });
}

constexpr int DeletionsEach = 3;

// Appenders flat out (two; one for halves) while vandlist and vandlock each delete three names
// at once.
void FlatOutRace(Appender appender, Users users, const std::string& label) {
  bool hung = false;
  OnEveryFileSystem([&](const std::string& folder, const std::string& fileSystem) {
    if (hung) {
      std::cout << "[races] " << label << ": not run on " << fileSystem << " after a hang\n";
      return;
    }
    const std::function<bool()> writerAs =
        users == Users::Root ? std::function<bool()>() : BecomeNobody;
    const std::function<bool()> deleterAs =
        users == Users::Root ? std::function<bool()>() : DropLeaseCapability;
    // One writer of halves: two would mix their halves in the list whatever else ran.
    const std::vector<char> writers =
        appender == Appender::Halves ? std::vector<char>{'A'} : std::vector<char>{'A', 'B'};
    Tally tally;
    for (int round = 0; round < FlatOutRounds; ++round) {
      const std::string here = folder + "/flat" + std::to_string(round);
      fs::create_directory(here);
      ::chmod(here.c_str(), 0755);
      WriteBytes(here + "/VANDLOCK.LST", ListOf(ShortList));
      if (users != Users::Root) {
        ::chown((here + "/VANDLOCK.LST").c_str(), testing_support::NobodyId,
                testing_support::NoGroupId);
      }
      const std::string stop = here + ".stop";
      std::vector<pid_t> appenders;
      for (char who : writers) {
        appenders.push_back(StartAppender(appender, who, here, stop,
                                          here + ".count" + who, writerAs));
      }
      // The names to delete move with the round; each program takes every other one.
      std::vector<std::string> byVandlist;
      std::vector<std::string> byVandlock;
      std::set<std::string> deleted;
      for (int n = 0; n < 2 * DeletionsEach; ++n) {
        const std::string name = NameAt((round + n * 3) % ShortList);
        if (!deleted.insert(name).second) continue;
        (n % 2 == 0 ? byVandlist : byVandlock).push_back(name);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const pid_t vandlist =
          StartDeleting(Deleter::Vandlist, byVandlist, here, here + ".vandlist.log", deleterAs);
      const pid_t vandlock =
          StartDeleting(Deleter::Vandlock, byVandlock, here, here + ".vandlock.log", deleterAs);
      for (pid_t deleter : {vandlist, vandlock}) {
        const int status = Await(deleter, 60);
        if (status == Hung) ++tally.hangs;
        if (status != 0) ++tally.notDone;
      }
      WriteBytes(stop, "");
      Expected expected;
      for (char who : writers) {
        const int status = Await(appenders[static_cast<std::size_t>(who - 'A')], 60);
        if (status == Hung) ++tally.hangs;
        const int count = std::atoi(ReadBytes(here + ".count" + who).c_str());
        if (status != 0) ADD_FAILURE() << "appender " << who << " ended with " << status;
        for (int i = 0; i < count; ++i) expected.written.push_back(AppendedLine(appender, who, i));
      }
      for (int n = 0; n < ShortList; ++n) {
        if (deleted.count(NameAt(n)) == 0) expected.kept.push_back(NameAt(n));
      }
      expected.deleted = deleted;
      const Found found = Compare(ReadBytes(here + "/VANDLOCK.LST"), expected);
      if (found.lost + found.split + found.revived != 0 && tally.lost + tally.split == 0) {
        std::cout << "  first bad round " << round << ": " << found.lost << " lost, "
                  << found.split << " split, " << found.revived << " deleted names back\n"
                  << found.examples
                  << ReadBytes(here + ".vandlist.log") << ReadBytes(here + ".vandlock.log");
      }
      tally.Add(found, static_cast<long>(expected.written.size()));
      ++tally.rounds;
      fs::remove_all(here);
      fs::remove(stop);
      if (tally.hangs != 0) break;  // a minute a deletion: the rest of the rounds would only wait
    }
    hung = tally.hangs != 0;
    const std::string full = label + ", on " + fileSystem;
    tally.Print(full);
    tally.Expect(full);
  });
}

// True when a program that root starts after DropLeaseCapability runs without CAP_LEASE (and
// with the rest of root's capabilities).
bool LeaseCapabilityDropped() {
  ScratchDirectory dir;
  const int status =
      Await(Start({"cat", "/proc/self/status"}, dir.Path(), dir.Path() + "/status", DropLeaseCapability), 10);
  const std::string text = ReadBytes(dir.Path() + "/status");
  const std::size_t at = text.find("CapEff:");
  if (status != 0 || at == std::string::npos) return false;
  const unsigned long long caps = std::strtoull(text.c_str() + at + 7, nullptr, 16);
  return (caps & (1ULL << CAP_LEASE)) == 0 && (caps & (1ULL << CAP_CHOWN)) != 0;
}

}  // namespace

// A writer that keeps the list open while it appends whole lines (a script's `>>` around a loop,
// `exec 3>>`, `tee -a`, a program holding its descriptor): a deletion that starts meanwhile waits
// until it closes the list, and then every line written is in the new list.
TEST(ListWriters, ADeletionWaitsForAWriterHoldingTheListOpen) {
  RunHeldCases(Users::Root, "as root");
}

// The same where the list is nobody's, the writer runs as nobody and the deletions as root
// without CAP_LEASE (so root cannot simply take a lease on another user's file).
TEST(ListWriters, RootWithoutCapLeaseWaitsForAWriterOfAnotherUsersList) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the writer as nobody";
  ASSERT_TRUE(LeaseCapabilityDropped()) << "a program started without CAP_LEASE still has it";
  RunHeldCases(Users::NobodysListRootWithoutLease, "nobody's list and writer, root without CAP_LEASE");
}

// Appenders that open the list, write one line and close it, with no lock (what the README
// calls safe), flat out while vandlist and vandlock delete at the same moment.
TEST(ListWriters, AppendersOpeningForEachLineLoseNothingToDeletions) {
  FlatOutRace(Appender::Shell, Users::Root, AppenderName(Appender::Shell));
  FlatOutRace(Appender::Program, Users::Root, AppenderName(Appender::Program));
}

TEST(ListWriters, AppendersOnAnotherUsersListLoseNothingToRootWithoutCapLease) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the appenders as nobody";
  ASSERT_TRUE(LeaseCapabilityDropped()) << "a program started without CAP_LEASE still has it";
  FlatOutRace(Appender::Shell, Users::NobodysListRootWithoutLease,
              std::string(AppenderName(Appender::Shell)) +
                  " as nobody on nobody's list, deletions as root without CAP_LEASE");
}

// A deletion that reads the list while a line is half written must never store the half as a
// line of its own: the appender here writes each line in two writes a few milliseconds apart.
TEST(ListWriters, AHalfWrittenLineIsNeverStoredAsALine) {
  FlatOutRace(Appender::Halves, Users::Root, AppenderName(Appender::Halves));
}

// vandlist --wait gives up on a list open for writing (exit 3), deletes nothing and says which
// program has the list open.
TEST(ListWriters, VandlistWaitingForAWriterGivesUpAndNamesIt) {
  ScratchDirectory scratch;
  const std::string folder = scratch.Path() + "/list";
  fs::create_directory(folder);
  WriteBytes(folder + "/VANDLOCK.LST", ListOf(ShortList));
  const pid_t holder = StartWork(folder, [] {
    const int fd = ::open("VANDLOCK.LST", O_WRONLY | O_APPEND);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return 1;
    ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    return 127;
  });
  // The holder is sleep once /proc says so.
  const std::string comm = "/proc/" + std::to_string(holder) + "/comm";
  for (int i = 0; i < 500 && ReadBytes(comm) != "sleep\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto start = std::chrono::steady_clock::now();
  const int status = Await(Start({ListProgram("vandlist"), "--wait", "1", "delete", NameAt(HeldDeleted)},
                                 folder, scratch.Path() + "/said"),
                           30);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(holder, SIGKILL);
  Await(holder, 10);
  const std::string said = ReadBytes(scratch.Path() + "/said");
  std::cout << "[races] vandlist --wait 1 delete beside a writer: status " << status << " after "
            << seconds << " s; it said: " << said;
  EXPECT_EQ(status, 3);
  EXPECT_GE(seconds, 0.9);
  EXPECT_EQ(ReadBytes(folder + "/VANDLOCK.LST"), ListOf(ShortList));
  EXPECT_NE(said.find("sleep (pid " + std::to_string(holder) + ") has the list open for writing"),
            std::string::npos);
}

// A deletion that runs out of room (a file size limit, a full tmpfs) fails and leaves no file
// beside the list holding names: the lock file at 0 bytes, no hidden new list.
TEST(ListWriters, ADeletionWithoutRoomLeavesNoNamesInAWorkFile) {
  constexpr int Names = 100000;
  const std::string list = ListOf(Names);
  ScratchDirectory scratch;
  struct Room {
    std::string label;
    std::string folder;
    std::function<bool()> limit;
  };
  std::vector<Room> rooms = {
      {"a file size limit of 64 KiB", scratch.Path() + "/limited",
       [] {
         const rlimit limit{64 * 1024, 64 * 1024};
         ::signal(SIGXFSZ, SIG_IGN);
         return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
       }},
  };
  fs::create_directory(scratch.Path() + "/limited");
  const std::string small = scratch.Path() + "/small";
  fs::create_directory(small);
  bool smallMounted = false;
  if (::geteuid() == 0) {
    // Room for the list and a little more, not for a second copy of it.
    const std::string size = "size=" + std::to_string(list.size() + 256 * 1024);
    smallMounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  if (smallMounted) {
    rooms.push_back({"a full tmpfs", small, {}});
  } else {
    std::cout << "[races] no small tmpfs: not root or no mount\n";
  }
  for (const Room& room : rooms) {
    for (Deleter deleter : {Deleter::Vandlist, Deleter::Vandlock}) {
      WriteBytes(room.folder + "/VANDLOCK.LST", list);
      const int status = Await(StartDeleting(deleter, {NameAt(Names / 2)}, room.folder,
                                             scratch.Path() + "/room.log", room.limit),
                               120);
      long namesElsewhere = 0;
      std::string where;
      for (const auto& entry : fs::directory_iterator(room.folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "VANDLOCK.LST") continue;
        const std::string bytes = ReadBytes(entry.path().string());
        if (!bytes.empty()) {
          namesElsewhere += static_cast<long>(bytes.size());
          where += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
        }
        fs::remove(entry.path());
      }
      const std::string label = std::string(DeleterName(deleter)) + " with " + room.label;
      std::cout << "[races] " << label << ": status " << status << ", bytes left in work files "
                << namesElsewhere << where << "\n";
      EXPECT_NE(status, 0) << label;
      EXPECT_NE(status, Hung) << label;
      EXPECT_EQ(namesElsewhere, 0) << label << ":" << where;
      EXPECT_TRUE(ReadBytes(room.folder + "/VANDLOCK.LST") == list) << label << ": the list changed";
    }
  }
  if (smallMounted && ::umount(small.c_str()) != 0) ::umount2(small.c_str(), MNT_DETACH);
}
