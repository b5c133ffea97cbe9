/*
 * Parses vandlist's arguments into a Request, checks the folder, then runs one of five commands
 * through the list-store calls and turns each ListResult into an exit status and a message on err.
 * Control goes from ParseArguments through TakeOptionValue and TakeCommand to FolderUsable, then
 * to Add, Delete, Check, Print or Restore. A parse that sets a stop status ends the run before the
 * folder is looked at. Add, Delete and Restore hand the store a LockWait hook, which decides when
 * waiting ends and remembers what held the list, so that Failure can tell busy (3) from error (2).
 * Check and Print read without a hook and report lines ending in a lone LF before their outcome.
 */
#include "vandlist.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>

#include "list_store.h"
#include "zib_version.h"

namespace {

constexpr const char* UsageText =
    "Usage: vandlist [OPTION]... add NAME\n"
    "       vandlist [OPTION]... delete NAME\n"
    "       vandlist [OPTION]... check NAME\n"
    "       vandlist [OPTION]... print [--backup]\n"
    "       vandlist [OPTION]... restore\n"
    "Change or read Vandrel's lockout list, VANDLOCK.LST, in the current folder,\n"
    "safely beside vandlock and other copies of vandlist.\n"
    "\n"
    "Commands:\n"
    "  add NAME      add NAME as a new line at the end of the list (made if missing)\n"
    "  delete NAME   remove every line equal to NAME\n"
    "  check NAME    only tell, by the exit status, whether NAME is in the list\n"
    "  print         write the names in the list, one per line, in the list's order\n"
    "  restore       put back the list as it was before the last reset, deletion\n"
    "                or restore (VANDLOCK.BAK), keeping the list it replaces as\n"
    "                the new VANDLOCK.BAK\n"
    "\n"
    "Options:\n"
    "  -C, --folder DIR     work on the list in DIR instead of the current folder\n"
    "  -w, --wait SECONDS   give up when the list stays busy this long: another\n"
    "                       program holds its lock, or (delete) has it open for\n"
    "                       writing (add and delete; without it vandlist waits as\n"
    "                       long as it takes)\n"
    "  -b, --backup         print: write the names in VANDLOCK.BAK instead\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "NAME is 1 to 40 characters: letters, digits, blanks and . / : \\ only. Letters\n"
    "are taken upper case, so bob and BOB are the same name. The name ALL tells\n"
    "Vandrel to shut down for a time.\n"
    "\n"
    "Exit status:\n"
    "  0  done; for check, the name is in the list\n"
    "  1  the name is not in the list, or there is no list (for restore: no\n"
    "     VANDLOCK.BAK); nothing was changed\n"
    "  2  an error: bad arguments, a name that is not valid, or a list that could\n"
    "     not be read or changed (nothing was changed)\n"
    "  3  the list stayed busy longer than --wait allowed\n"
    "     (nothing was changed)\n";

enum class Command { Add, Delete, Check, Print, Restore };

// Filled by ParseArguments. folder is never empty, because the default is "." and TakeOptionValue
// refuses an empty -C value; ListPath and BackupPath rely on this when they read its last
// character.
struct Request {
  Command command = Command::Print;
  std::string name;  // upper-cased and checked
  std::string folder = ".";
  std::optional<double> waitLimit;  // seconds; none: wait as long as it takes
  bool backup = false;              // print VANDLOCK.BAK
};

// What the parser decided: run the request, or stop at once with this status.
struct Parsed {
  // Set as soon as help, version or an error decides the exit status; the parse loop stops there,
  // so later arguments are not looked at.
  std::optional<int> stopWith;
  Request request;
};

// Every argument error goes through here and gives status 2, with the --help hint on its own line.
int UsageError(std::ostream& err, const std::string& message) {
  err << "vandlist: " << message << "\nTry 'vandlist --help' for more information.\n";
  return vandlist_status::Error;
}

std::optional<Command> CommandNamed(const std::string& word) {
  if (word == "add") return Command::Add;
  if (word == "delete") return Command::Delete;
  if (word == "check") return Command::Check;
  if (word == "print") return Command::Print;
  if (word == "restore") return Command::Restore;
  return std::nullopt;
}

// Accepts only a whole non-negative number up to 1e9: "2.5" gives 2.5, while "", "-1", "5s" (end
// not at the terminator) and an out-of-range value (errno set) fail and leave *seconds untouched.
// The !(value >= 0) form also rejects NaN.
bool ParseSeconds(const std::string& text, double* seconds) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !(value >= 0) || value > 1e9) return false;
  *seconds = value;
  return true;
}

// Splits an option into its name and, for "--folder=DIR" and "-CDIR", its attached value.
bool SplitOption(const std::string& arg, const char* shortName, const char* longName,
                 std::optional<std::string>* attached) {
  const std::string shortForm = shortName;
  const std::string longForm = longName;
  // A bare "-C" or "--folder" returns true with attached left empty, so the caller takes the next
  // argument as the value.
  if (arg == shortForm || arg == longForm) return true;
  // For "--folder=DIR", everything after '=' is the value, even when it is empty.
  if (arg.rfind(longForm + "=", 0) == 0) {
    *attached = arg.substr(longForm.size() + 1);
    return true;
  }
  // Anything after the two-character short form is the value, so "-w30" gives "30".
  if (arg.size() > 2 && arg.rfind(shortForm, 0) == 0) {
    *attached = arg.substr(2);
    return true;
  }
  return false;
}

// The text with control characters and bytes above 126 written as \xNN, for messages.
std::string Printable(const std::string& text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII passes unchanged. Each other byte becomes \x followed by two upper-case hex
    // digits, high nibble first: byte 10 gives \x0A and byte 233 gives \xE9.
    if (byte >= 32 && byte < 127) {
      shown += c;
    } else {
      shown += "\\x";
      shown += Hex[byte >> 4];
      shown += Hex[byte & 15];
    }
  }
  return shown;
}

// Stores the value of -C or -w in the request; a status to stop with when the value is wrong.
std::optional<int> TakeOptionValue(const std::string& arg, bool folder, const std::string& value,
                                   Request* request, std::ostream& err) {
  double seconds = 0;
  // Refusing an empty folder here means every later folder value has a last character.
  if (folder && value.empty()) return UsageError(err, "the folder given with " + arg + " is empty");
  if (folder) {
    request->folder = value;
  } else if (ParseSeconds(value, &seconds)) {
    request->waitLimit = seconds;
  } else {
    return UsageError(err, "--wait needs a number of seconds, not '" + value + "'");
  }
  return std::nullopt;
}

// Takes the command and its name from the words that are not options; a status to stop with when
// they are wrong.
std::optional<int> TakeCommand(const std::vector<std::string>& words, Request* request,
                               std::ostream& err) {
  if (words.empty()) return UsageError(err, "no command given (add, delete, check or print)");
  const std::optional<Command> command = CommandNamed(words[0]);
  if (!command) return UsageError(err, "unknown command '" + words[0] + "'");
  request->command = *command;
  // Print and restore take no operand and the other three take exactly one. words[0] exists, so
  // words.size() - 1 cannot wrap.
  const std::size_t operands = *command == Command::Print || *command == Command::Restore ? 0 : 1;
  if (words.size() - 1 != operands) {
    return UsageError(err, operands == 0 ? words[0] + " takes no name"
                                         : words[0] + " takes exactly one NAME (quote a name with blanks)");
  }
  // --backup may stand anywhere among the arguments, so it is checked against the command only
  // once both are known.
  if (request->backup && *command != Command::Print) {
    return UsageError(err, "--backup goes with print only");
  }
  std::string why;
  // NormaliseName fills request->name and gives the reason on failure. The raw word is echoed
  // through Printable, so control bytes reach the terminal as \xNN.
  if (operands == 1 && !NormaliseName(words[1], &request->name, &why)) {
    err << "vandlist: '" << Printable(words[1]) << "' is not a valid name: " << why << "\n";
    return vandlist_status::Error;
  }
  return std::nullopt;
}

// Options may stand anywhere, since no name can begin with '-'; "--" ends them.
Parsed ParseArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Parsed parsed;
  std::vector<std::string> words;
  bool optionsEnded = false;
  // Stops at the first argument that decides a status. words collects the command and its name in
  // the order given.
  for (std::size_t i = 0; i < args.size() && !parsed.stopWith; ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> value;
    // After "--", and for a lone "-" or anything not starting with '-', the argument is a word.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-b" || arg == "--backup") {
      parsed.request.backup = true;
    } else if (arg == "-h" || arg == "--help") {
      out << UsageText;
      parsed.stopWith = vandlist_status::Done;
    } else if (arg == "-V" || arg == "--version") {
      out << "vandlist (zib) " << ZIB_VERSION << "\n";
      parsed.stopWith = vandlist_status::Done;
    } else if (bool folder = SplitOption(arg, "-C", "--folder", &value);
               folder || SplitOption(arg, "-w", "--wait", &value)) {
      // A bare -C or -w takes the next argument as its value, whatever it looks like, and skips
      // past it. At the end of the arguments there is none to take.
      if (!value && i + 1 == args.size()) {
        parsed.stopWith = UsageError(err, "option " + arg + " needs a value");
      } else {
        parsed.stopWith = TakeOptionValue(arg, folder, value ? *value : args[++i], &parsed.request, err);
      }
    } else {
      parsed.stopWith = UsageError(err, "unknown option " + arg);
    }
  }
  // The command is checked only after every option is read, because options may also follow it.
  if (!parsed.stopWith) parsed.stopWith = TakeCommand(words, &parsed.request, err);
  return parsed;
}

// The list's name as messages show it.
std::string ListPath(const std::string& folder) {
  const std::string name = ResolveListName(folder);
  // Joins with exactly one '/': folder "." gives the bare name, and both "dir" and "dir/" give
  // "dir/" followed by the name.
  return folder == "." ? name : folder + (folder.back() == '/' ? "" : "/") + name;
}

// The backup's name as messages show it.
std::string BackupPath(const std::string& folder) {
  return folder == "." ? "VANDLOCK.BAK" : folder + (folder.back() == '/' ? "" : "/") + "VANDLOCK.BAK";
}

// Waits for the lock, or for programs that have the list open for writing, as long as the limit
// allows, saying once on err what it waits for and, where the system tells, for whom.
class LockWait {
 public:
  LockWait(std::optional<double> limit, std::ostream& err) : limit_(limit), err_(err) {}
  // The hook captures this, so the LockWait must stay alive as long as the store may call it. Add,
  // Delete and Restore keep it on their stack around their one store call.
  LockWaitHook Hook() {
    return [this](const ListWait& wait) {
      // last_ keeps the most recent report, so that Why can say what held the list when waiting
      // ended.
      last_ = wait;
      // With a limit of 2: a report at 0.5 seconds returns true silently, one at 1.2 prints the
      // waiting message, and one at 2.1 sets gaveUp_ and returns false. Without a limit the hook
      // always returns true.
      if (limit_ && wait.seconds >= *limit_) {
        gaveUp_ = true;
        return false;
      }
      // The message waits for a full second, so a short hold passes without it. told_ keeps it to
      // one line however many reports follow.
      if (!told_ && wait.seconds >= 1.0) {
        const std::string who = wait.holder.empty() ? "another program" : wait.holder;
        err_ << "vandlist: " << who
             << (wait.forWriters ? " has the list open for writing" : " is changing the list")
             << "; waiting for it\n";
        told_ = true;
      }
      return true;
    };
  }
  bool GaveUp() const { return gaveUp_; }
  // What the list was busy with when the wait was given up, naming the program where the system
  // told: "flock (pid 12) is changing the list".
  std::string Why() const {
    const std::string who = last_.holder.empty() ? "another program" : last_.holder;
    return who + (last_.forWriters ? " has the list open for writing" : " is changing the list");
  }

 private:
  std::optional<double> limit_;
  std::ostream& err_;
  ListWait last_;
  bool told_ = false;
  bool gaveUp_ = false;
};

int Failure(const ListResult& result, const LockWait* wait, const std::string& what,
            const std::string& path, std::ostream& err) {
  // Status 3 when this run's hook gave up or the store itself reports kGaveUp. With no hook, as in
  // check and print, a fixed text replaces Why. Every other failure gives 2 with the store's
  // reason.
  if ((wait != nullptr && wait->GaveUp()) || result.outcome == ListOutcome::kGaveUp) {
    err << "vandlist: " << path << " stayed busy longer than --wait allowed ("
        << (wait != nullptr ? wait->Why() : "another program is changing the list") << "); " << what
        << "\n";
    return vandlist_status::Busy;
  }
  err << "vandlist: " << path << ": " << result.reason << "; " << what << "\n";
  return vandlist_status::Error;
}

// Lines that end in LF alone are one line to every reader of the list: said on err, with their
// numbers, so that the one who wrote them can mend them.
void ReportLoneLineFeeds(const std::vector<std::size_t>& lines, const std::string& path,
                         std::ostream& err) {
  for (const std::size_t line : lines) {
    err << "vandlist: " << path << " line " << line
        << ": holds line ends of LF alone; the list's readers take it as one line with the next\n";
  }
}

int Add(const Request& r, std::ostream& err) {
  LockWait wait(r.waitLimit, err);
  const ListResult result = AppendNameToList(r.folder, r.name, wait.Hook());
  if (result.outcome == ListOutcome::kDone) return vandlist_status::Done;
  return Failure(result, &wait, r.name + " was not added", ListPath(r.folder), err);
}

int Delete(const Request& r, std::ostream& err) {
  LockWait wait(r.waitLimit, err);
  std::size_t removed = 0;
  // kNameAbsent and kNoList both give 1, each with its own message; anything else but kDone goes
  // to Failure.
  const ListResult result = DeleteNameFromList(r.folder, r.name, &removed, wait.Hook());
  const std::string path = ListPath(r.folder);
  switch (result.outcome) {
    case ListOutcome::kDone:
      return vandlist_status::Done;
    case ListOutcome::kNameAbsent:
      err << "vandlist: " << r.name << " is not in " << path << "; nothing deleted\n";
      return vandlist_status::NotFound;
    case ListOutcome::kNoList:
      err << "vandlist: there is no list " << path << "; nothing deleted\n";
      return vandlist_status::NotFound;
    default:
      return Failure(result, &wait, "nothing deleted", path, err);
  }
}

int Restore(const Request& r, std::ostream& err) {
  LockWait wait(r.waitLimit, err);
  const ListResult result = RestoreBackup(r.folder, wait.Hook());
  switch (result.outcome) {
    case ListOutcome::kDone:
      return vandlist_status::Done;
    // For restore, kNoList means VANDLOCK.BAK is missing, so this message names the backup, while
    // other failures name the list.
    case ListOutcome::kNoList:
      err << "vandlist: there is no backup " << BackupPath(r.folder) << "; nothing restored\n";
      return vandlist_status::NotFound;
    default:
      return Failure(result, &wait, "nothing restored", ListPath(r.folder), err);
  }
}

int Check(const Request& r, std::ostream& err) {
  std::vector<std::size_t> loneLineFeeds;
  // No hook is passed, so check never waits through LockWait. Lone-LF lines are reported even when
  // the lookup then fails.
  const ListResult result = FindNameInList(r.folder, r.name, &loneLineFeeds);
  ReportLoneLineFeeds(loneLineFeeds, ListPath(r.folder), err);
  switch (result.outcome) {
    case ListOutcome::kDone:
      return vandlist_status::Done;
    case ListOutcome::kNameAbsent:
    // A missing list counts as the name being absent. Both give 1 with no message, since the
    // status alone answers check.
    case ListOutcome::kNoList:
      return vandlist_status::NotFound;
    default:
      return Failure(result, nullptr, "cannot tell whether " + r.name + " is in it",
                     ListPath(r.folder), err);
  }
}

// Each line of the list as one line out, exactly as check and delete see it: a character below 32
// or above 126 (a 10 without a 13 before it, say) is written as \xNN. Empty lines hold no name and
// are left out.
int Print(const Request& r, std::ostream& out, std::ostream& err) {
  std::vector<std::string> lines;
  std::vector<std::size_t> loneLineFeeds;
  // With --backup, both the read and every message use VANDLOCK.BAK instead of the list.
  const std::string path = r.backup ? BackupPath(r.folder) : ListPath(r.folder);
  const ListResult result = r.backup ? ReadBackupLines(r.folder, &lines, &loneLineFeeds)
                                     : ReadListLines(r.folder, &lines, &loneLineFeeds);
  ReportLoneLineFeeds(loneLineFeeds, path, err);
  if (result.outcome == ListOutcome::kNoList) {
    err << "vandlist: there is no " << (r.backup ? "backup " : "list ") << path << "\n";
    return vandlist_status::NotFound;
  }
  if (result.outcome != ListOutcome::kDone) {
    return Failure(result, nullptr, "nothing printed", path, err);
  }
  // The whole text is built before anything is written. The stream is tested after the flush, so a
  // failed write gives 2 instead of 0.
  std::string text;
  for (const std::string& line : lines) {
    if (!line.empty()) text += Printable(line) + "\n";
  }
  out << text << std::flush;
  if (!out) {
    err << "vandlist: cannot write the names out\n";
    return vandlist_status::Error;
  }
  return vandlist_status::Done;
}

bool FolderUsable(const std::string& folder, std::ostream& err) {
  // stat follows symbolic links, so a link to a folder is accepted. Any stat failure is reported
  // with the system's error text.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    err << "vandlist: cannot use the folder " << folder << ": " << std::strerror(errno) << "\n";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    err << "vandlist: " << folder << " is not a folder\n";
    return false;
  }
  return true;
}

}  // namespace

int RunVandlist(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ::openlog("vandlist", LOG_PID, LOG_AUTHPRIV);
  const Parsed parsed = ParseArguments(args, out, err);
  if (parsed.stopWith) return *parsed.stopWith;
  const Request& r = parsed.request;
  // A missing DIR, or one that is not a folder, ends with 2 before any list call, so it is never
  // reported as a missing list (1).
  if (!FolderUsable(r.folder, err)) return vandlist_status::Error;
  switch (r.command) {
    case Command::Add:
      return Add(r, err);
    case Command::Delete:
      return Delete(r, err);
    case Command::Check:
      return Check(r, err);
    case Command::Print:
      return Print(r, out, err);
    case Command::Restore:
      return Restore(r, err);
  }
  // Reached only for a value outside the five commands.
  return vandlist_status::Error;
}
