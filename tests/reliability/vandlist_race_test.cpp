// vandlist and vandlock change the same list at the same moment, each in a process of its own:
// one deletes names while the other adds new ones for as long as the deletions go on, in many
// rounds, on a short and on a long list.
// Afterwards the list must be exactly the names that were there, less the deleted ones, followed
// by the added ones in the order they were added: no name lost, none brought back, no line
// garbled. The counts of what went wrong are printed for each race.
//
// Rounds per race and list: ZIB_RACE_ROUNDS (lists of 10 names, 10 by default) and
// ZIB_RACE_BIG_ROUNDS (lists of 100,000 names, 1 by default); `make races` runs the full counts.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless_backend.h"
#include "race_lists.h"
#include "scratch_dir.h"
#include "vandlist.h"
#include "vandlock.h"

using namespace zib;

namespace {

using reliability::CountFromEnvironment;

using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;


constexpr int BigList = 100000;

int Rounds(int length) {
  return length < BigList ? CountFromEnvironment("ZIB_RACE_ROUNDS", 10)
                          : CountFromEnvironment("ZIB_RACE_BIG_ROUNDS", 1);
}

// Deletions per round: fewer on the long list, where each takes a while.
int DeletionsPerRound(int length) { return length < BigList ? 30 : 10; }

// Both sides run flat out: a process waiting for the lock is woken the moment it goes, so a
// side changing the list in a tight loop cannot keep the other out.
void GapAfterChange(int) {}

std::string Numbered(const char* prefix, int index) {
  char name[24];
  std::snprintf(name, sizeof name, "%s%06d", prefix, index);
  return name;
}

// Which program does what in a race.
enum class Tool { Vandlock, Vandlist };

// Deletes the names one after another; returns the exit status (0: all went through).
int VandlockDeletes(const std::vector<std::string>& names) {
  std::string keys;
  for (const std::string& name : names) keys += "d" + name + "\ry\r";
  platform::HeadlessConsole console(keys + "\x1b");
  return console.Run(RunVandlock);
}

int VandlistDeletes(const std::vector<std::string>& names, int length) {
  for (const std::string& name : names) {
    GapAfterChange(length);
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunVandlist({"delete", name}, out, err);
    if (status != vandlist_status::Done) {
      std::cerr << "vandlist delete " << name << ": " << err.str();
      return status;
    }
  }
  return 0;
}

// Adds one name; returns the exit status.
// No Escape is typed ahead: while the deleter holds the lock the add shows its busy box, which
// would take a waiting Escape as the operator giving up. The add is done once vandlock is back on
// its main screen asking for the next key.
int VandlockAdds(const std::string& name) {
  platform::HeadlessConsole console("a" + name + "\r");
  const int status = console.Run(RunVandlock);
  if (status != platform::HeadlessConsole::ScriptRanOut) return status;
  return console.Row(25).find("Select an option from the small box") != std::string::npos ? 0 : 1;
}

int VandlistAdds(const std::string& name) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunVandlist({"add", name}, out, err);
  if (status != vandlist_status::Done) std::cerr << "vandlist add " << name << ": " << err.str();
  return status;
}

constexpr int MostAdds = 1000;  // bounds a round whatever the timing

// True once the other end of the pipe is closed by every process that held it.
bool Closed(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

constexpr int Hung = -2;

// The exit status, or Hung for a process not done within three minutes (it is then killed).
int ExitStatus(pid_t pid) {
  int status = 0;
  for (int tenths = 0; tenths < 1800; ++tenths) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (got != 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return Hung;
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) read = fds[0], write = fds[1];
  }
};

struct Tally {
  int rounds = 0;
  int adds = 0;
  int deletions = 0;
  int lost = 0;       // names that should be in the list and are not
  int revived = 0;    // deleted names found again
  int garbled = 0;    // lines that are no name of the round, or a list not ending with CR LF
  int reordered = 0;  // rounds where every name is there but not in order
  int hangs = 0;      // processes not done within three minutes
};

// One round: `deleter` deletes names spread over a list of `length` names, one after another,
// while `adder` adds new names, one after another, for as long as the deletions go on.
void RunRound(Tool deleter, Tool adder, int length, int round, Tally* tally) {
  ScratchDirectory dir;
  std::vector<std::string> names;
  std::string list;
  for (int i = 0; i < length; ++i) {
    names.push_back(Numbered("USER", i));
    list += names.back() + "\r\n";
  }
  WriteBytes("VANDLOCK.LST", list);
  std::vector<std::string> deleted;
  for (int i = 0; i < DeletionsPerRound(length) && i < length; ++i) {
    deleted.push_back(names[static_cast<std::size_t>((i * 7 + round) % length)]);
  }
  const std::set<std::string> deletedSet(deleted.begin(), deleted.end());

  // The gate holds both back until both are started; `deleting` is closed when the deleter ends;
  // the adder sends back how many names it added.
  Pipe gate;
  Pipe deleting;
  Pipe report;
  const pid_t deleterPid = ::fork();
  if (deleterPid == 0) {
    ::close(gate.write);
    ::close(deleting.read);
    ::close(report.read);
    ::close(report.write);
    char byte;
    while (::read(gate.read, &byte, 1) > 0) {
    }
    ::_exit(deleter == Tool::Vandlock ? VandlockDeletes(deleted) : VandlistDeletes(deleted, length));
  }
  const pid_t adderPid = ::fork();
  if (adderPid == 0) {
    ::close(gate.write);
    ::close(deleting.write);
    ::close(report.read);
    char byte;
    while (::read(gate.read, &byte, 1) > 0) {
    }
    int count = 0;
    int status = 0;
    while (status == 0 && count < MostAdds && (count == 0 || !Closed(deleting.read))) {
      const std::string name = Numbered("NEW", count);
      status = adder == Tool::Vandlock ? VandlockAdds(name) : VandlistAdds(name);
      if (status == 0) ++count;
      GapAfterChange(length);
    }
    const std::string text = std::to_string(count);
    if (::write(report.write, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      status = 99;
    }
    ::_exit(status);
  }
  for (int fd : {gate.read, gate.write, deleting.read, deleting.write, report.write}) ::close(fd);
  const int deleterStatus = ExitStatus(deleterPid);
  const int adderStatus = ExitStatus(adderPid);
  tally->hangs += (deleterStatus == Hung ? 1 : 0) + (adderStatus == Hung ? 1 : 0);
  EXPECT_EQ(deleterStatus, 0) << "the deleting process";
  EXPECT_EQ(adderStatus, 0) << "the adding process";
  char text[16] = {};
  const ssize_t got = ::read(report.read, text, sizeof text - 1);
  ::close(report.read);
  ASSERT_GT(got, 0);
  const int addedCount = std::atoi(text);
  tally->adds += addedCount;
  tally->deletions += static_cast<int>(deleted.size());

  std::string expected;
  std::set<std::string> expectedSet;
  for (const std::string& name : names) {
    if (deletedSet.count(name) != 0) continue;
    expected += name + "\r\n";
    expectedSet.insert(name);
  }
  for (int i = 0; i < addedCount; ++i) {
    expected += Numbered("NEW", i) + "\r\n";
    expectedSet.insert(Numbered("NEW", i));
  }

  // A deletion that leaves no name leaves one empty line, and later names go after it: on the
  // short list, where every name is deleted, empty lines are no fault and are taken out.
  std::string after = ReadBytes("VANDLOCK.LST");
  for (std::size_t empty; (empty = after.find("\r\n\r\n")) != std::string::npos;) {
    after.erase(empty, 2);
  }
  if (after.rfind("\r\n", 0) == 0) after.erase(0, 2);
  ++tally->rounds;
  if (after == expected) return;
  const Tally before = *tally;
  std::set<std::string> seen;
  std::size_t pos = 0;
  while (pos < after.size()) {
    std::size_t end = after.find("\r\n", pos);
    if (end == std::string::npos) {
      ++tally->garbled;
      break;
    }
    const std::string line = after.substr(pos, end - pos);
    pos = end + 2;
    if (deletedSet.count(line) != 0) {
      ++tally->revived;
    } else if (expectedSet.count(line) == 0 || !seen.insert(line).second) {
      ++tally->garbled;
    }
  }
  int lost = 0;
  for (const std::string& name : expectedSet) lost += seen.count(name) == 0 ? 1 : 0;
  tally->lost += lost;
  if (lost == 0 && tally->revived == before.revived && tally->garbled == before.garbled) {
    ++tally->reordered;
  }
}

void RunRace(const char* title, Tool deleter, Tool adder, int length) {
  Tally tally;
  const int rounds = Rounds(length);
  for (int round = 0; round < rounds; ++round) {
    RunRound(deleter, adder, length, round, &tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::cout << title << ", " << length << " names: " << tally.rounds << " rounds, "
            << tally.deletions << " deletions, " << tally.adds << " adds, " << tally.lost << " names lost, "
            << tally.revived << " deleted names back, " << tally.garbled << " lines garbled, "
            << tally.reordered << " rounds out of order, " << tally.hangs << " hangs" << std::endl;
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.revived, 0);
  EXPECT_EQ(tally.garbled, 0);
  EXPECT_EQ(tally.reordered, 0);
  EXPECT_EQ(tally.hangs, 0);
}

}  // namespace

TEST(VandlistRace, VandlistAddsWhileVandlockDeletes) {
  for (int length : {10, BigList}) {
    SCOPED_TRACE(length);
    RunRace("vandlist adds, vandlock deletes", Tool::Vandlock, Tool::Vandlist, length);
  }
}

TEST(VandlistRace, VandlistDeletesWhileVandlockAdds) {
  for (int length : {10, BigList}) {
    SCOPED_TRACE(length);
    RunRace("vandlist deletes, vandlock adds", Tool::Vandlist, Tool::Vandlock, length);
  }
}

TEST(VandlistRace, TwoVandlistsAddAndDelete) {
  for (int length : {10, BigList}) {
    SCOPED_TRACE(length);
    RunRace("vandlist adds, vandlist deletes", Tool::Vandlist, Tool::Vandlist, length);
  }
}
