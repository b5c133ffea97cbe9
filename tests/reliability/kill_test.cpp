// SIGKILL at random moments while vandlock deletes names, one after another, from a long list:
// afterwards the list is always exactly the list before the deletion in flight or the list after
// it, never a list cut short or a mixture.
//
// The deletions run in a separate program (vandlock_kill_driver) that this test starts, lets run
// for a seeded random time after it has begun its first deletion, and kills. The times range over
// two deletions, as long as one took in a first run left alone, so that kills land in every phase:
// the copy, the writing of the new list, its flush and rename, and the emptying of the work file.
// ZIB_KILLS sets the number of kills (200 by default), ZIB_KILL_NAMES the list's length (10,000
// by default; `make soak` uses 100,000).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

namespace {

using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

constexpr int NamesPerRun = 8;

long FromEnvironment(const char* name, long fallback) {
  const char* value = std::getenv(name);
  const long number = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
  return number > 0 ? number : fallback;
}

const int ListNames = static_cast<int>(FromEnvironment("ZIB_KILL_NAMES", 10000));

std::string NameAt(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "USER%06d", index);
  return name;
}

// The driver, started on the names from `first` on; its standard output comes back on a pipe.
struct Driver {
  pid_t pid = -1;
  int output = -1;
};

Driver StartDriver(int first, int count) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  std::vector<std::string> args = {KILL_DRIVER_PATH};
  for (int i = first; i < first + count && i < ListNames; ++i) args.push_back(NameAt(i));
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test run from a background job inherits SIGINT ignored; the driver gets every signal back.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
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

// Runs the driver on two names to the end and returns how long one deletion took.
std::chrono::milliseconds TimeOfOneDeletion(int first) {
  const auto start = std::chrono::steady_clock::now();
  Driver driver = StartDriver(first, 2);
  ReadToEnd(driver.output);
  ::close(driver.output);
  ::waitpid(driver.pid, nullptr, 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) / 2;
}

int StrayReplacements() {
  int stray = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename().string().rfind(".VANDLOCK.LST.", 0) == 0) {
      ++stray;
      std::filesystem::remove(entry.path());
    }
  }
  return stray;
}

// Kills the driver `budget` times at random moments of its deletions, with the signals in turn.
// Returns the number of hidden replacement files left behind.
long KillDuringDeletions(const std::vector<int>& signals, long budget, const char* label) {
  ScratchDirectory dir;
  std::string original;
  std::vector<std::size_t> offsets;  // where the list starts once names 0..i-1 are gone
  for (int i = 0; i < ListNames; ++i) {
    offsets.push_back(original.size());
    original += NameAt(i) + "\r\n";
  }
  WriteBytes("VANDLOCK.LST", original);

  int removed = 2;
  const long maxDelayMs = 2 * std::max<long>(1, TimeOfOneDeletion(0).count());
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), original.substr(offsets[2]));

  std::mt19937 random(4242);
  long kills = 0, runs = 0, partial = 0, caughtInFlight = 0, landedAfter = 0, stray = 0;
  while (kills < budget && removed + NamesPerRun < ListNames) {
    Driver driver = StartDriver(removed, NamesPerRun);
    if (driver.pid <= 0) {
      ADD_FAILURE() << "the driver did not start";
      break;
    }
    const int sig = signals[static_cast<std::size_t>(runs) % signals.size()];
    ++runs;
    std::string log = ReadFirstLine(driver.output);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % static_cast<unsigned>(maxDelayMs + 1)));
    ::kill(driver.pid, sig);
    int status = 0;
    ::waitpid(driver.pid, &status, 0);
    log += ReadToEnd(driver.output);
    ::close(driver.output);
    if (WIFSIGNALED(status) && WTERMSIG(status) == sig) ++kills;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << log;
      break;
    }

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
    stray += StrayReplacements();
  }
  std::cout << "[" << label << "] list of " << ListNames << " names, deletions of about " << maxDelayMs / 2
            << " ms, kills after 0 to " << maxDelayMs << " ms\n";
  std::cout << "[" << label << "] " << kills << " kills in " << runs << " runs, " << removed << " names deleted; "
            << "in flight and list unchanged " << caughtInFlight << ", in flight and list already new "
            << landedAfter << ", partial lists " << partial << ", replacement files left behind " << stray
            << "\n";
  EXPECT_EQ(partial, 0);
  EXPECT_GE(kills, budget);
  return stray;
}

}  // namespace

TEST(KillDuringDeletion, TheListIsAlwaysTheOneBeforeOrTheOneAfter) {
  KillDuringDeletions({SIGKILL}, FromEnvironment("ZIB_KILLS", 200), "kill");
}

// SIGTERM, SIGHUP and SIGINT can be caught: the unfinished new list goes before the program ends.
// ZIB_SIGNAL_KILLS sets their number (60 by default, 20 of each).
TEST(KillDuringDeletion, TermHupAndIntLeaveNoNewListBehind) {
  EXPECT_EQ(KillDuringDeletions({SIGTERM, SIGHUP, SIGINT}, FromEnvironment("ZIB_SIGNAL_KILLS", 60),
                                "term"),
            0);
}
