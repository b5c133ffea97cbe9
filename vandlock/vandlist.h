// vandlist: the lockout list from the command line, for scripts. It adds, deletes, looks up and
// prints names of "VANDLOCK.LST" in the current folder (or the folder given with -C), through the
// same list code, the same lock and the same checks as vandlock, and tells the outcome by its exit
// status. The program is one function, so that tests can run it in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The exit statuses, for scripts to test.
namespace vandlist_status {
constexpr int Done = 0;      // the command did its work; check: the name is in the list
constexpr int NotFound = 1;  // the name is not in the list, or there is no list
constexpr int Error = 2;     // bad arguments or name, or the list could not be read or changed
constexpr int Busy = 3;      // the list stayed busy (locked, open for writing) longer than --wait
}  // namespace vandlist_status

// Runs vandlist with the arguments that follow the program's name. Names and results go to out,
// messages to err. Returns the exit status.
int RunVandlist(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
