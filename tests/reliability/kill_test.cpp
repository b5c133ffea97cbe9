// Signals at random moments while vandlock and vandlist delete names from a long list: afterwards
// the list is always exactly the list before the deletion in flight or the list after it, never
// a list cut short or a mixture, and the lock file VANDLOCK.TMP never holds a byte. A signal the
// programs catch leaves no hidden new list behind; after SIGKILL, the next deletion removes the
// ones left.
//
// vandlock's deletions run in a separate program (vandlock_kill_driver), one after another, that
// this test starts, lets run for a seeded random time after it has begun its first deletion, and
// signals; vandlist is started for one deletion and signalled the same way. The times range over
// two deletions, as long as one took in a first run left alone, so that signals land in every
// phase: the copy, the writing of the new list, its flush and rename. ZIB_KILLS sets the number of
// kills (200 by default), ZIB_SIGNAL_KILLS that of caught signals, ZIB_KILL_NAMES the list's
// length (10,000 by default; `make soak` and `make races` use 100,000). ZIB_PROGRAM_DIR runs
// other builds of the programs (list_programs.h).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "list_programs.h"
#include "race_lists.h"
#include "scratch_dir.h"

namespace {

using reliability::CountFromEnvironment;
using reliability::NameAt;

using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

// Which program deletes: vandlock in the driver, eight names a run, or vandlist, one.
enum class Tool { Vandlock, Vandlist };

int NamesPerRun(Tool tool) { return tool == Tool::Vandlock ? 8 : 1; }

const int ListNames = static_cast<int>(CountFromEnvironment("ZIB_KILL_NAMES", 10000));

// The driver, started on the names from `first` on, or vandlist on the name `first`; the
// driver's standard output comes back on a pipe.
struct Driver {
  pid_t pid = -1;
  int output = -1;
};

Driver StartDriver(Tool tool, int first, int count) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  std::vector<std::string> args = {reliability::ListProgram("vandlock_kill_driver")};
  if (tool == Tool::Vandlist) args = {reliability::ListProgram("vandlist"), "delete"};
  for (int i = first; i < first + count && i < ListNames; ++i) args.push_back(NameAt(i));
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test run from a background job inherits some signals ignored; the program gets every
    // one back. SIGQUIT dumps no core here.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE}) ::signal(sig, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

// Reads the driver's log up to its first line (its first deletion has begun), or to its end.
std::string ReadFirstLine(int fd) {
  std::string text;
  char c;
  while (text.find('\n') == std::string::npos && ::read(fd, &c, 1) == 1) text.push_back(c);
  return text;
}

std::string ReadToEnd(int fd) {
  std::string text;
  char block[256];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(got));
  return text;
}

// How many deletions the log says have ended, and whether one had begun without ending.
struct Progress {
  int done = 0;
  bool inFlight = false;
};

Progress ReadProgress(const std::string& log) {
  Progress progress;
  for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    if (log[at] == 'S') progress.inFlight = true;
    if (log[at] == 'D') ++progress.done, progress.inFlight = false;
    if (log.find('\n', at) == std::string::npos) break;
  }
  return progress;
}

// Runs the program on names 0 and 1 to the end (vandlist twice) and returns how long one
// deletion took.
std::chrono::milliseconds TimeOfOneDeletion(Tool tool) {
  const auto start = std::chrono::steady_clock::now();
  for (int first = 0; first < 2; first += NamesPerRun(tool)) {
    Driver driver = StartDriver(tool, first, tool == Tool::Vandlock ? 2 : 1);
    ReadToEnd(driver.output);
    ::close(driver.output);
    ::waitpid(driver.pid, nullptr, 0);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) / 2;
}

// The hidden new lists in the folder now.
std::set<std::string> HiddenLists() {
  std::set<std::string> hidden;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".VANDLOCK.LST.", 0) == 0) hidden.insert(name);
  }
  return hidden;
}

struct Leftovers {
  long stray = 0;       // hidden new lists left behind by a run
  long notRemoved = 0;  // of those, the ones still there after a later deletion was done
  long lockBytes = 0;   // runs after which VANDLOCK.TMP held bytes
};

// Signals the program `budget` times at random moments of its deletions, with the signals in
// turn. Returns what was left behind.
Leftovers KillDuringDeletions(Tool tool, const std::vector<int>& signals, long budget, const std::string& label) {
  ScratchDirectory dir;
  std::string original;
  std::vector<std::size_t> offsets;  // where the list starts once names 0..i-1 are gone
  for (int i = 0; i < ListNames; ++i) {
    offsets.push_back(original.size());
    original += NameAt(i) + "\r\n";
  }
  WriteBytes("VANDLOCK.LST", original);

  int removed = 2;
  const long maxDelayMs = 2 * std::max<long>(1, TimeOfOneDeletion(tool).count());
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), original.substr(offsets[2]));

  std::mt19937 random(4242);
  long kills = 0, runs = 0, partial = 0, caughtInFlight = 0, landedAfter = 0;
  Leftovers left;
  std::set<std::string> seen;     // every hidden list a run left
  std::set<std::string> waiting;  // hidden lists left by runs before, for a later deletion to remove
  while (kills < budget && removed + NamesPerRun(tool) < ListNames) {
    Driver driver = StartDriver(tool, removed, NamesPerRun(tool));
    if (driver.pid <= 0) {
      ADD_FAILURE() << "the driver did not start";
      break;
    }
    const int sig = signals[static_cast<std::size_t>(runs) % signals.size()];
    ++runs;
    std::string log = tool == Tool::Vandlock ? ReadFirstLine(driver.output) : "S 0\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % static_cast<unsigned>(maxDelayMs + 1)));
    ::kill(driver.pid, sig);
    int status = 0;
    ::waitpid(driver.pid, &status, 0);
    log += ReadToEnd(driver.output);
    ::close(driver.output);
    if (WIFSIGNALED(status) && WTERMSIG(status) == sig) ++kills;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << label << ": exit status " << WEXITSTATUS(status) << "; " << log;
      break;
    }
    if (tool == Tool::Vandlist && WIFEXITED(status)) log += "D 0\n";  // done before the signal

    const Progress progress = ReadProgress(log);
    const std::string list = ReadBytes("VANDLOCK.LST");
    const int before = removed + progress.done;
    auto isListWithout = [&](int gone) {
      return gone < ListNames && list.size() == original.size() - offsets[static_cast<std::size_t>(gone)] &&
             original.compare(offsets[static_cast<std::size_t>(gone)], std::string::npos, list) == 0;
    };
    if (isListWithout(before)) {
      removed = before;
      if (progress.inFlight) ++caughtInFlight;
    } else if (progress.inFlight && isListWithout(before + 1)) {
      removed = before + 1;
      ++landedAfter;
    } else {
      ++partial;
      ADD_FAILURE() << "after run " << runs << " the list is neither the one before nor the one after "
                    << "deleting " << NameAt(before) << " (" << list.size() << " bytes)";
      break;
    }
    const std::set<std::string> hidden = HiddenLists();
    if (progress.done > 0) {
      // A deletion was done since: it had to remove what earlier runs left.
      for (const std::string& name : waiting) left.notRemoved += static_cast<long>(hidden.count(name));
      waiting.clear();
    }
    for (const std::string& name : hidden) {
      if (seen.insert(name).second) ++left.stray;
      waiting.insert(name);
    }
    if (ReadBytes("VANDLOCK.TMP") != "" && ReadBytes("VANDLOCK.TMP") != "<missing>") ++left.lockBytes;
  }
  // One more deletion, left alone, removes every hidden list the runs left.
  Driver last = StartDriver(tool, removed, 1);
  ReadToEnd(last.output);
  ::close(last.output);
  int lastStatus = 0;
  ::waitpid(last.pid, &lastStatus, 0);
  EXPECT_TRUE(WIFEXITED(lastStatus) && WEXITSTATUS(lastStatus) == 0) << label << ": the last deletion failed";
  left.notRemoved += static_cast<long>(HiddenLists().size());
  std::cout << "[" << label << "] list of " << ListNames << " names, deletions of about " << maxDelayMs / 2
            << " ms, kills after 0 to " << maxDelayMs << " ms\n";
  std::cout << "[" << label << "] " << kills << " kills in " << runs << " runs, " << removed << " names deleted; "
            << "in flight and list unchanged " << caughtInFlight << ", in flight and list already new "
            << landedAfter << ", partial lists " << partial << ", hidden new lists left behind " << left.stray
            << ", still there after the next deletion " << left.notRemoved << ", lock files holding bytes "
            << left.lockBytes << "\n";
  EXPECT_EQ(partial, 0) << label;
  EXPECT_GE(kills, budget) << label;
  EXPECT_EQ(left.lockBytes, 0) << label;
  EXPECT_EQ(left.notRemoved, 0) << label;
  return left;
}

const char* ToolName(Tool tool) { return tool == Tool::Vandlock ? "vandlock" : "vandlist"; }

}  // namespace

TEST(KillDuringDeletion, TheListIsAlwaysTheOneBeforeOrTheOneAfter) {
  for (Tool tool : {Tool::Vandlock, Tool::Vandlist}) {
    KillDuringDeletions(tool, {SIGKILL}, CountFromEnvironment("ZIB_KILLS", 200),
                        std::string("kill ") + ToolName(tool));
  }
}

// Every signal that ends the programs and that the terminal guard catches (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE): the unfinished new list goes before the program
// ends. ZIB_SIGNAL_KILLS sets their number for each program (70 by default, 10 of each).
TEST(KillDuringDeletion, CaughtSignalsLeaveNoNewListBehind) {
  for (Tool tool : {Tool::Vandlock, Tool::Vandlist}) {
    EXPECT_EQ(KillDuringDeletions(tool, {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE},
                                  CountFromEnvironment("ZIB_SIGNAL_KILLS", 70), std::string("signal ") + ToolName(tool))
                  .stray,
              0);
  }
}
