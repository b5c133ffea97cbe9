// The built vandlist program run as a script runs it: in a real folder, with its output on pipes,
// as root and as nobody, and beside a script that holds the list's lock with flock(1).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"
#include "tmux_session.h"
#include "zib_version.h"

namespace e2e {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

struct Finished {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// A program started in a folder with its standard output and error on pipes.
class Started {
 public:
  Started(const std::string& folder, const std::vector<std::string>& command, bool asNobody) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
      if (::chdir(folder.c_str()) != 0) ::_exit(120);
      if (asNobody && !testing_support::DropRootToNobody()) ::_exit(121);
      std::vector<char*> argv;
      std::vector<std::string> args = command;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  // Reads what the program wrote so far on standard error, waiting up to `ms` for more.
  const std::string& ErrorSoFar(int ms) {
    Drain(err_, &run_.err, ms);
    return run_.err;
  }

  // Waits up to `seconds` for the program's end; kills it when it takes longer.
  Finished Finish(int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      Drain(out_, &run_.out, 10);
      Drain(err_, &run_.err, 10);
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
    }
    reaped_ = true;
    Drain(out_, &run_.out, 0);
    Drain(err_, &run_.err, 0);
    run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run_;
  }

  pid_t Pid() const { return pid_; }

 private:
  static void Drain(int fd, std::string* text, int ms) {
    pollfd p{fd, POLLIN, 0};
    char block[4096];
    while (::poll(&p, 1, ms) == 1) {
      const ssize_t got = ::read(fd, block, sizeof block);
      if (got <= 0) return;
      text->append(block, static_cast<std::size_t>(got));
      ms = 0;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  Finished run_;
};

std::vector<std::string> VandlistCommand(std::vector<std::string> args,
                                         const std::string& program = ProgramPath("vandlist")) {
  args.insert(args.begin(), program);
  return args;
}

// As nobody, the program run is a copy that nobody can reach, wherever the build is.
Finished Vandlist(const std::string& folder, const std::vector<std::string>& args, bool asNobody = false) {
  if (asNobody) {
    const testing_support::ProgramCopy copy(ProgramPath("vandlist"));
    Started program(folder, VandlistCommand(args, copy.Path()), true);
    return program.Finish();
  }
  Started program(folder, VandlistCommand(args), false);
  return program.Finish();
}

}  // namespace

TEST(VandlistProgram, ChangesAndReadsTheListInARealFolder) {
  TempDir dir;
  const std::string& d = dir.Path();
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* list;  // after the step
  } steps[] = {
      {{"print"}, 1, "", "<missing>"},
      {{"add", "bob"}, 0, "", "BOB\r\n"},
      {{"add", "Al Smith"}, 0, "", "BOB\r\nAL SMITH\r\n"},
      {{"add", "bob"}, 0, "", "BOB\r\nAL SMITH\r\nBOB\r\n"},
      {{"check", "BOB"}, 0, "", "BOB\r\nAL SMITH\r\nBOB\r\n"},
      {{"check", "eve"}, 1, "", "BOB\r\nAL SMITH\r\nBOB\r\n"},
      {{"print"}, 0, "BOB\nAL SMITH\nBOB\n", "BOB\r\nAL SMITH\r\nBOB\r\n"},
      {{"add", "bob-smith"}, 2, "", "BOB\r\nAL SMITH\r\nBOB\r\n"},
      {{"add", ""}, 2, "", "BOB\r\nAL SMITH\r\nBOB\r\n"},
      {{"delete", "bob"}, 0, "", "AL SMITH\r\n"},
      {{"delete", "bob"}, 1, "", "AL SMITH\r\n"},
      {{"delete", "al smith"}, 0, "", "\r\n"},
      {{"print"}, 0, "", "\r\n"},
      {{"add", "all"}, 0, "", "\r\nALL\r\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::PrintToString(step.args));
    const Finished run = Vandlist(d, step.args);
    EXPECT_EQ(run.status, step.status) << run.err;
    EXPECT_EQ(run.out, step.out);
    // Only a lookup keeps quiet about a name it does not find.
    EXPECT_EQ(run.err.empty(), step.status == 0 || step.args[0] == "check") << run.err;
    EXPECT_EQ(ReadBytes(d + "/VANDLOCK.LST"), step.list);
  }
  EXPECT_EQ(ReadBytes(d + "/VANDLOCK.TMP"), "");

  // The same from another folder, through -C.
  TempDir elsewhere;
  EXPECT_EQ(Vandlist(elsewhere.Path(), {"-C", d, "check", "all"}).status, 0);
  EXPECT_EQ(Vandlist(elsewhere.Path(), {"-C", d + "/none", "print"}).status, 2);
}

TEST(VandlistProgram, HelpVersionAndUsage) {
  TempDir dir;
  const Finished help = Vandlist(dir.Path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: vandlist", 0), 0u) << help.out;
  const Finished version = Vandlist(dir.Path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("vandlist (zib) ") + ZIB_VERSION + "\n");
  const Finished none = Vandlist(dir.Path(), {});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("Try 'vandlist --help'"), std::string::npos) << none.err;
}

TEST(VandlistProgram, AsNobodyALockedListStaysAsItWas) {
  TempDir dir;
  const std::string& d = dir.Path();
  ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
  WriteBytes(d + "/VANDLOCK.LST", "ANN\r\nBOB\r\n");
  ASSERT_EQ(::chmod((d + "/VANDLOCK.LST").c_str(), 0644), 0);  // root's, readable by all
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((d + "/VANDLOCK.LST").c_str(), 0444), 0);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "eve"}, std::vector<std::string>{"delete", "bob"}}) {
    const Finished run = Vandlist(d, args, true);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("VANDLOCK.LST"), std::string::npos) << run.err;
  }
  EXPECT_EQ(Vandlist(d, {"check", "bob"}, true).status, 0);
  EXPECT_EQ(Vandlist(d, {"print"}, true).out, "ANN\nBOB\n");
  EXPECT_EQ(ReadBytes(d + "/VANDLOCK.LST"), "ANN\r\nBOB\r\n");
}

// The lock a script takes with flock(1) on VANDLOCK.TMP is the one vandlist waits for, and vandlist
// names the program that holds it.
TEST(VandlistProgram, WaitsForAScriptHoldingTheLockWithFlock) {
  TempDir dir;
  const std::string& d = dir.Path();
  WriteBytes(d + "/VANDLOCK.LST", "ANN\r\n");
  // The script holds the lock until the file "release" appears, or for 30 seconds at most.
  Started script(d, {"flock", d + "/VANDLOCK.TMP", "sh", "-c",
                     "printf 'SCRIPT\\r\\n' >> VANDLOCK.LST; echo locked > held; i=0; "
                     "while [ ! -e release ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done"},
                 false);
  // The shell makes the file before it writes to it: wait for the whole word.
  for (int i = 0; i < 600 && ReadBytes(d + "/held") != "locked\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(ReadBytes(d + "/held"), "locked\n") << "flock(1) is needed (util-linux)";

  const Finished impatient = Vandlist(d, {"--wait", "0.2", "add", "eve"});
  EXPECT_EQ(impatient.status, 3) << impatient.err;
  EXPECT_EQ(ReadBytes(d + "/VANDLOCK.LST"), "ANN\r\nSCRIPT\r\n");

  Started patient(d, VandlistCommand({"delete", "ann"}), false);
  std::string said;
  for (int i = 0; i < 300 && said.find("waiting") == std::string::npos; ++i) {
    said = patient.ErrorSoFar(100);
  }
  EXPECT_NE(said.find("flock (pid "), std::string::npos) << said;
  EXPECT_NE(said.find(") is changing the list; waiting for it"), std::string::npos) << said;
  EXPECT_EQ(ReadBytes(d + "/VANDLOCK.LST"), "ANN\r\nSCRIPT\r\n");

  WriteBytes(d + "/release", "");  // the script ends and lets the lock go
  const Finished scriptEnd = script.Finish();
  EXPECT_EQ(scriptEnd.status, 0) << scriptEnd.err;
  const Finished done = patient.Finish();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(ReadBytes(d + "/VANDLOCK.LST"), "SCRIPT\r\n");
}


// vandlock open in a terminal and vandlist beside it: each sees what the other wrote.
TEST(VandlistProgram, BesideVandlockInATerminal) {
  TempDir dir;
  const std::string& d = dir.Path();
  WriteBytes(d + "/VANDLOCK.LST", "ANN\r\n");
  TmuxSession s(ProgramPath("vandlock"), d);
  ASSERT_TRUE(s.WaitForText(25, "ESC Exit  Ctrl-H Help"));

  ASSERT_EQ(Vandlist(d, {"add", "eve"}).status, 0);
  s.SendText("l");
  ASSERT_TRUE(s.WaitForTextAnywhere("EVE"));
  s.SendText("x");
  ASSERT_TRUE(s.WaitForText(25, "ESC Exit  Ctrl-H Help"));

  s.SendText("d");
  ASSERT_TRUE(s.WaitForTextAnywhere("Delete A User"));
  s.SendText("ann");
  s.SendKeys({"Enter"});
  s.SendText("y");
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText(25, "ESC Exit  Ctrl-H Help"));
  for (int i = 0; i < 100 && Vandlist(d, {"check", "ann"}).status != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Vandlist(d, {"print"}).out, "EVE\n");

  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(ReadBytes(d + "/VANDLOCK.LST"), "EVE\r\n");
}

// SIGTERM, SIGHUP or SIGINT while vandlist writes the new list of a deletion: the program dies of
// the signal, the unfinished new list is gone and the list is as it was.
TEST(VandlistProgram, ASignalDuringADeletionLeavesNoHalfWrittenList) {
  TempDir dir;
  const std::string& d = dir.Path();
  std::string list;
  char name[16];
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(name, sizeof name, "USER%06d", i);
    list += std::string(name) + "\r\n";
  }
  WriteBytes(d + "/VANDLOCK.LST", list);
  auto hiddenFiles = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(d)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind(".VANDLOCK.LST.", 0) == 0) names.push_back(file);
    }
    return names;
  };
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    bool landed = false;
    for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
      Started program(d, VandlistCommand({"delete", "USER000000"}), false);
      // Wait until the new list is being written, then send the signal.
      auto running = [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(program.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
      };
      for (int i = 0; i < 30000 && hiddenFiles().empty() && running(); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (hiddenFiles().empty()) continue;  // the deletion ran ahead of us: try again
      ::kill(program.Pid(), signal);
      const Finished finished = program.Finish();
      if (finished.status == 0) continue;   // it finished just before the signal came
      landed = true;
      EXPECT_EQ(finished.status, -1) << "not killed by its signal: " << finished.err;
      EXPECT_TRUE(hiddenFiles().empty()) << hiddenFiles()[0];
      EXPECT_TRUE(ReadBytes(d + "/VANDLOCK.LST") == list) << "the list changed";
    }
    EXPECT_TRUE(landed) << "no signal landed during a deletion";
  }
}

}  // namespace e2e
