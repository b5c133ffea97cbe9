// Every change to the list, and every change that failed or was refused, goes to the system log
// (syslog(3), facility authpriv, as the program that called openlog named itself): who, what,
// the name, the folder, how many names the list held before and after, and the outcome. Nothing
// else of the list is logged. Without a log daemon nothing happens.
#pragma once

#include <cstddef>
#include <string>

#include "list_store.h"

namespace list_log {

struct Change {
  const char* action = "";  // "add", "delete", "reset", "restore"
  std::string name;         // the name added or deleted; empty for the others
  std::string folder;       // as the caller gave it
  long before = -1;         // names before and after; -1 when not known
  long after = -1;
};

void Record(const Change& change, const ListResult& result);

// Runs `work` (which fills in the counts it knows) and logs the change with its outcome.
template <typename Work>
ListResult Logged(const char* action, const std::string& name, const std::string& folder,
                  const Work& work) {
  Change change;
  change.action = action;
  change.name = name;
  change.folder = folder;
  const ListResult result = work(&change);
  Record(change, result);
  return result;
}

// Who runs the program, for the log: the login name behind sudo or su where the system tells it
// (the audit login uid, SUDO_USER), and the user ids.
std::string Who();

}  // namespace list_log
