// Where the cursor is after a character in the last column. Terminals with automatic margins
// wrap there in one of two ways: at once, or only when the next character comes (xterm, tmux,
// screen, rxvt-unicode, st and the Linux console all do the second). A description that says
// "at once" (`am` without `xenl`, as `ansi` does) for a terminal of the second kind makes curses
// move the cursor from a place it is not at, and a row's text lands cells away from its own.
// Curses is therefore given the description with `xenl` set: it then takes the cursor's place
// after the last column as unknown and puts the cursor afresh, which is right for both kinds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zib::platform {

// A compiled terminal description (the terminfo file's bytes) with `xenl` set, when it has `am`
// without `xenl`; nothing when it needs no change or is not a compiled description.
std::optional<std::string> WithWrapLeftUnknown(std::string_view compiled);

// The compiled description of a terminal type where curses looks for it ($TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS, the system's folders); nothing when there is none.
std::optional<std::string> ReadCompiledDescription(const std::string& term);

// While it lives, curses finds the description of `term` with the wrap left unknown (through
// TERMINFO, pointed at a private copy); nothing changes for a description that needs no change.
class WrapLeftUnknown {
 public:
  explicit WrapLeftUnknown(const std::string& term);
  ~WrapLeftUnknown();
  WrapLeftUnknown(const WrapLeftUnknown&) = delete;
  WrapLeftUnknown& operator=(const WrapLeftUnknown&) = delete;

 private:
  std::string folder_;  // the private copy's folder; empty when none was made
  std::string letterFolder_, file_;
  std::optional<std::string> savedTerminfo_;
};

}  // namespace zib::platform
