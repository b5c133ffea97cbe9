// Work done in a child process, as another user where a test needs one, with what it has to say
// sent back through a pipe.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

inline constexpr uid_t NobodyId = 65534;
inline constexpr gid_t NoGroupId = 65534;

// Gives up root for the user nobody, with no supplementary groups. True when the process now runs
// as nobody; false when it was not root or a step failed.
bool BecomeNobody();

// As BecomeNobody where the process is root; elsewhere it already lacks root's rights: true.
bool DropRootToNobody();

// A copy of a built program that the user nobody can run wherever the build is (a checkout may
// sit in a folder only its owner can enter): made in a fresh folder under the temporary directory,
// open to all, that goes with the copy.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& program);
  ~ProgramCopy();
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

struct ChildOutcome {
  int status = -1;     // the child's exit status, or -1 when it did not exit normally
  bool hung = false;   // still running at the time limit, and killed
  std::string sent;    // what the work gave back
};

// Runs `work` in a forked child. The work fills in what it has to send back and returns the
// child's exit status (101 when what it sent did not all reach the pipe). A child still running
// after `seconds` is killed with SIGKILL and counts as hung.
ChildOutcome RunInChild(const std::function<int(std::string& sent)>& work, int seconds);

}  // namespace testing_support
