/*
 * Checks made before curses starts: whether both standard streams are terminals, and whether TERM
 * names a known terminal that can move its cursor. Each check gives "" when all is well, else a
 * phrase that StartupMessage puts after the program's name.
 */
#include "terminal_checks.h"

#if __has_include(<ncursesw/term.h>)
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#else
#include <curses.h>
#include <term.h>
#endif

#include <unistd.h>

#include <cstring>

namespace zib::platform {

std::string StreamProblem(bool inputIsTerminal, bool outputIsTerminal) {
  if (!inputIsTerminal) return "standard input is not a terminal";
  if (!outputIsTerminal) return "standard output is not a terminal";
  return "";
}

// The description is read into a terminal of its own, which is freed again before curses starts.
std::string TerminalTypeProblem(const char* term) {
  if (term == nullptr || *term == '\0') return "TERM is not set";
  const std::string quoted = std::string("the terminal type \"") + term + "\"";
  int error = 0;
  TERMINAL* saved = cur_term;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) {
    set_curterm(saved);
    return quoted + " is not known";
  }
  TERMINAL* checked = cur_term;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  // tigetstr gives -1 for a name that is not a string capability; tigetflag gives -1 or 0 when the
  // flag is unset, so hard-copy and generic types are refused.
  const bool canMove = cup != nullptr && cup != reinterpret_cast<char*>(-1) &&
                       tigetflag(const_cast<char*>("hc")) <= 0 && tigetflag(const_cast<char*>("gn")) <= 0;
  // The old terminal comes back before the checked one is freed, so cur_term never points at freed
  // memory.
  set_curterm(saved);
  del_curterm(checked);
  if (!canMove) return quoted + " cannot move the cursor";
  return "";
}

std::string StartupMessage(const std::string& program, const std::string& problem) {
  return program + ": " + problem + "\n";
}

int EscapeDelayFrom(const char* value, int fallback) {
  // At most five digits cannot overflow an int; "250" gives 250, while "20000" (over 10000) and
  // "12a" give the fallback.
  if (value == nullptr || *value == '\0' || std::strlen(value) > 5) return fallback;
  int delay = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return fallback;
    delay = delay * 10 + (*c - '0');
  }
  return delay <= 10000 ? delay : fallback;
}

}  // namespace zib::platform
