// vandlist run by a test: in this process, or in a child process as nobody where the test asks
// (when the tests run as root, whom permission bits do not stop).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "vandlist.h"

namespace testing_support {

struct VandlistOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline VandlistOutcome RunVandlistHere(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  VandlistOutcome outcome;
  outcome.status = RunVandlist(args, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// The status comes back as the child's exit status, the messages on a pipe. A child that hangs
// is ended after 30 seconds and its status is -1.
inline VandlistOutcome RunVandlistInChild(const std::vector<std::string>& args, bool asNobody) {
  const ChildOutcome child = RunInChild(
      [&](std::string& report) {
        if (asNobody && !DropRootToNobody()) return 100;
        const VandlistOutcome here = RunVandlistHere(args);
        report = here.out + '\0' + here.err;
        return here.status;
      },
      30);
  VandlistOutcome outcome;
  outcome.status = child.status;
  const std::size_t split = child.sent.find('\0');
  outcome.out = child.sent.substr(0, split);
  if (split != std::string::npos) outcome.err = child.sent.substr(split + 1);
  return outcome;
}

}  // namespace testing_support
