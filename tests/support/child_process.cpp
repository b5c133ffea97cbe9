/*
 * Runs test work in a forked child and collects what it sends back over a pipe, and prepares
 * privileges and a program copy for running as the user nobody. In RunInChild the child writes its
 * whole message once the work returns, then exits. Meanwhile the parent reads the pipe without
 * blocking and checks for the child's exit every 5 ms. When the deadline passes first, it kills
 * and reaps the child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace testing_support {

// The order matters: supplementary groups and the group id are changed while still root, since
// after setuid to nobody the process can no longer change them. The last check confirms the switch
// took.
bool BecomeNobody() {
  return ::geteuid() == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(NoGroupId) == 0 &&
         ::setuid(NobodyId) == 0 && ::geteuid() == NobodyId;
}

bool DropRootToNobody() { return ::geteuid() != 0 || BecomeNobody(); }

ProgramCopy::ProgramCopy(const std::string& program) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "zib-program-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  path_ = (fs::path(folder_) / fs::path(program).filename()).string();
  // Owner read, write and execute, everyone else read and execute (0755), so nobody can enter the
  // folder and run the copy.
  const fs::perms openToAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  std::error_code failed;
  fs::permissions(folder_, openToAll, failed);
  if (!failed) fs::copy_file(program, path_, failed);
  if (!failed) fs::permissions(path_, openToAll, failed);
  // A constructor that throws runs no destructor, so the folder is removed here before throwing.
  if (failed) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw std::runtime_error("cannot copy " + program + ": " + failed.message());
  }
}

ProgramCopy::~ProgramCopy() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

namespace {

// On the non-blocking pipe, read returns -1 when nothing is waiting and 0 at end of file. Either
// ends the loop, so this drains only what has arrived so far.
void ReadAvailable(int fd, std::string& into) {
  char block[4096];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) into.append(block, static_cast<std::size_t>(got));
}

}  // namespace

ChildOutcome RunInChild(const std::function<int(std::string& sent)>& work, int seconds) {
  ChildOutcome outcome;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return outcome;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string sent;
    const int status = work(sent);
    // A failed write, or one shorter than the message, exits with 101 instead of the work's
    // status. _exit skips atexit handlers and the flushing of stdio buffers inherited from the
    // parent.
    const bool whole = ::write(pipeFds[1], sent.data(), sent.size()) == static_cast<ssize_t>(sent.size());
    ::_exit(whole ? status : 101);
  }
  ::close(pipeFds[1]);
  // Read as the child goes, so that a child with much to say never blocks on a full pipe.
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int wstatus = 0;
  for (;;) {
    ReadAvailable(pipeFds[0], outcome.sent);
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      outcome.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last drain after the child has ended collects what it wrote after the previous read.
  ReadAvailable(pipeFds[0], outcome.sent);
  ::close(pipeFds[0]);
  // A hung child, or one ended by a signal, leaves status at -1.
  if (!outcome.hung && WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
  return outcome;
}

}  // namespace testing_support
