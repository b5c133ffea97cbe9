// Several processes changing the list at the same moment: two vandlocks deleting different names,
// two adding, one adding while another deletes, and a shell script appending names with
// `printf 'NAME\r\n' >> VANDLOCK.LST` (no lock) while vandlock deletes. Each vandlock is the
// program on the headless console in a child process of its own; the children wait at a gate and
// are let go together. Every round counts the names lost (a name that should be in the list and
// is not), the lines garbled (a line that is no name of the round) and the hangs (a process not
// done within a minute).
//
// Rounds per race and list: ZIB_RACE_ROUNDS (lists of 10 names, 30 by default) and
// ZIB_RACE_BIG_ROUNDS (lists of 100,000 names, 2 by default); `make races` runs the full counts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "headless_backend.h"
#include "list_store.h"
#include "race_lists.h"
#include "scratch_dir.h"
#include "vandlock.h"

using namespace zib;

namespace {

using reliability::CountFromEnvironment;
using reliability::NameAt;
using reliability::ListOf;
using reliability::LinesOf;

using platform::HeadlessConsole;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

const int SmallRounds = static_cast<int>(CountFromEnvironment("ZIB_RACE_ROUNDS", 30));
const int BigRounds = static_cast<int>(CountFromEnvironment("ZIB_RACE_BIG_ROUNDS", 2));

// Children wait here until the gate opens, so that they start at the same moment.
class Gate {
 public:
  Gate() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Gate() {
    Open();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  void WaitInChild() {
    ::close(fds_[1]);
    char c;
    while (::read(fds_[0], &c, 1) < 0 && errno == EINTR) {
    }
  }
  void Open() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// The command's keys, then Escape late on the headless console's clock: a change that waits for
// the list (the busy box reads keys meanwhile) waits to its end instead of taking the Escape as
// its cancel.
pid_t StartVandlock(Gate& gate, const std::string& keys) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    gate.WaitInChild();
    HeadlessConsole console(keys);
    console.AddKeys("\x1b", 60L * 60 * 1000);
    ::_exit(console.Run(RunVandlock));
  }
  return pid;
}

// The script appends names PREFIX0, PREFIX1, ... until the file `stop` exists, then writes how
// many it appended to `count`.
pid_t StartAppender(Gate& gate, const std::string& prefix, const std::string& stop,
                    const std::string& count) {
  const std::string script = "i=0; while [ ! -e '" + stop + "' ]; do printf '" + prefix +
                             "%d\\r\\n' $i >> VANDLOCK.LST; i=$((i+1)); done; echo $i > '" +
                             count + "'";
  const pid_t pid = ::fork();
  if (pid == 0) {
    gate.WaitInChild();
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits up to a minute; a process still running then is a hang, and is killed.
bool Finished(pid_t pid, int* exitCode) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

struct Tally {
  int rounds = 0;
  long expectedNames = 0;
  long lost = 0;
  long garbled = 0;
  int hangs = 0;
  int failedRuns = 0;
  int badRounds = 0;
};

// Compares the list with the names it must hold: `keep` in their order, then `added` in any order
// (two adds may come either way) at the end; appended script names may come anywhere after the
// kept ones but in their own order.
void Count(const std::vector<std::string>& keep, const std::vector<std::string>& added,
           Tally& tally) {
  const std::vector<std::string> lines = LinesOf(ReadBytes("VANDLOCK.LST"));
  std::multiset<std::string> wanted(keep.begin(), keep.end());
  wanted.insert(added.begin(), added.end());
  std::multiset<std::string> present(lines.begin(), lines.end());
  long lost = 0;
  long garbled = 0;
  for (const std::string& name : std::set<std::string>(wanted.begin(), wanted.end())) {
    const long need = static_cast<long>(wanted.count(name));
    const long have = static_cast<long>(present.count(name));
    if (have < need) lost += need - have;
  }
  for (const std::string& line : std::set<std::string>(present.begin(), present.end())) {
    const long have = static_cast<long>(present.count(line));
    const long need = static_cast<long>(wanted.count(line));
    if (have > need) garbled += have - need;
  }
  // The kept names keep their order.
  std::size_t k = 0;
  for (const std::string& line : lines) {
    if (k < keep.size() && line == keep[k]) ++k;
  }
  if (k < keep.size() && lost == 0) ++garbled;
  tally.expectedNames += static_cast<long>(wanted.size());
  tally.lost += lost;
  tally.garbled += garbled;
  if (lost != 0 || garbled != 0) ++tally.badRounds;
  ++tally.rounds;
}

std::string DeleteKeys(const std::string& name) { return "d" + name + "\ry\r"; }
std::string AddKeys(const std::string& name) { return "a" + name + "\r"; }

enum class Race { TwoDeletions, TwoAdds, AddAgainstDeletion, ScriptAgainstDeletion };

const char* RaceName(Race race) {
  switch (race) {
    case Race::TwoDeletions: return "two deletions";
    case Race::TwoAdds: return "two adds";
    case Race::AddAgainstDeletion: return "add against deletion";
    case Race::ScriptAgainstDeletion: return "script appends against deletion";
  }
  return "";
}

// One round of a race on a list of `names` names, in the current folder.
void RunRound(Race race, int names, const std::string& list, int round, Tally& tally) {
  WriteBytes("VANDLOCK.LST", list);
  std::remove("VANDLOCK.TMP");
  std::vector<std::string> keep;
  keep.reserve(static_cast<std::size_t>(names));
  // Two names from different places of the list, moving with the round.
  const int first = (round * 7) % names;
  const int second = (first + names / 2 + 1) % names;
  std::set<int> deleted;
  std::vector<std::string> added;
  std::vector<pid_t> vandlocks;
  pid_t appender = -1;
  const std::string control = std::filesystem::current_path().parent_path().string() + "/" +
                              std::filesystem::current_path().filename().string() + ".ctl";
  std::filesystem::create_directory(control);
  const std::string stop = control + "/stop";
  const std::string count = control + "/count";
  std::remove(stop.c_str());
  std::remove(count.c_str());
  {
    Gate gate;
    switch (race) {
      case Race::TwoDeletions:
        deleted = {first, second};
        vandlocks.push_back(StartVandlock(gate, DeleteKeys(NameAt(first))));
        vandlocks.push_back(StartVandlock(gate, DeleteKeys(NameAt(second))));
        break;
      case Race::TwoAdds:
        added = {"ADDED" + std::to_string(round) + "A", "ADDED" + std::to_string(round) + "B"};
        vandlocks.push_back(StartVandlock(gate, AddKeys(added[0])));
        vandlocks.push_back(StartVandlock(gate, AddKeys(added[1])));
        break;
      case Race::AddAgainstDeletion:
        deleted = {first};
        added = {"ADDED" + std::to_string(round)};
        vandlocks.push_back(StartVandlock(gate, DeleteKeys(NameAt(first))));
        vandlocks.push_back(StartVandlock(gate, AddKeys(added[0])));
        break;
      case Race::ScriptAgainstDeletion:
        deleted = {first, second};
        appender = StartAppender(gate, "SCRIPT" + std::to_string(round) + "N", stop, count);
        vandlocks.push_back(StartVandlock(gate, DeleteKeys(NameAt(first))));
        vandlocks.push_back(StartVandlock(gate, DeleteKeys(NameAt(second))));
        break;
    }
    gate.Open();
  }
  for (pid_t pid : vandlocks) {
    int exitCode = 0;
    if (!Finished(pid, &exitCode)) {
      ++tally.hangs;
    } else if (exitCode != 0) {
      ++tally.failedRuns;
    }
  }
  if (appender > 0) {
    WriteBytes(stop, "");
    int exitCode = 0;
    if (!Finished(appender, &exitCode)) ++tally.hangs;
    const int appended = std::atoi(ReadBytes(count).c_str());
    for (int i = 0; i < appended; ++i) {
      added.push_back("SCRIPT" + std::to_string(round) + "N" + std::to_string(i));
    }
  }
  std::filesystem::remove_all(control);
  for (int i = 0; i < names; ++i) {
    if (deleted.count(i) == 0) keep.push_back(NameAt(i));
  }
  Count(keep, added, tally);
}

void RunRace(Race race, int names, int rounds) {
  ScratchDirectory dir;
  const std::string list = ListOf(names);
  Tally tally;
  for (int round = 0; round < rounds; ++round) RunRound(race, names, list, round, tally);
  std::cout << "[races] " << RaceName(race) << ", " << names << " names: " << tally.rounds
            << " rounds, " << tally.expectedNames << " names expected, " << tally.lost
            << " lost, " << tally.garbled << " garbled, " << tally.badRounds << " bad rounds, "
            << tally.hangs << " hangs, " << tally.failedRuns << " runs not ended by Escape\n";
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.garbled, 0);
  EXPECT_EQ(tally.hangs, 0);
  EXPECT_EQ(tally.failedRuns, 0);
}

}  // namespace

TEST(ListRaces, TwoDeletionsAtOnceLoseNothing) {
  RunRace(Race::TwoDeletions, 10, SmallRounds);
  RunRace(Race::TwoDeletions, 100000, BigRounds);
}

TEST(ListRaces, TwoAddsAtOnceLoseNothing) {
  RunRace(Race::TwoAdds, 10, SmallRounds);
  RunRace(Race::TwoAdds, 100000, BigRounds);
}

TEST(ListRaces, AnAddDuringADeletionLosesNothing) {
  RunRace(Race::AddAgainstDeletion, 10, SmallRounds);
  RunRace(Race::AddAgainstDeletion, 100000, BigRounds);
}

TEST(ListRaces, ScriptAppendsDuringDeletionsAreKept) {
  RunRace(Race::ScriptAgainstDeletion, 10, SmallRounds);
  RunRace(Race::ScriptAgainstDeletion, 100000, BigRounds);
}

// A program that changes the list again and again (a script calling vandlist in a loop) lets go
// of the lock only for a moment between two changes. A waiting change must get in at one of
// those moments, not wait until the loop ends: the holder here keeps the lock 30 ms at a time
// and takes it again 1 ms after letting it go, for 150 rounds, while an add waits with a hook
// as vandlock's busy box does. The add must be done within a few of the holder's rounds.
TEST(ListRaces, AWaitingChangeGetsInBetweenAnotherProgramsRepeatedChanges) {
  ScratchDirectory dir;
  WriteBytes("VANDLOCK.LST", ListOf(10));
  constexpr int HolderRounds = 150;
  auto* rounds = static_cast<volatile int*>(
      ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(static_cast<void*>(const_cast<int*>(rounds)), MAP_FAILED);
  *rounds = 0;
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open("VANDLOCK.TMP", O_RDWR | O_CREAT, 0600);
    for (int i = 0; i < HolderRounds; ++i) {
      ::flock(fd, LOCK_EX);
      *rounds = i + 1;
      ::usleep(30000);
      ::flock(fd, LOCK_UN);
      ::usleep(1000);
    }
    ::_exit(0);
  }
  while (*rounds < 2) ::usleep(1000);  // the holder has the lock now
  const int before = *rounds;
  const ListResult result =
      AppendNameToList(".", "WAITER", [](const ListWait&) { return true; });
  const int after = *rounds;
  ::kill(holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::munmap(const_cast<int*>(rounds), sizeof(int));
  EXPECT_EQ(result.outcome, ListOutcome::kDone) << result.reason;
  std::cout << "[races] an add waiting beside a program that changes the list again and again got "
               "in after "
            << after - before << " of its changes\n";
  EXPECT_LE(after - before, 10) << "the waiting add was kept out while the other program looped";
  EXPECT_NE(ReadBytes("VANDLOCK.LST").find("WAITER\r\n"), std::string::npos);
}
