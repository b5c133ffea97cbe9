/*
 * Builds one syslog line for each list change and sends it. Record joins the action, the name, the
 * folder as an absolute path, the caller's identity from Who, the outcome words, the reason for
 * any outcome other than done, and the name counts that Logged's work filled in. Who combines the
 * real and effective uid, the audit login uid read from /proc, and a filtered SUDO_USER.
 */
#include "list_log.h"

#include <fcntl.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace list_log {
namespace {

std::string UserName(uid_t uid) {
  if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
  return "uid " + std::to_string(uid);
}

// The folder as an absolute path where it can be told.
std::string FolderPath(const std::string& folder) {
  char resolved[PATH_MAX];
  // An empty folder means the current one; if realpath fails, the folder is logged as the caller
  // gave it.
  if (::realpath(folder.empty() ? "." : folder.c_str(), resolved) != nullptr) return resolved;
  return folder;
}

const char* OutcomeWords(ListOutcome outcome) {
  switch (outcome) {
    case ListOutcome::kDone: return "done";
    case ListOutcome::kNameAbsent: return "not done, the name is not in the list";
    case ListOutcome::kNoList: return "not done, there is no list";
    case ListOutcome::kRefused: return "refused";
    case ListOutcome::kFailed: return "failed";
    case ListOutcome::kGaveUp: return "given up while waiting";
  }
  // Reached only for a value outside the listed cases, which logs no outcome words.
  return "";
}

}  // namespace

std::string Who() {
  const uid_t uid = ::getuid();
  const uid_t euid = ::geteuid();
  std::string who = UserName(uid) + " (uid " + std::to_string(uid);
  if (euid != uid) who += ", euid " + std::to_string(euid);
  who += ")";
  // The audit login user, which su and sudo keep: read with plain calls, as vandlock uses no
  // streams and setting them up would cost it memory.
  char text[16] = {};
  const int loginFile = ::open("/proc/self/loginuid", O_RDONLY | O_CLOEXEC);
  if (loginFile >= 0) {
    // Since text starts zeroed and at most 15 bytes are read, it stays terminated; on a read
    // failure it is left empty, so strtoull parses nothing and end equals text.
    if (::read(loginFile, text, sizeof text - 1) < 0) text[0] = '\0';
    ::close(loginFile);
  }
  char* end = nullptr;
  const unsigned long long login = std::strtoull(text, &end, 10);
  // A login uid that is the running uid adds nothing and is left out.
  if (end != text && login != 4294967295ULL && static_cast<uid_t>(login) != uid) {
    who += ", logged in as " + UserName(static_cast<uid_t>(login));
  }
  if (const char* sudo = std::getenv("SUDO_USER"); sudo != nullptr && *sudo != '\0') {
    // Only names as a user may have them: the variable is the caller's to set.
    std::string name;
    // Any character outside the plain set becomes '?', and at most 32 are kept, so "bob;x" logs as
    // "bob?x".
    for (const char* c = sudo; *c != '\0' && name.size() < 32; ++c) {
      const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                         (*c >= '0' && *c <= '9') || *c == '_' || *c == '-' || *c == '.';
      name += plain ? *c : '?';
    }
    who += ", sudo from " + name;
  }
  return who;
}

void Record(const Change& change, const ListResult& result) {
  std::string line = change.action;
  if (!change.name.empty()) line += " " + change.name;
  line += " in " + FolderPath(change.folder) + " by " + Who() + ": " + OutcomeWords(result.outcome);
  if (result.outcome != ListOutcome::kDone && !result.reason.empty()) {
    line += " (" + result.reason + ")";
  }
  // A count of -1 is left out.
  if (change.before >= 0) line += "; names before " + std::to_string(change.before);
  if (change.after >= 0) line += ", after " + std::to_string(change.after);
  // Refusals and failures log as warnings; done, absent name, no list and given up log as notices.
  const bool bad =
      result.outcome == ListOutcome::kRefused || result.outcome == ListOutcome::kFailed;
  ::syslog(LOG_AUTHPRIV | (bad ? LOG_WARNING : LOG_NOTICE), "%s", line.c_str());
}

}  // namespace list_log
