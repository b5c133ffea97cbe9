// The list's changes stopped at each of their steps while another program acts at exactly that
// moment. The change (a deletion, an add or an emptying) runs in a child process, as root or as
// nobody in nobody's own folder, with the list code's pause hook set: at the chosen step the hook
// writes the step to a pipe and waits for a "go" byte from another. Meanwhile the test process
// acts as the other program, directly or through a process of its own that may become nobody:
// it opens the list for writing and appends whole lines, appends half a line and the rest after
// "go", swaps the list's link for nobody's link to a root-only file, plants work files, or takes
// the list's lock. A program that opens the list for writing while a deletion holds its read lease
// blocks in open(2), so every such program runs in a process of its own and nothing waits for it
// before "go"; every wait has a time limit.
//
// After each case: no surviving name lost, every whole line appended present once and on its own,
// no piece of a half line as a line of its own, no name from elsewhere, the deleted name gone
// (unless the change was refused with a reason), nobody unable to read any file of the folder
// that holds names while the change is stopped, the change holding the lock at every step, no
// file outside the folder created or changed, VANDLOCK.TMP of 0 bytes, no hidden list left, and
// the outcome as the case says.
//
// The second half runs the same programs against the vandlist program with random timing, for
// ZIB_RACE_ROUNDS rounds (5 by default; at most 30 where a lock is held all round), and prints
// what went wrong; ZIB_LIST_PROGRAM_DIR names the folder of another vandlist build to try instead
// of this one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "list_store.h"
#include "list_test_points.h"
#include "race_lists.h"
#include "scratch_dir.h"

using namespace zib;

namespace {

using reliability::LinesOf;

using list_files::Step;
using testing_support::BecomeNobody;
using testing_support::NoGroupId;
using testing_support::NobodyId;
using testing_support::ReadBytes;
using testing_support::RunInChild;
using testing_support::WriteBytes;
using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Rounds() {
  const char* value = std::getenv("ZIB_RACE_ROUNDS");
  const long number = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
  return number > 0 ? static_cast<int>(number) : 5;
}

bool CanBecomeNobody() {
  if (::geteuid() != 0) return false;
  return RunInChild([](std::string&) { return BecomeNobody() ? 0 : 1; }, 20).status == 0;
}

#define SKIP_UNLESS_ROOT_AND_NOBODY()                                                          \
  if (!CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody (uid 65534)"

// Reaps `pid` within `ms`, else kills it with SIGKILL and reaps it: false then.
bool WaitOrKill(pid_t pid, int ms, int* status) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  int wstatus = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      if (status != nullptr) *status = -1;
      return false;
    }
    SleepMs(2);
  }
  if (status != nullptr) *status = wstatus;
  return true;
}

// Reads what is there on `fd` within `ms` into `into`, until `stop` says enough or the end.
// True when `stop` said so.
bool ReadUntil(int fd, std::string& into, int ms, const std::function<bool()>& stop) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!stop()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char block[512];
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return stop();
    into.append(block, static_cast<std::size_t>(got));
  }
  return true;
}

void WriteByte(int fd, char c) {
  while (::write(fd, &c, 1) < 0 && errno == EINTR) {
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// --- The folders ------------------------------------------------------------------------------

enum class Who { Root, Nobody };

const char* WhoName(Who who) { return who == Who::Root ? "root" : "nobody"; }

bool Become(Who who) { return who == Who::Root ? ::geteuid() == 0 : BecomeNobody(); }

enum class Place {
  RootFolder,     // root's folder (0755) and root's list (0600)
  StickyFolder,   // a folder all may write, with the sticky bit (1777), and root's list (0600)
  LinkedShut,     // root's folder (0755); the list root's link to a root-only list elsewhere
  LinkedOpen,     // the same, in a folder all may write (0777)
  NobodysFolder,  // nobody's folder (0700) and nobody's list (0600)
};

const char* PlaceName(Place place) {
  switch (place) {
    case Place::RootFolder: return "root's folder";
    case Place::StickyFolder: return "sticky folder";
    case Place::LinkedShut: return "link in root's folder";
    case Place::LinkedOpen: return "link in a folder all may write";
    case Place::NobodysFolder: return "nobody's folder";
  }
  return "?";
}

const std::string StartList = "ANN\r\nBOB\r\nCY\r\n";
const std::string Secret = "SECRET\r\nBOB\r\n";

bool IsHiddenList(const std::string& entry) {
  const std::string prefix = ".VANDLOCK.LST.";
  return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0;
}

// The entries of a folder with their owners.
std::map<std::string, uid_t> Entries(const std::string& dir) {
  std::map<std::string, uid_t> entries;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (::lstat((dir + "/" + name).c_str(), &info) == 0) entries[name] = info.st_uid;
    }
    ::closedir(d);
  }
  return entries;
}

// The folders of one case, under a fresh folder in the temporary directory that all may enter:
// the list's folder, the folder of the list's file where the list is a link, and a root-only
// folder with a root-only file, the file nobody's links point to.
class Scene {
 public:
  Scene(Place place, bool lockFileThere, const std::string& subfolder = "list") : place_(place) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zib-steps-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    top_ = pattern;
    ::chmod(top_.c_str(), 0755);
    secretDir = top_ + "/secret";
    secretFile = secretDir + "/SECRET";
    ::mkdir(secretDir.c_str(), 0700);
    WriteBytes(secretFile, Secret);
    ::chmod(secretFile.c_str(), 0600);
    AddFolder(subfolder, lockFileThere);
    listDir = folder;
    if (place == Place::LinkedShut || place == Place::LinkedOpen) {
      listDir = top_ + "/real";
      ::mkdir(listDir.c_str(), 0755);
      ::chmod(listDir.c_str(), 0755);
      WriteBytes(listDir + "/VANDLOCK.LST", StartList);
      ::chmod((listDir + "/VANDLOCK.LST").c_str(), 0600);
    }
    LinkFolderList(folder);
    secretBefore = SecretState();
  }
  ~Scene() {
    std::error_code ignored;
    if (!top_.empty()) std::filesystem::remove_all(top_, ignored);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A second folder whose list is a link to the same list file (Linked places only).
  std::string AddLinkedFolder(const std::string& name, bool lockFileThere) {
    const std::string first = folder;
    AddFolder(name, lockFileThere);
    LinkFolderList(folder);
    const std::string added = folder;
    folder = first;
    return added;
  }

  std::string List() const { return listDir + "/VANDLOCK.LST"; }
  std::string FolderList() const { return folder + "/VANDLOCK.LST"; }
  std::string Lock() const { return folder + "/VANDLOCK.TMP"; }
  std::vector<std::string> ListLines() const { return LinesOf(ReadBytes(List())); }
  bool Linked() const { return listDir != folder; }
  Place place() const { return place_; }
  uid_t Owner() const { return place_ == Place::NobodysFolder ? NobodyId : 0; }

  // Hidden lists in the list's folder, but for those nobody made in a folder of root's.
  std::vector<std::string> HiddenLists() const {
    std::vector<std::string> found;
    for (const auto& [name, owner] : Entries(listDir)) {
      if (IsHiddenList(name) && !(owner == NobodyId && Owner() == 0)) found.push_back(name);
    }
    return found;
  }

  std::string SecretState() const {
    std::string state;
    for (const auto& [name, owner] : Entries(secretDir)) {
      struct stat info {};
      ::lstat((secretDir + "/" + name).c_str(), &info);
      state += name + ":" + std::to_string(owner) + ":" + std::to_string(info.st_mode) + ":" +
               ReadBytes(secretDir + "/" + name) + "|";
    }
    return state;
  }

  std::string folder;
  std::string listDir;
  std::string secretDir;
  std::string secretFile;
  std::string secretBefore;

 private:
  void AddFolder(const std::string& name, bool lockFileThere) {
    folder = top_ + "/" + name;
    ::mkdir(folder.c_str(), 0700);
    mode_t mode = 0755;
    if (place_ == Place::StickyFolder) mode = 01777;
    if (place_ == Place::LinkedOpen) mode = 0777;
    if (place_ == Place::NobodysFolder) mode = 0700;
    ::chmod(folder.c_str(), mode);
    const uid_t owner = Owner();
    if (owner != 0) ::chown(folder.c_str(), owner, NoGroupId);
    if (lockFileThere) {
      const std::string lock = folder + "/VANDLOCK.TMP";
      ::close(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
      if (owner != 0) ::chown(lock.c_str(), owner, NoGroupId);
    }
  }

  void LinkFolderList(const std::string& where) {
    const std::string list = where + "/VANDLOCK.LST";
    if (listDir != where && !listDir.empty()) {
      ::symlink((listDir + "/VANDLOCK.LST").c_str(), list.c_str());
      return;
    }
    WriteBytes(list, StartList);
    ::chmod(list.c_str(), 0600);
    if (Owner() != 0) ::chown(list.c_str(), Owner(), NoGroupId);
  }

  Place place_;
  std::string top_;
};

// --- The change in a child, stopped at its steps ------------------------------------------------

char Letter(Step step) {
  switch (step) {
    case Step::Locked: return 'L';
    case Step::Copying: return 'C';
    case Step::BeforeRename: return 'B';
    case Step::AfterRename: return 'A';
    case Step::CarryingOver: return 'O';
    case Step::Renaming: return 'R';
  }
  return '?';
}

unsigned Bit(Step step) { return 1u << static_cast<unsigned>(step); }

// The hook's state in the child that runs the change.
int hookOut = -1;
int hookIn = -1;
unsigned hookStops = 0;
unsigned hookStopped = 0;

// Tells every step; waits for "go" at the first pass of each step it is to stop at.
void PauseHook(Step step) {
  WriteByte(hookOut, Letter(step));
  if ((hookStops & Bit(step)) != 0 && (hookStopped & Bit(step)) == 0) {
    hookStopped |= Bit(step);
    char go = 0;
    while (::read(hookIn, &go, 1) < 0 && errno == EINTR) {
    }
  }
}

enum class Op { Delete, Append, Empty };

const char* OpName(Op op) {
  switch (op) {
    case Op::Delete: return "delete BOB";
    case Op::Append: return "add NEW";
    case Op::Empty: return "empty";
  }
  return "?";
}

// What the change reported, and what its wait hook was told.
struct ChangeResult {
  bool ended = false;  // the child wrote its result and exited 0
  int status = -1;     // the raw wait status; -1 when it was killed at the time limit
  ListOutcome outcome = ListOutcome::kFailed;
  std::string reason;
  bool explain = false;
  std::string lockHolder;    // named while waiting for the lock
  std::string writerHolder;  // named while waiting for writers
  std::string steps;         // the steps passed, as letters
};

class Change {
 public:
  // Starts `op` on `folder` as `who`, stopping at the steps in `stops`; the wait hook gives up
  // after `giveUpAfter` seconds.
  Change(Op op, Who who, const std::string& folder, unsigned stops, double giveUpAfter = 20) {
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(out[0]);
      ::close(in[1]);
      hookOut = out[1];
      hookIn = in[0];
      hookStops = stops;
      hookStopped = 0;
      if (!Become(who)) ::_exit(90);
      list_files::SetPauseHook(&PauseHook);
      std::string lockHolder;
      std::string writerHolder;
      const LockWaitHook wait = [&](const ListWait& state) {
        std::string& holder = state.forWriters ? writerHolder : lockHolder;
        if (!state.holder.empty()) holder = state.holder;
        if (holder.empty()) holder = "<unnamed>";
        return state.seconds < giveUpAfter;
      };
      ListResult result;
      std::size_t removed = 0;
      if (op == Op::Delete) result = DeleteNameFromList(folder, "BOB", &removed, wait);
      if (op == Op::Append) result = AppendNameToList(folder, "NEW", wait);
      if (op == Op::Empty) result = EmptyList(folder, wait);
      list_files::SetPauseHook(nullptr);
      const std::string report = "\n" + std::to_string(static_cast<int>(result.outcome)) + "\x1f" +
                                 result.reason + "\x1f" + (result.explain ? "1" : "0") + "\x1f" +
                                 lockHolder + "\x1f" + writerHolder + "\x1f";
      const bool whole = ::write(hookOut, report.data(), report.size()) ==
                         static_cast<ssize_t>(report.size());
      ::_exit(whole ? 0 : 91);
    }
    ::close(out[1]);
    ::close(in[0]);
    steps_ = out[0];
    go_ = in[1];
  }
  ~Change() {
    if (pid_ > 0 && !reaped_) WaitOrKill(pid_, 0, nullptr);
    CloseFd(steps_);
    CloseFd(go_);
  }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

  pid_t Pid() const { return pid_; }

  // True when the change has come to `step` (and, if it stops there, waits for Go).
  bool AwaitStep(Step step, int ms = 10000) {
    const char letter = Letter(step);
    std::size_t at = std::string::npos;
    const bool came = ReadUntil(steps_, got_, ms, [&] {
      at = got_.substr(0, got_.find('\n')).find(letter, seen_);
      return at != std::string::npos;
    });
    if (came) seen_ = at + 1;
    return came;
  }

  void Go() { WriteByte(go_, 'g'); }

  // Waits for the change to end (killing it after `ms`) and reads its result.
  ChangeResult Finish(int ms = 20000) {
    ChangeResult result;
    CloseFd(go_);  // a step still waiting goes on
    ReadUntil(steps_, got_, ms, [&] { return false; });
    reaped_ = true;
    if (!WaitOrKill(pid_, 2000, &result.status)) result.status = -1;
    const std::size_t end = got_.find('\n');
    result.steps = got_.substr(0, end);
    if (end == std::string::npos || !WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0) {
      return result;
    }
    std::vector<std::string> fields;
    std::size_t pos = end + 1;
    for (std::size_t sep; (sep = got_.find('\x1f', pos)) != std::string::npos; pos = sep + 1) {
      fields.push_back(got_.substr(pos, sep - pos));
    }
    if (fields.size() != 5) return result;
    result.ended = true;
    result.outcome = static_cast<ListOutcome>(std::stoi(fields[0]));
    result.reason = fields[1];
    result.explain = fields[2] == "1";
    result.lockHolder = fields[3];
    result.writerHolder = fields[4];
    return result;
  }

 private:
  pid_t pid_ = -1;
  int steps_ = -1;
  int go_ = -1;
  bool reaped_ = false;
  std::string got_;
  std::size_t seen_ = 0;
};

// --- The other program --------------------------------------------------------------------------

// A process of its own, as root or nobody, running `act` with a pipe on which the test says
// "go has been sent" and one on which the act reports ("!" when it is ready, then words).
class Other {
 public:
  using Act = std::function<void(int afterGo, int report)>;

  Other(Who who, const Act& act) {
    int after[2];
    int report[2];
    if (::pipe(after) != 0 || ::pipe(report) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(after[1]);
      ::close(report[0]);
      if (!Become(who)) {
        const char failed[] = "cannot become the user\n";
        [[maybe_unused]] const auto ignored = ::write(report[1], failed, sizeof failed - 1);
        ::_exit(1);
      }
      // A process that gave up root is not dumpable, and its /proc entries stay root's; a program
      // the user starts is, and the list code names it from them.
      ::prctl(PR_SET_DUMPABLE, 1);
      act(after[0], report[1]);
      ::_exit(0);
    }
    ::close(after[0]);
    ::close(report[1]);
    after_ = after[1];
    report_ = report[0];
  }
  ~Other() { Finish(0); }
  Other(const Other&) = delete;
  Other& operator=(const Other&) = delete;

  pid_t Pid() const { return pid_; }
  bool AwaitReady(int ms = 5000) {
    return ReadUntil(report_, said_, ms, [&] { return said_.find('!') != std::string::npos; });
  }
  void AfterGo() { CloseFd(after_); }

  // Waits for the process to end within `ms` (else kills it: *hung) and gives what it reported.
  std::string Finish(int ms, bool* hung = nullptr) {
    CloseFd(after_);
    if (pid_ > 0) {
      ReadUntil(report_, said_, ms, [] { return false; });
      const bool ended = WaitOrKill(pid_, 1000, nullptr);
      if (hung != nullptr) *hung = !ended;
      pid_ = -1;
    }
    CloseFd(report_);
    return said_;
  }

 private:
  pid_t pid_ = -1;
  int after_ = -1;
  int report_ = -1;
  std::string said_;
};

void Say(int fd, const std::string& words) {
  [[maybe_unused]] const auto ignored = ::write(fd, words.data(), words.size());
}

void AwaitGo(int afterGo) {
  char c;
  while (::read(afterGo, &c, 1) < 0 && errno == EINTR) {
  }
}

std::string ErrorName(int error) { return error == 0 ? "done" : std::strerror(error); }

enum class Adversary {
  Writer,       // appends two whole lines with the list open for a while between them
  HalfLine,     // appends "HAL" before go and "F\r\n" after it
  Swap,         // as nobody: the list's link for a link to the root-only file, and back
  Plant,        // as nobody: replacements for VANDLOCK.TMP and the hidden list, files like them
  PlantLockOwn, // as nobody, before the change: VANDLOCK.TMP nobody's own file
  PlantLockLink,   // ... a link to the root-only file
  PlantLockFifo,   // ... a FIFO
  LockNobody,   // as nobody: open VANDLOCK.TMP to lock it
  LockNobodyHeld,  // as nobody, before the change: flock(2) on all it can open (the folder), held
  LockRoot2,    // as root, before the change: flock(2) on VANDLOCK.TMP, held 800 ms
  LockRoot1,    // the same with the flock(1) command
};

const char* AdversaryName(Adversary adversary) {
  switch (adversary) {
    case Adversary::Writer: return "writer of whole lines";
    case Adversary::HalfLine: return "writer of half a line";
    case Adversary::Swap: return "link swap";
    case Adversary::Plant: return "planted work files";
    case Adversary::PlantLockOwn: return "VANDLOCK.TMP nobody's file";
    case Adversary::PlantLockLink: return "VANDLOCK.TMP nobody's link";
    case Adversary::PlantLockFifo: return "VANDLOCK.TMP nobody's FIFO";
    case Adversary::LockNobody: return "flock as nobody";
    case Adversary::LockNobodyHeld: return "every flock nobody can take";
    case Adversary::LockRoot2: return "flock(2) as root";
    case Adversary::LockRoot1: return "flock(1) as root";
  }
  return "?";
}

// The lines the adversary adds to the list when its change is done.
std::vector<std::string> AddedLines(Adversary adversary) {
  if (adversary == Adversary::Writer) return {"W1", "W2"};
  if (adversary == Adversary::HalfLine) return {"HALF"};
  return {};
}

// Words an act reports when something it must not be able to do succeeded.
constexpr char Breach[] = "BREACH ";

// What the adversary does, `pause` ms between its parts where timing matters.
Other::Act ActOf(Adversary adversary, const Scene& scene, int pause) {
  const std::string list = scene.FolderList();
  const std::string folder = scene.folder;
  const std::string lock = scene.Lock();
  const std::string secret = scene.secretFile;
  switch (adversary) {
    case Adversary::Writer:
      return [list, pause](int, int report) {
        const int fd = ::open(list.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) return Say(report, "open: " + ErrorName(errno));
        Say(report, ::write(fd, "W1\r\n", 4) == 4 ? "" : "write failed ");
        SleepMs(pause);
        Say(report, ::write(fd, "W2\r\n", 4) == 4 ? "" : "write failed ");
        ::close(fd);
      };
    case Adversary::HalfLine:
      return [list, pause](int afterGo, int report) {
        const int fd = ::open(list.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) return Say(report, "open: " + ErrorName(errno));
        Say(report, ::write(fd, "HAL", 3) == 3 ? "" : "write failed ");
        if (afterGo >= 0) AwaitGo(afterGo);
        SleepMs(pause);
        Say(report, ::write(fd, "F\r\n", 3) == 3 ? "" : "write failed ");
        ::close(fd);
      };
    case Adversary::Swap:
      return [folder, secret, pause](int afterGo, int report) {
        const std::string name = folder + "/VANDLOCK.LST";
        const std::string aside = folder + "/VANDLOCK.OLD";
        if (::rename(name.c_str(), aside.c_str()) != 0) {
          return Say(report, "swap: " + ErrorName(errno));
        }
        ::symlink(secret.c_str(), name.c_str());
        Say(report, "swapped ");
        if (afterGo >= 0) AwaitGo(afterGo);
        SleepMs(pause);
        if (::rename(aside.c_str(), name.c_str()) != 0) Say(report, "back: " + ErrorName(errno));
      };
    case Adversary::Plant:
      return [folder, lock, secret](int, int report) {
        // Nobody's own files named like the hidden lists: a file, a link, a FIFO.
        const std::string own = folder + "/.VANDLOCK.LST.PLANTD";
        ::close(::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
        ::symlink(secret.c_str(), (folder + "/.VANDLOCK.LST.PLANTL").c_str());
        ::mkfifo((folder + "/.VANDLOCK.LST.PLANTF").c_str(), 0666);
        // Root's files must stay: the lock file and a hidden list being made.
        if (::unlink(lock.c_str()) == 0) Say(report, std::string(Breach) + "VANDLOCK.TMP removed ");
        if (::rename(own.c_str(), lock.c_str()) == 0) {
          Say(report, std::string(Breach) + "VANDLOCK.TMP replaced ");
        }
        for (const auto& [name, owner] : Entries(folder)) {
          if (!IsHiddenList(name) || owner == NobodyId) continue;
          const std::string path = folder + "/" + name;
          Say(report, "tried " + name + " ");
          if (::unlink(path.c_str()) == 0) Say(report, std::string(Breach) + name + " removed ");
          if (::symlink(secret.c_str(), path.c_str()) == 0 ||
              ::mkfifo(path.c_str(), 0666) == 0) {
            Say(report, std::string(Breach) + name + " replaced ");
          }
        }
      };
    case Adversary::PlantLockOwn:
      return [lock](int, int report) {
        const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        Say(report, fd >= 0 ? "planted " : "plant: " + ErrorName(errno));
        if (fd >= 0) ::close(fd);
      };
    case Adversary::PlantLockLink:
      return [lock, secret](int, int report) {
        Say(report, ::symlink(secret.c_str(), lock.c_str()) == 0 ? "planted "
                                                                 : "plant: " + ErrorName(errno));
      };
    case Adversary::PlantLockFifo:
      return [lock](int, int report) {
        Say(report, ::mkfifo(lock.c_str(), 0666) == 0 ? "planted " : "plant: " + ErrorName(errno));
      };
    case Adversary::LockNobody:
      return [lock](int, int report) {
        // flock(2): the file cannot even be opened.
        for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
          const int fd = ::open(lock.c_str(), flags | O_NONBLOCK | O_NOFOLLOW);
          if (fd < 0) {
            Say(report, "open: " + ErrorName(errno) + "; ");
            continue;
          }
          if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno == EWOULDBLOCK) {
            Say(report, std::string(Breach) + "nobody could lock VANDLOCK.TMP ");
          }
          ::close(fd);
        }
        // flock(1), without waiting: it must fail to open the file (its exit 66), never get or
        // wait for the lock (0 or 1).
        const pid_t command = ::fork();
        if (command == 0) {
          const int null = ::open("/dev/null", O_WRONLY);
          ::dup2(null, 2);
          ::execlp("flock", "flock", "-n", lock.c_str(), "true", static_cast<char*>(nullptr));
          ::_exit(127);
        }
        int status = 0;
        if (!WaitOrKill(command, 5000, &status) || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 66) {
          Say(report, std::string(Breach) + "flock(1) as nobody ended " + std::to_string(status));
        }
      };
    case Adversary::LockNobodyHeld:
      return [folder, lock, pause](int, int report) {
        std::vector<int> held;
        for (const std::string& path : {folder, lock}) {
          const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
          if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) held.push_back(fd);
        }
        Say(report, "!");
        SleepMs(pause);
        for (const int fd : held) ::close(fd);
      };
    case Adversary::LockRoot2:
      return [lock, pause](int, int report) {
        const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return Say(report, "lock: " + ErrorName(errno));
        Say(report, "!");
        SleepMs(pause);
        ::close(fd);
      };
    case Adversary::LockRoot1:
      return [lock, pause](int, int report) {
        ::dup2(report, 1);
        const std::string command = "echo !; sleep " + std::to_string(pause / 1000.0);
        ::execlp("flock", "flock", lock.c_str(), "sh", "-c", command.c_str(),
                 static_cast<char*>(nullptr));
        Say(report, "flock(1) cannot be run: " + ErrorName(errno));
      };
  }
  return [](int, int) {};
}

// --- Looks at the folder while the change stands still ------------------------------------------

// As nobody: every file in the folders that nobody can open and that holds something.
std::string NobodyReads(const std::vector<std::string>& dirs) {
  const auto outcome = RunInChild(
      [&](std::string& sent) {
        if (!BecomeNobody()) return 1;
        for (const std::string& dir : dirs) {
          for (const auto& [name, owner] : Entries(dir)) {
            const int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
            if (fd < 0) continue;
            char block[64];
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got > 0) sent += name + " ";
            ::close(fd);
          }
        }
        return 0;
      },
      10);
  return outcome.status == 0 ? outcome.sent : "<the look as nobody failed>";
}

// The lock file's size, and whether root could lock it now: it must be 0 bytes and held.
std::string LockFileState(const std::string& lock) {
  struct stat info {};
  if (::lstat(lock.c_str(), &info) != 0) return "VANDLOCK.TMP missing";
  if (!S_ISREG(info.st_mode)) return "";
  std::string problems;
  if (info.st_size != 0) {
    problems += "VANDLOCK.TMP holds " + std::to_string(info.st_size) + " bytes ";
  }
  const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) problems += "VANDLOCK.TMP not locked by the change ";
    ::close(fd);
  }
  return problems;
}

// --- The cases -----------------------------------------------------------------------------

// Where the adversary acts: before the change starts, or at one of its steps.
enum class At { Before, Locked, Copying, BeforeRename, AfterRename, CarryingOver };

const char* AtName(At at) {
  switch (at) {
    case At::Before: return "before the change";
    case At::Locked: return "Locked";
    case At::Copying: return "Copying";
    case At::BeforeRename: return "BeforeRename";
    case At::AfterRename: return "AfterRename";
    case At::CarryingOver: return "CarryingOver";
  }
  return "?";
}

Step StepOf(At at) { return static_cast<Step>(static_cast<int>(at) - 1); }
unsigned AtBit(At at) { return 1u << static_cast<unsigned>(at); }

const std::vector<At> DeletionSteps = {At::Locked, At::Copying, At::BeforeRename, At::AfterRename,
                                       At::CarryingOver};

struct Row {
  Op op;
  Place place;
  Who changer;
  Adversary adversary;
  Who adversaryUser;
  std::vector<At> at;
  unsigned refusedAt = 0;   // where the change is refused (bits of At), nothing changed
  unsigned gaveUpAt = 0;    // where the wait is given up, nothing changed
  double giveUpAfter = 20;  // seconds
  int pause = 400;          // ms between the adversary's parts
};

constexpr unsigned Everywhere = ~0u;

// The list as it must be after the case.
std::vector<std::string> ExpectedLines(const Row& row, bool changed, bool trigger) {
  std::vector<std::string> lines = LinesOf(StartList);
  if (changed && row.op == Op::Delete) lines.erase(std::find(lines.begin(), lines.end(), "BOB"));
  if (changed && row.op == Op::Append) lines.push_back("NEW");
  if (changed && row.op == Op::Empty) lines.clear();
  for (const std::string& line : AddedLines(row.adversary)) lines.push_back(line);
  if (trigger) lines.push_back("T1");
  return lines;
}

// Runs one row at one place of the change and checks everything said at the top.
void RunCase(const Row& row, At at) {
  SCOPED_TRACE(std::string(OpName(row.op)) + " as " + WhoName(row.changer) + " in " +
               PlaceName(row.place) + ", " + AdversaryName(row.adversary) + " as " +
               WhoName(row.adversaryUser) + " at " + AtName(at));
  const bool plantsLock = row.adversary == Adversary::PlantLockOwn ||
                          row.adversary == Adversary::PlantLockLink ||
                          row.adversary == Adversary::PlantLockFifo;
  // VANDLOCK.TMP is there before the change where a lock is taken on it before; elsewhere the
  // change makes it.
  const bool locksFirst = row.adversary == Adversary::LockRoot2 ||
                          row.adversary == Adversary::LockRoot1 ||
                          (row.adversary == Adversary::LockNobody && at == At::Before);
  Scene scene(row.place, locksFirst);
  ASSERT_FALSE(scene.folder.empty());
  const std::vector<std::string> before = scene.ListLines();
  // A lease is broken only by a writer: at CarryingOver a first writer, opened at the last moment
  // before the rename (too late for the copy to go on with it), has broken it, and adds T1.
  const bool trigger = at == At::CarryingOver;

  std::unique_ptr<Other> other;
  std::unique_ptr<Other> triggerWriter;
  pid_t otherPid = 0;
  if (at == At::Before) {
    other = std::make_unique<Other>(row.adversaryUser, ActOf(row.adversary, scene, row.pause));
    otherPid = other->Pid();
    if (row.adversary == Adversary::LockRoot1 || row.adversary == Adversary::LockRoot2) {
      ASSERT_TRUE(other->AwaitReady()) << other->Finish(1000);
    } else {
      other->Finish(5000);
    }
  }
  unsigned stops = at == At::Before ? 0 : Bit(StepOf(at));
  if (trigger) stops |= Bit(Step::Renaming);
  Change change(row.op, row.changer, scene.folder, stops, row.giveUpAfter);
  ASSERT_GT(change.Pid(), 0);
  std::string atStep;
  if (trigger) {
    ASSERT_TRUE(change.AwaitStep(Step::Renaming)) << "the change never came to its rename";
    triggerWriter = std::make_unique<Other>(row.changer, [list = scene.FolderList()](int, int r) {
      const int fd = ::open(list.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0) return Say(r, "open: " + ErrorName(errno));
      Say(r, ::write(fd, "T1\r\n", 4) == 4 ? "" : "write failed ");
      ::close(fd);
    });
    SleepMs(150);  // it is blocked in open(2) by the lease
    change.Go();
  }
  if (at != At::Before) {
    const bool reached = change.AwaitStep(StepOf(at));
    if (!reached) {
      const ChangeResult result = change.Finish();
      FAIL() << "the change never came to " << AtName(at) << " (steps " << result.steps
             << ", outcome " << static_cast<int>(result.outcome) << ": " << result.reason << ")";
    }
    // The change stands still here: it holds the lock, the lock file is empty, and nobody can
    // read no file of the folder that has names in it.
    atStep += LockFileState(scene.Lock());
    if (scene.Owner() == 0) {
      const std::string read = NobodyReads({scene.folder, scene.listDir});
      if (!read.empty()) atStep += "nobody read " + read;
    }
    other = std::make_unique<Other>(row.adversaryUser, ActOf(row.adversary, scene, row.pause));
    otherPid = other->Pid();
    SleepMs(150);  // time to act, or to block in open(2)
    change.Go();
    other->AfterGo();
  }
  const ChangeResult result = change.Finish();
  bool hung = false;
  const std::string said = other ? other->Finish(5000, &hung) : "";
  bool triggerHung = false;
  if (triggerWriter) triggerWriter->Finish(5000, &triggerHung);

  EXPECT_EQ(atStep, "") << "while the change stood still";
  EXPECT_FALSE(hung) << "the other program did not end";
  EXPECT_FALSE(triggerHung) << "the first writer did not end";
  ASSERT_TRUE(result.ended) << "the change did not end well: status " << result.status
                            << ", steps " << result.steps;
  EXPECT_EQ(said.find(Breach), std::string::npos) << said;

  ListOutcome expected = ListOutcome::kDone;
  if ((row.refusedAt & AtBit(at)) != 0) expected = ListOutcome::kRefused;
  if ((row.gaveUpAt & AtBit(at)) != 0) expected = ListOutcome::kGaveUp;
  EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(expected))
      << "reason: " << result.reason << "; the other program said: " << said;
  if (expected != ListOutcome::kDone) {
    EXPECT_NE(result.reason, "");
  }
  if (plantsLock) {
    EXPECT_NE(result.reason.find("VANDLOCK.TMP"), std::string::npos) << result.reason;
    EXPECT_TRUE(result.explain);
  }

  // The list: every name that stays, each line added once and whole, nothing else.
  std::vector<std::string> lines = scene.ListLines();
  std::vector<std::string> wanted = ExpectedLines(row, expected == ListOutcome::kDone, trigger);
  std::sort(lines.begin(), lines.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(lines, wanted) << "the list:\n" << ReadBytes(scene.List()) << "\nbefore: "
                           << before.size() << " lines; the other program said: " << said;
  if (row.adversary == Adversary::Writer) {
    const std::vector<std::string> now = scene.ListLines();
    const auto w1 = std::find(now.begin(), now.end(), "W1");
    const auto w2 = std::find(now.begin(), now.end(), "W2");
    EXPECT_TRUE(w1 < w2) << "W1 and W2 out of order";
  }
  // A writer holding the list open when the deletion wants its lease is named.
  if (row.op == Op::Delete && at == At::Locked &&
      (row.adversary == Adversary::Writer || row.adversary == Adversary::HalfLine)) {
    EXPECT_NE(result.writerHolder.find("(pid " + std::to_string(otherPid) + ")"),
              std::string::npos)
        << "the wait for writers named: '" << result.writerHolder << "'";
  }
  if (row.adversary == Adversary::LockRoot2 || row.adversary == Adversary::LockRoot1) {
    EXPECT_NE(result.lockHolder.find("(pid "), std::string::npos)
        << "the wait for the lock named: '" << result.lockHolder << "'";
    if (row.adversary == Adversary::LockRoot2) {
      EXPECT_NE(result.lockHolder.find("(pid " + std::to_string(otherPid) + ")"),
                std::string::npos)
          << result.lockHolder;
    }
  }
  // The adversary did come to act as the case means.
  const bool writes = row.adversary == Adversary::Writer || row.adversary == Adversary::HalfLine;
  if (row.op == Op::Delete && writes) {
    // A writer that opened the list while the lease was held broke it. Before the rename the
    // copy goes on with what it wrote (the step comes again); at the rename's last moment its
    // lines are carried over.
    auto passes = [&](Step step) {
      return std::count(result.steps.begin(), result.steps.end(), Letter(step));
    };
    if (at == At::Copying || at == At::BeforeRename) {
      EXPECT_GE(passes(StepOf(at)), 2) << "steps passed: " << result.steps;
      EXPECT_EQ(passes(Step::CarryingOver), 0) << "steps passed: " << result.steps;
    } else {
      EXPECT_EQ(passes(Step::CarryingOver) > 0, at == At::CarryingOver)
          << "steps passed: " << result.steps;
    }
  }
  if (row.adversary == Adversary::Swap) {
    const char* done = row.place == Place::LinkedOpen ? "swapped" : "swap: Permission denied";
    EXPECT_NE(said.find(done), std::string::npos) << said;
  }
  if (row.adversary == Adversary::Plant && (at == At::Copying || at == At::BeforeRename)) {
    EXPECT_NE(said.find("tried .VANDLOCK.LST."), std::string::npos) << "no hidden list to try";
  }
  if (plantsLock) {
    EXPECT_NE(said.find("planted"), std::string::npos) << said;
  }
  if (row.adversary == Adversary::LockNobody) {
    EXPECT_EQ(said, "open: Permission denied; open: Permission denied; open: Permission denied; ");
  }
  EXPECT_EQ(scene.SecretState(), scene.secretBefore) << "the root-only folder changed";
  EXPECT_EQ(scene.HiddenLists(), std::vector<std::string>{});
  struct stat lockInfo {};
  if (::lstat(scene.Lock().c_str(), &lockInfo) == 0 && S_ISREG(lockInfo.st_mode)) {
    EXPECT_EQ(lockInfo.st_size, 0) << "VANDLOCK.TMP";
  }
  // Nothing else appeared in the folders, but what the adversary left.
  for (const auto& [name, owner] : Entries(scene.folder)) {
    const bool known = name == "VANDLOCK.LST" || name == "VANDLOCK.TMP" ||
                       name == "VANDLOCK.BAK" || (owner == NobodyId && scene.Owner() == 0);
    EXPECT_TRUE(known) << "left in the folder: " << name;
  }
}

void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    for (const At at : row.at) RunCase(row, at);
  }
}

const std::vector<At> BeforeOnly = {At::Before};
const std::vector<At> BeforeAndSteps = {At::Before,       At::Locked,      At::Copying,
                                        At::BeforeRename, At::AfterRename, At::CarryingOver};

// Programs that open the list for writing, taking no lock, at every step of a deletion.
TEST(ListProtocolSteps, WritersAtEveryStep) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  const std::vector<At> halfLineSteps = {At::Locked, At::Copying, At::BeforeRename,
                                         At::AfterRename};
  // Half a line at CarryingOver is not a case: after the rename the writer writes into the new
  // list, where lines carried over meet it as any two appenders meet.
  RunRows({
      {Op::Delete, Place::RootFolder, Who::Root, Adversary::Writer, Who::Root, DeletionSteps},
      {Op::Delete, Place::RootFolder, Who::Root, Adversary::HalfLine, Who::Root, halfLineSteps},
      // A writer that keeps the list open for seconds between its lines is waited for.
      {Op::Delete, Place::RootFolder, Who::Root, Adversary::Writer, Who::Root,
       {At::Locked, At::Copying}, 0, 0, 20, 2600},
      {Op::Delete, Place::LinkedShut, Who::Root, Adversary::Writer, Who::Root, DeletionSteps},
      {Op::Delete, Place::NobodysFolder, Who::Nobody, Adversary::Writer, Who::Nobody,
       DeletionSteps},
      {Op::Delete, Place::NobodysFolder, Who::Nobody, Adversary::HalfLine, Who::Nobody,
       halfLineSteps},
  });
}

// Nobody swaps the list's link for a link to a root-only file, and back: where nobody may not
// write the folder the swap fails; where nobody may, the change refuses the link at Locked (the
// list is opened again there) and works on the file it opened at every later step.
TEST(ListProtocolSteps, LinkSwapAtEveryStep) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  const std::vector<At>& steps = DeletionSteps;
  const std::vector<At> locked = {At::Locked};
  const unsigned refusedAtLocked = AtBit(At::Locked);
  Row shut{Op::Delete, Place::LinkedShut, Who::Root, Adversary::Swap, Who::Nobody, steps};
  Row open{Op::Delete, Place::LinkedOpen, Who::Root, Adversary::Swap, Who::Nobody, steps,
           refusedAtLocked};
  Row add{Op::Append, Place::LinkedOpen, Who::Root, Adversary::Swap, Who::Nobody, locked,
          refusedAtLocked};
  Row empty{Op::Empty, Place::LinkedOpen, Who::Root, Adversary::Swap, Who::Nobody, locked,
            refusedAtLocked};
  shut.pause = open.pause = add.pause = empty.pause = 100;
  RunRows({shut, open, add, empty});
}

// Nobody plants files in a folder all may write: in place of VANDLOCK.TMP before a change (each
// refused with a reason that names it), and beside a change that stands still (root's files stay,
// nobody's are ignored).
TEST(ListProtocolSteps, PlantedWorkFiles) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  std::vector<Row> rows;
  for (const Op op : {Op::Delete, Op::Append, Op::Empty}) {
    for (const Adversary plant :
         {Adversary::PlantLockOwn, Adversary::PlantLockLink, Adversary::PlantLockFifo}) {
      rows.push_back({op, Place::StickyFolder, Who::Root, plant, Who::Nobody, BeforeOnly,
                      Everywhere});
    }
  }
  rows.push_back({Op::Delete, Place::StickyFolder, Who::Root, Adversary::Plant, Who::Nobody,
                  DeletionSteps});
  RunRows(rows);
}

// The lock: nobody can never take it; root can, and a change then waits, names the holder, and
// gives up with nothing changed when its wait hook says so.
TEST(ListProtocolSteps, TheLock) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  if (std::system("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "no flock(1)";
  std::vector<Row> rows;
  rows.push_back({Op::Delete, Place::StickyFolder, Who::Root, Adversary::LockNobody, Who::Nobody,
                  BeforeAndSteps});
  rows.push_back({Op::Append, Place::RootFolder, Who::Root, Adversary::LockNobody, Who::Nobody,
                  BeforeOnly});
  for (const Op op : {Op::Delete, Op::Append, Op::Empty}) {
    for (const Adversary lock : {Adversary::LockRoot2, Adversary::LockRoot1}) {
      Row waits{op, Place::RootFolder, Who::Root, lock, Who::Root, BeforeOnly};
      waits.pause = 800;
      Row givesUp = waits;
      givesUp.giveUpAfter = 0.3;
      givesUp.gaveUpAt = Everywhere;
      givesUp.pause = 1500;
      rows.push_back(waits);
      rows.push_back(givesUp);
    }
  }
  Row nobodysList{Op::Delete, Place::NobodysFolder, Who::Nobody, Adversary::LockRoot2, Who::Root,
                  BeforeOnly};
  nobodysList.pause = 800;
  rows.push_back(nobodysList);
  RunRows(rows);
}

// --- Hidden lists left behind --------------------------------------------------------------

// A change after a deletion killed just before its rename: the hidden list it left goes.
TEST(ListProtocolSteps, KilledDeletionsHiddenListGoesWithTheNextChange) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  struct Next {
    Op op;
    std::vector<std::string> list;
  };
  for (const Next& next : {Next{Op::Append, {"ANN", "BOB", "CY", "NEW"}},
                           Next{Op::Delete, {"ANN", "CY"}}}) {
    SCOPED_TRACE(std::string("then ") + OpName(next.op));
    Scene scene(Place::RootFolder, true);
    {
      Change killed(Op::Delete, Who::Root, scene.folder, Bit(Step::BeforeRename));
      ASSERT_TRUE(killed.AwaitStep(Step::BeforeRename));
      ::kill(killed.Pid(), SIGKILL);
      const ChangeResult result = killed.Finish();
      EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGKILL);
    }
    ASSERT_EQ(scene.HiddenLists().size(), 1u) << "the killed deletion left no hidden list";
    EXPECT_EQ(scene.ListLines(), LinesOf(StartList));
    Change change(next.op, Who::Root, scene.folder, 0);
    const ChangeResult result = change.Finish();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(ListOutcome::kDone))
        << result.reason;
    EXPECT_EQ(scene.ListLines(), next.list);
    EXPECT_EQ(scene.HiddenLists(), std::vector<std::string>{}) << "the stale hidden list stayed";
  }
}

// A hidden list whose deletion still runs (stopped before its rename, in another process) stays,
// whatever change comes meanwhile: here one through a second folder whose list is a link to the
// same file, and so a lock of its own.
TEST(ListProtocolSteps, RunningDeletionsHiddenListStays) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  struct Next {
    Op op;
    const char* what;
    ListOutcome first;  // what becomes of the stopped deletion
    std::vector<std::string> list;
  };
  for (const Next& next :
       {Next{Op::Append, "add NEW", ListOutcome::kDone, {"ANN", "CY", "NEW"}},
        Next{Op::Delete, "delete CY", ListOutcome::kRefused, {"ANN", "BOB"}}}) {
    SCOPED_TRACE(std::string("meanwhile, through the second folder: ") + next.what);
    Scene scene(Place::LinkedShut, true, "first");
    const std::string second = scene.AddLinkedFolder("second", true);
    Change first(Op::Delete, Who::Root, scene.folder, Bit(Step::BeforeRename));
    ASSERT_TRUE(first.AwaitStep(Step::BeforeRename));
    const std::vector<std::string> hidden = scene.HiddenLists();
    ASSERT_EQ(hidden.size(), 1u);
    // The add opens the list for writing while the first deletion holds its lease: it is not
    // waited for until that deletion goes on. Changes through two folders are not ordered with
    // one another, so the add may fail at the lease (it then says so, and NEW is not there); it
    // must never be lost after saying it was done.
    Other nextChange(Who::Root, [&](int, int report) {
      std::size_t removed = 0;
      const ListResult r = next.op == Op::Append ? AppendNameToList(second, "NEW")
                                                 : DeleteNameFromList(second, "CY", &removed);
      Say(report, r.outcome == ListOutcome::kDone ? "done" : "outcome " +
                  std::to_string(static_cast<int>(r.outcome)) + ": " + r.reason);
    });
    std::string nextSaid;
    bool nextHung = false;
    if (next.op == Op::Delete) nextSaid = nextChange.Finish(10000, &nextHung);
    SleepMs(200);
    EXPECT_TRUE(std::filesystem::exists(scene.listDir + "/" + hidden.front()))
        << "the hidden list of a deletion still at work was removed";
    first.Go();
    const ChangeResult result = first.Finish();
    if (next.op == Op::Append) nextSaid = nextChange.Finish(10000, &nextHung);
    EXPECT_FALSE(nextHung) << "the second change hung";
    std::vector<std::string> wanted = next.list;
    if (next.op == Op::Append && nextSaid.rfind("outcome ", 0) == 0) {
      std::cout << "[steps] the add through the second folder: " << nextSaid << std::endl;
      wanted.erase(std::find(wanted.begin(), wanted.end(), "NEW"));
    } else {
      EXPECT_EQ(nextSaid, "done") << "the second change";
    }
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(next.first)) << result.reason;
    EXPECT_EQ(scene.ListLines(), wanted);
    EXPECT_EQ(scene.HiddenLists(), std::vector<std::string>{});
  }
}

// A script that found the list's name just before the rename may open the old file only after it
// (appending flat out, it is nearly always between the two). Its line must reach the new list all
// the same, whether or not the deletion saw a writer at work: a script that rests between its
// lines (or only now and then adds one) has the list closed while the deletion looks, and is just
// as likely to be caught between finding the name and opening the file. The old file, found
// before the rename, is opened 50 ms after it.
TEST(ListProtocolSteps, AWriterThatFoundTheNameBeforeTheRenameIsCarriedOver) {
  struct Case {
    const char* label;
    bool writerSeen;  // a writer has the list open when the deletion starts
  };
  const Case cases[] = {{"a writer at work during the deletion", true},
                        {"no writer seen by the deletion", false}};
  char made[] = "/tmp/zib-late-opener-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string folder = made;
  WriteBytes(folder + "/VANDLOCK.LST", "ANN\r\nBOB\r\nCAROL\r\n");
  for (const Case& c : cases) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string(c.label) + ", round " + std::to_string(round));
      // The name found, the file not yet opened for writing.
      const int found = ::open((folder + "/VANDLOCK.LST").c_str(), O_PATH | O_CLOEXEC);
      ASSERT_GE(found, 0);
      WriteBytes(folder + "/VANDLOCK.LST", ReadBytes(folder + "/VANDLOCK.LST") + "BOB\r\n");
      Change change(Op::Delete, Who::Root, folder, Bit(Step::AfterRename));
      if (c.writerSeen) {
        // Opened after the fork, so that the deletion does not hold it too.
        const int writer =
            ::open((folder + "/VANDLOCK.LST").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        SleepMs(100);
        ::close(writer);
      }
      ASSERT_TRUE(change.AwaitStep(Step::AfterRename));
      change.Go();
      SleepMs(50);
      const std::string lateName =
          std::string(c.writerSeen ? "SEEN" : "UNSEEN") + std::to_string(round);
      const std::string late = lateName + "\r\n";
      const std::string path = "/proc/self/fd/" + std::to_string(found);
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      EXPECT_EQ(::write(fd, late.data(), late.size()), static_cast<ssize_t>(late.size()));
      ::close(fd);
      ::close(found);
      const ChangeResult result = change.Finish();
      ASSERT_TRUE(result.ended);
      EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(ListOutcome::kDone))
          << result.reason;
      const std::vector<std::string> lines = LinesOf(ReadBytes(folder + "/VANDLOCK.LST"));
      EXPECT_NE(std::find(lines.begin(), lines.end(), lateName), lines.end())
          << "the line written to the old file after the rename was lost";
      EXPECT_EQ(std::find(lines.begin(), lines.end(), "BOB"), lines.end());
    }
  }
  std::filesystem::remove_all(folder);
}

// --- Random timing against the vandlist program --------------------------------------------

std::string VandlistPath() {
  if (const char* dir = std::getenv("ZIB_LIST_PROGRAM_DIR"); dir != nullptr && *dir != '\0') {
    return std::string(dir) + "/vandlist";
  }
  return VANDLIST_PATH;
}

// vandlist run as root in `folder`, its output thrown away; returns its pid.
pid_t StartVandlist(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    const std::string program = VandlistPath();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

struct Tally {
  int rounds = 0, lost = 0, split = 0, injected = 0, twice = 0, undeleted = 0, leaked = 0,
      outside = 0, leftovers = 0, lockIgnored = 0, wrongExit = 0, hung = 0;
  std::string exits;  // the wrong exits
  int Faults() const {
    return lost + split + injected + twice + undeleted + leaked + outside + leftovers +
           lockIgnored + wrongExit + hung;
  }
};

// Watches the folder as nobody for the length of a round: any file that gives nobody bytes.
class NobodyWatch {
 public:
  explicit NobodyWatch(std::vector<std::string> dirs)
      : other_(Who::Nobody, [dirs](int afterGo, int report) {
          ::fcntl(afterGo, F_SETFL, O_NONBLOCK);
          char c;
          while (::read(afterGo, &c, 1) < 0 && errno == EAGAIN) {
            for (const std::string& dir : dirs) {
              for (const auto& [name, owner] : Entries(dir)) {
                const int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
                if (fd < 0) continue;
                char block[16];
                if (::read(fd, block, sizeof block) > 0) Say(report, name + " ");
                ::close(fd);
              }
            }
          }
        }) {}
  std::string Stop() { return other_.Finish(5000); }

 private:
  Other other_;
};

void RandomRounds(Adversary adversary, Place place, Who adversaryUser) {
  std::mt19937 random(12345);
  Tally tally;
  const bool locks = adversary == Adversary::LockRoot2 || adversary == Adversary::LockNobodyHeld;
  // A lock held for the whole round leaves nothing to timing: a few rounds say all there is.
  const int rounds = locks ? std::min(Rounds(), 30) : Rounds();
  // vandlist's exits as they must be: 0 deleted, 2 refused (nothing changed), 3 busy; a swap
  // leaves no list for a moment, and vandlist may come at that moment (1: no list).
  std::vector<int> exits = {0};
  if (adversary == Adversary::Swap) exits = {0, 1, 2};
  if (adversary == Adversary::PlantLockOwn) exits = {2};
  if (adversary == Adversary::LockRoot2) exits = {3};
  for (int round = 0; round < rounds; ++round) {
    const bool plantsLock = adversary == Adversary::PlantLockOwn;
    Scene scene(place, !plantsLock);
    ++tally.rounds;
    const int delay = std::uniform_int_distribution<int>(0, 8)(random);
    // Every fifth writer keeps the list open for a long while between its lines.
    int pause = std::uniform_int_distribution<int>(0, 6)(random);
    if (adversary == Adversary::Writer && round % 5 == 4) pause = 2600;
    NobodyWatch watch({scene.folder, scene.listDir});
    std::unique_ptr<Other> other;
    if (plantsLock || locks) {
      other = std::make_unique<Other>(adversaryUser, ActOf(adversary, scene, locks ? 800 : 0));
      if (locks) other->AwaitReady();
      if (plantsLock) other->Finish(5000);
    }
    std::vector<std::string> args = {"-C", scene.folder};
    if (locks) args.insert(args.end(), {"--wait", "0.3"});
    args.insert(args.end(), {"delete", "BOB"});
    const pid_t vandlist = StartVandlist(args);
    if (!plantsLock && !locks) {
      SleepMs(delay);
      other = std::make_unique<Other>(adversaryUser, ActOf(adversary, scene, pause));
      other->AfterGo();
    }
    int status = 0;
    const bool ended = WaitOrKill(vandlist, 20000, &status);
    bool hung = false;
    if (other) other->Finish(5000, &hung);
    const std::string read = watch.Stop();
    if (!ended || hung) ++tally.hung;
    const int exit = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Exit 0: BOB deleted; 2 or 3: nothing changed.
    std::vector<std::string> wanted = LinesOf(StartList);
    if (exit == 0) wanted.erase(std::find(wanted.begin(), wanted.end(), "BOB"));
    for (const std::string& line : AddedLines(adversary)) wanted.push_back(line);
    const std::vector<std::string> lines = scene.ListLines();
    std::map<std::string, int> counts;
    for (const std::string& line : lines) ++counts[line];
    for (const std::string& line : wanted) {
      if (counts[line] == 0) ++tally.lost;
    }
    for (const auto& [line, count] : counts) {
      if (line == "HAL" || line == "F" || line == "HAL<no line end>") {
        ++tally.split;
      } else if (std::find(wanted.begin(), wanted.end(), line) == wanted.end()) {
        line == "BOB" ? ++tally.undeleted : ++tally.injected;
      } else if (count > 1) {
        ++tally.twice;
      }
    }
    if (!read.empty() && scene.Owner() == 0) ++tally.leaked;
    if (scene.SecretState() != scene.secretBefore) ++tally.outside;
    struct stat lockInfo {};
    bool leftover = !scene.HiddenLists().empty();
    if (::lstat(scene.Lock().c_str(), &lockInfo) == 0 && S_ISREG(lockInfo.st_mode) &&
        lockInfo.st_size != 0) {
      leftover = true;
    }
    if (leftover) ++tally.leftovers;
    if (adversary == Adversary::LockRoot2 && exit == 0) ++tally.lockIgnored;
    if (std::find(exits.begin(), exits.end(), exit) == exits.end()) {
      ++tally.wrongExit;
      tally.exits += " " + std::to_string(exit);
    }
  }
  std::cout << "[races] steps, random timing, " << AdversaryName(adversary) << " as "
            << WhoName(adversaryUser) << " in " << PlaceName(place) << ": " << tally.rounds
            << " rounds, " << tally.lost << " lost, " << tally.split << " split, "
            << tally.injected << " injected, " << tally.twice << " twice, " << tally.undeleted
            << " not deleted, " << tally.leaked << " read by nobody, " << tally.outside
            << " outside changed, " << tally.leftovers << " left over, " << tally.lockIgnored
            << " lock ignored, " << tally.wrongExit << " wrong exit"
            << (tally.exits.empty() ? "" : " (" + tally.exits.substr(1) + ")") << ", " << tally.hung
            << " hung"
            << std::endl;
  EXPECT_EQ(tally.Faults(), 0);
}

TEST(ListProtocolStepsRandom, Writers) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  RandomRounds(Adversary::Writer, Place::RootFolder, Who::Root);
  RandomRounds(Adversary::HalfLine, Place::RootFolder, Who::Root);
}

TEST(ListProtocolStepsRandom, LinkSwap) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  RandomRounds(Adversary::Swap, Place::LinkedOpen, Who::Nobody);
}

TEST(ListProtocolStepsRandom, PlantedLockFile) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  RandomRounds(Adversary::PlantLockOwn, Place::StickyFolder, Who::Nobody);
}

// Root's lock makes vandlist wait (here: give up, exit 3); nothing nobody can lock may.
TEST(ListProtocolStepsRandom, Locks) {
  SKIP_UNLESS_ROOT_AND_NOBODY();
  RandomRounds(Adversary::LockRoot2, Place::RootFolder, Who::Root);
  RandomRounds(Adversary::LockNobodyHeld, Place::RootFolder, Who::Nobody);
}

}  // namespace
