/*
 * Runs terminal emulators under a headless X server for end-to-end tests, drives them with xdotool
 * and reads back what their screens show. XServer starts Xvfb and learns its display number
 * through a pipe. EmulatorSession starts an emulator on that display with a shell script that
 * writes the shell's pid and the program's exit code into a control directory, then focuses the
 * window. Keys, typing, mouse and paste go through xdotool and xclip (urxvt pastes through its
 * extension). Screen picks a per-emulator way to read the screen, and WaitForScreen polls it.
 * Child owns each spawned process in a process group of its own and ends that group when
 * destroyed.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace terminals {
namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::ShellQuote;

// Pause between screen reads in WaitForScreen.
constexpr Timeout PollInterval = 100ms;
// Used by xterm, urxvt, st and kitty; Eterm keeps its own font.
const char* const Font = "DejaVu Sans Mono";

// Splits PATH on ':' and looks in each non-empty directory for an executable named tool. An unset
// PATH falls back to /usr/bin:/bin, and empty entries are skipped rather than read as the current
// directory.
bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Waits for a child to end, up to the timeout; true once it has been reaped.
bool Reap(pid_t pid, Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // ECHILD means the pid is no longer a child of this process, so it has already ended and
    // counts as reaped; otherwise the status is polled every 10ms.
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// The emulator's window class, as xdotool searches for it.
std::string WindowClass(Emulator emulator) {
  // xdotool treats these as regular expressions, so the anchors limit matches to classes that
  // begin with the name, and for kitty and Eterm also end with it.
  switch (emulator) {
    case Emulator::Xterm: return "XTerm";
    case Emulator::Urxvt: return "URxvt";
    case Emulator::St: return "^st";
    case Emulator::Kitty: return "^kitty$";
    case Emulator::Eterm: return "^Eterm$";
  }
  return "";
}

}  // namespace

// The name used in failure messages; "?" for a value outside the listed emulators.
std::string NameOf(Emulator emulator) {
  switch (emulator) {
    case Emulator::Xterm: return "xterm";
    case Emulator::Urxvt: return "urxvt";
    case Emulator::St: return "st";
    case Emulator::Kitty: return "kitty";
    case Emulator::Eterm: return "Eterm";
  }
  return "?";
}

// Returns a comma-separated list of what is absent, e.g. "xclip, kitty" when only those two are
// not on PATH; an empty string means everything is present.
std::string MissingTools() {
  std::string missing;
  for (const char* tool :
       {"Xvfb", "xdotool", "xclip", "xterm", "urxvt", "st", "kitty", "Eterm", "localedef"}) {
    if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  // The charmap counts whether it is stored gzipped or not.
  if (!fs::exists("/usr/share/i18n/charmaps/ISO-8859-1.gz") && !fs::exists("/usr/share/i18n/charmaps/ISO-8859-1"))
    missing += std::string(missing.empty() ? "" : ", ") + "the ISO-8859-1 charmap (package locales)";
  return missing;
}

// --- Child ---------------------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& workDir, int passFd) {
  // The child's stdin, stdout and stderr all go to /dev/null, so its output never mixes into the
  // test's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The passed descriptor becomes fd 3 in the child; the dup2 clears close-on-exec on the copy, so
  // it survives exec even when the original is close-on-exec.
  if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 makes the child the leader of a new group whose id is its pid, so the
  // destructor can signal -pid_ and reach everything it started. The empty mask keeps signals
  // blocked in the test process from staying blocked in the child.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  std::vector<char*> args;
  // The pointers point into the caller's strings, which outlive the spawn call; argv must have at
  // least one element because args[0] names the program.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& variable : environment) env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  // On failure pid_ is -1, so Running reports false and the destructor signals nothing.
  if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), env.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

// Sends SIGTERM to the whole group and waits up to 3s. Only if the leader is still not reaped does
// it send SIGKILL and wait another 3s.
Child::~Child() {
  if (pid_ <= 0 || reaped_) return;
  kill(-pid_, SIGTERM);
  if (!Reap(pid_, 3s)) {
    kill(-pid_, SIGKILL);
    Reap(pid_, 3s);
  }
  kill(-pid_, SIGKILL);  // whatever of the group outlived its leader
}

// Reaps without blocking. Once reaped, reaped_ stays set, so the pid is never waited on or
// signalled again.
bool Child::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

// --- XServer -------------------------------------------------------------------------------

XServer::XServer() {
  // Xvfb's -displayfd writes the display it picked into this pipe.
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  // Out of the way of the descriptor the server is told to write its display number to.
  int readEnd = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
  // F_DUPFD_CLOEXEC takes the lowest free descriptor from 10 up and marks it close-on-exec.
  // Neither end reaches the server except through the dup onto 3.
  int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  close(fds[0]);
  close(fds[1]);
  const char* path = std::getenv("PATH");
  server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24",
                                           "-nolisten", "tcp", "-noreset"},
                  std::vector<std::string>{std::string("PATH=") + (path ? path : "/usr/bin:/bin")}, "", writeEnd);
  // With the parent's write end closed, read returns 0 once Xvfb closes or exits, which ends the
  // wait early instead of running to the deadline.
  close(writeEnd);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Reads until a newline arrives or 20s pass. Polling for 200ms at a time lets the deadline be
  // checked even when nothing comes.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{readEnd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[32];
    ssize_t n = read(readEnd, buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(readEnd);
  if (number.find('\n') == std::string::npos) {
    ADD_FAILURE() << "Xvfb did not start";
    return;
  }
  // e.g. "1\n" gives the display ":1".
  number.erase(number.find('\n'));
  display_ = ":" + number;
}

XServer::~XServer() = default;

// --- EmulatorSession -----------------------------------------------------------------------

EmulatorSession::EmulatorSession(const XServer& x, Emulator emulator, const std::string& program,
                                 EmulatorOptions options)
    : emulator_(emulator), options_(std::move(options)), display_(x.Display()) {
  // Without a given directory the session uses one of its own, held by ownWorkDir_.
  if (options_.workDir.empty()) {
    ownWorkDir_.emplace();
    workDir_ = ownWorkDir_->Path();
  } else {
    workDir_ = options_.workDir;
  }
  // The control directory collects shell.pid, exit.code, the paste file, the dumps and the kitty
  // socket; it also serves as HOME.
  const std::string control = control_.Path();
  // The shell records its pid (its process group, with the program in it) and the program's
  // exit code, then keeps the window as the program left it.
  std::string script = "echo $$ > " + ShellQuote(control + "/shell.pid") + "; cd " + ShellQuote(workDir_) +
                       " || exit 1; ";
  if (!options_.term.empty()) script += "TERM=" + ShellQuote(options_.term) + "; export TERM; ";
  for (const std::string& variable : options_.environment) script += "export " + ShellQuote(variable) + "; ";
  // The exit code goes to exit.tmp first and is renamed into place, so WaitForExit never reads a
  // half-written exit.code.
  script += ShellQuote(program) + "; echo $? > " + ShellQuote(control + "/exit.tmp") + "; mv " +
            ShellQuote(control + "/exit.tmp") + " " + ShellQuote(control + "/exit.code") + "; exec sleep 86400";

  const char* path = std::getenv("PATH");
  // The emulator gets no other variables from the test's environment than these, the optional
  // LOCPATH and the sanitizer options below.
  std::vector<std::string> environment = {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                          "HOME=" + control, "DISPLAY=" + display_, "LANG=" + options_.lang,
                                          "LC_ALL=" + options_.lang};
  if (!options_.localePath.empty()) environment.push_back("LOCPATH=" + options_.localePath);
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(passed)) environment.push_back(std::string(passed) + "=" + value);
  }
  // e.g. 80 columns and 24 rows give "80x24".
  const std::string geometry = std::to_string(options_.columns) + "x" + std::to_string(options_.rows);
  std::vector<std::string> argv;
  switch (emulator_) {
    case Emulator::Xterm:
      // The -xrm translation binds Ctrl+Shift+F12 to dump-html, the key XtermScreen presses.
      argv = {"xterm", "-geometry", geometry, "-fa", Font, "-fs", "11", "-xrm",
              "XTerm*VT100.translations: #override Ctrl Shift <Key>F12: dump-html()"};
      break;
    case Emulator::Urxvt:
      // Loads the zibdump extension from ZIB_URXVT_PERL_DIR and binds Ctrl+Shift+F11 to its paste.
      // The two variables below tell it where to write the dump and where Paste leaves its text.
      argv = {"urxvt", "-geometry", geometry, "-fn", std::string("xft:") + Font + ":size=11",
              "-perl-lib", ZIB_URXVT_PERL_DIR, "-pe", "zibdump", "-xrm", "URxvt.keysym.C-S-F11: perl:zibdump:paste"};
      environment.push_back("ZIB_URXVT_DUMP=" + control + "/urxvt.dump");
      environment.push_back("ZIB_URXVT_PASTE=" + control + "/paste.txt");
      break;
    case Emulator::St:
      // st's -o writes what it prints to st.io, where StScreen reads the output of Shift+Print.
      argv = {"st", "-g", geometry, "-f", std::string(Font) + ":size=11", "-o", control + "/st.io"};
      break;
    case Emulator::Kitty:
      // kitty draws with OpenGL, which Xvfb has only in software. Its screen is read through its
      // remote control, on a socket of the test's own; no configuration file is read.
      environment.push_back("LIBGL_ALWAYS_SOFTWARE=1");
      argv = {"kitty", "--config", "NONE", "-o", "allow_remote_control=socket-only",
              "--listen-on", "unix:" + control + "/kitty.socket",
              "-o", "initial_window_width=" + std::to_string(options_.columns) + "c",
              "-o", "initial_window_height=" + std::to_string(options_.rows) + "c",
              "-o", "remember_window_size=no", "-o", std::string("font_family=") + Font,
              "-o", "font_size=11", "-o", "window_padding_width=0", "-o", "update_check_interval=0"};
      break;
    case Emulator::Eterm:
      argv = {"Eterm", "-g", geometry};  // in its own font, the fixed one of xfonts-base
      break;
  }
  if (emulator_ != Emulator::Kitty) argv.push_back("-e");  // kitty takes the program as it stands
  // The whole script is a single argument to sh -c.
  for (const std::string& word : {std::string("/bin/sh"), std::string("-c"), script}) argv.push_back(word);
  // The emulator runs in the control directory, so files it writes there, such as xterm's HTML
  // dumps, land where the readers look.
  emulatorProcess_.emplace(argv, environment, control);

  // The window, once mapped, gets the keyboard (there is no window manager to give it).
  const bool found = e2e::WaitUntil(
      [&] {
        // search prints one window id per line; reading the first token into window_ succeeds as
        // soon as any visible window matches.
        std::istringstream ids(Xdotool({"search", "--onlyvisible", "--class", WindowClass(emulator_)}));
        return static_cast<bool>(ids >> window_);
      },
      20s);
  if (!found) {
    ADD_FAILURE() << NameOf(emulator_) << " opened no window";
    return;
  }
  // --sync waits until the window actually has the focus before keys are sent.
  Xdotool({"windowfocus", "--sync", window_});
  Xdotool({"mousemove", "--window", window_, "20", "20"});
}

EmulatorSession::~EmulatorSession() {
  // Kills the shell's group, the program and the final sleep, before xclip and the emulator. The
  // check on shell > 1 matters: an unread file gives 0, and kill(-0) or kill(-1) would signal the
  // test's own group or every process.
  const std::string pid = ReadFile(control_.Path() + "/shell.pid");
  if (int shell = std::atoi(pid.c_str()); shell > 1) kill(-shell, SIGKILL);
  selectionOwner_.reset();
  emulatorProcess_.reset();
}

std::string EmulatorSession::Xdotool(const std::vector<std::string>& arguments) const {
  // env sets DISPLAY for xdotool alone; the returned text is xdotool's output.
  std::vector<std::string> argv = {"env", "DISPLAY=" + display_, "xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return e2e::RunCommand(argv).output;
}

void EmulatorSession::Keys(const std::vector<std::string>& keys) {
  // 40ms between keystrokes.
  std::vector<std::string> arguments = {"key", "--delay", "40"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Xdotool(arguments);
}

void EmulatorSession::Type(const std::string& text) { Xdotool({"type", "--delay", "40", text}); }

void EmulatorSession::Paste(const std::string& text) {
  // The text goes to paste.txt for both paths: xclip serves this file, and the urxvt extension
  // reads it through ZIB_URXVT_PASTE.
  const std::string file = control_.Path() + "/paste.txt";
  std::ofstream(file, std::ios::binary) << text;
  if (emulator_ == Emulator::Urxvt) {
    // urxvt here never inserts a selection xclip owns; its own paste routine, which a selection
    // goes through, is reached through the test's extension instead.
    Keys({"ctrl+shift+F11"});
    return;
  }
  // Ending the previous xclip first leaves one owner of the primary selection at a time.
  selectionOwner_.reset();
  const char* path = std::getenv("PATH");
  // xclip -quiet stays in the foreground serving the file as the primary selection. It lives as
  // selectionOwner_ until the next paste or the session's end.
  selectionOwner_.emplace(std::vector<std::string>{"xclip", "-quiet", "-selection", "primary", file},
                          std::vector<std::string>{std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                                   "DISPLAY=" + display_});
  // Waits until reading the selection back gives exactly the text, then Shift+Insert pastes the
  // primary selection.
  const bool owned = e2e::WaitUntil([&] {
    return e2e::RunCommand({"env", "DISPLAY=" + display_, "xclip", "-o", "-selection", "primary"}).output == text;
  });
  if (!owned) ADD_FAILURE() << "xclip did not take the selection";
  Keys({"shift+Insert"});
}

// Takes the window size from the WIDTH= and HEIGHT= lines. It assumes equal cells with the
// leftover pixels split around the grid, and col and row counting from 1. e.g. width 805 with 80
// columns gives 10-pixel cells and a 2-pixel margin, so col 3 lands at x = 2 + 20 + 5 = 27.
void EmulatorSession::PointAt(int col, int row) {
  int width = 0, height = 0;
  std::istringstream shell(Xdotool({"getwindowgeometry", "--shell", window_}));
  for (std::string line; std::getline(shell, line);) {
    if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
  }
  const int cellWidth = width / options_.columns, cellHeight = height / options_.rows;
  // Zero when the geometry could not be read or the window is smaller than one pixel per cell.
  if (cellWidth <= 0 || cellHeight <= 0) {
    ADD_FAILURE() << NameOf(emulator_) << "'s window has no size to point into";
    return;
  }
  const int x = (width - cellWidth * options_.columns) / 2 + (col - 1) * cellWidth + cellWidth / 2;
  const int y = (height - cellHeight * options_.rows) / 2 + (row - 1) * cellHeight + cellHeight / 2;
  Xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
}

void EmulatorSession::Click(int col, int row) {
  PointAt(col, row);
  Xdotool({"click", "1"});
}

void EmulatorSession::Wheel(bool up, int notches, int col, int row) {
  PointAt(col, row);
  // X buttons 4 and 5 are wheel up and down; notches are 60ms apart.
  Xdotool({"click", "--repeat", std::to_string(notches), "--delay", "60", up ? "4" : "5"});
}

std::optional<EmulatorScreen> EmulatorSession::XtermScreen() {
  // Lists the .xhtml files in the control directory; a read error gives an empty list.
  auto dumps = [&] {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(control_.Path(), ignored)) {
      if (entry.path().extension() == ".xhtml") found.push_back(entry.path());
    }
    return found;
  };
  // Old dumps are removed so any dump found after the key press answers this request.
  for (const fs::path& old : dumps()) fs::remove(old);
  Xdotool({"key", "ctrl+shift+F12"});
  std::optional<EmulatorScreen> screen;
  e2e::WaitUntil(
      [&] {
        for (const fs::path& dump : dumps()) {
          std::string html = ReadFile(dump.string());
          // A dump without its closing tag is still being written and is checked again on the next
          // try.
          if (html.find("</html>") == std::string::npos) continue;
          screen = ParseXtermHtml(html, options_.columns);
          return true;
        }
        return false;
      },
      5s);
  return screen;
}

std::optional<EmulatorScreen> EmulatorSession::StScreen() {
  const std::string io = control_.Path() + "/st.io";
  // Only what st appends after this size, in answer to the key press, is parsed.
  const std::size_t before = ReadFile(io).size();
  Xdotool({"key", "shift+Print"});
  std::optional<EmulatorScreen> screen;
  e2e::WaitUntil(
      [&] {
        std::string text = ReadFile(io);
        if (text.size() <= before) return false;
        std::string printed = text.substr(before);
        screen = ParseStPrint(printed, options_.rows, options_.columns);
        // Either a whole printed screen, or something else came in between: give up this one.
        return screen.has_value() || std::count(printed.begin(), printed.end(), '\n') >= options_.rows;
      },
      5s);
  return screen;
}

// kitty's get-text gives the screen's rows as text, as st prints them. A row that the program's
// output wrapped onto from the row before would come joined to it: the marks of such wraps (a
// carriage return) split them again.
std::optional<EmulatorScreen> EmulatorSession::KittyScreen() {
  // kitty @ talks to this session's own socket.
  e2e::CommandResult text = e2e::RunCommand({"kitty", "@", "--to", "unix:" + control_.Path() + "/kitty.socket",
                                             "get-text", "--extent", "screen", "--add-wrap-markers"});
  // A failed call, e.g. before kitty listens, gives no screen, and WaitForScreen tries again.
  if (text.status != 0) return std::nullopt;
  std::string rows;
  // A "\r\n" keeps only the "\n", and a lone "\r", a wrap marker, becomes a newline: "ab\rcd\n"
  // turns into "ab\ncd\n".
  for (std::size_t i = 0; i < text.output.size(); ++i) {
    if (text.output[i] != '\r') {
      rows += text.output[i];
    } else if (i + 1 == text.output.size() || text.output[i + 1] != '\n') {
      rows += '\n';
    }
  }
  text.output = rows;
  // Ends the last row with a newline like the rows before it.
  if (text.output.empty() || text.output.back() != '\n') text.output += '\n';
  return ParseStPrint(text.output, options_.rows, options_.columns);
}

std::optional<EmulatorScreen> EmulatorSession::Screen() {
  switch (emulator_) {
    case Emulator::Xterm: return XtermScreen();
    // urxvt's dump file is read as it stands, with no key press. Eterm has no reader, so every
    // wait on its screen fails.
    case Emulator::Urxvt: return ParseUrxvtDump(ReadFile(control_.Path() + "/urxvt.dump"), options_.columns);
    case Emulator::St: return StScreen();
    case Emulator::Kitty: return KittyScreen();
    case Emulator::Eterm: return std::nullopt;
  }
  return std::nullopt;
}

::testing::AssertionResult EmulatorSession::WaitForScreen(
    const std::function<::testing::AssertionResult(const EmulatorScreen&)>& matches, Timeout timeout) {
  // Reads the screen at least once, then again every PollInterval until matches succeeds or the
  // deadline passes. The failure carries the matcher's last message and the last screen read; if
  // no screen was ever read, it says so and shows nothing.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ::testing::AssertionResult last = ::testing::AssertionFailure() << NameOf(emulator_) << "'s screen could not be read";
  std::string shown;
  for (;;) {
    if (std::optional<EmulatorScreen> screen = Screen()) {
      last = matches(*screen);
      if (last) return last;
      shown = screen->Text();
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "in " << NameOf(emulator_) << ": " << last.message()
                                           << "\nthe screen showed:\n" << shown;
    }
    std::this_thread::sleep_for(PollInterval);
  }
}

::testing::AssertionResult EmulatorSession::WaitForText(const std::string& text, Timeout timeout) {
  return WaitForScreen(
      [&](const EmulatorScreen& screen) {
        if (screen.Contains(text)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\"" << text << "\" never appeared";
      },
      timeout);
}

std::optional<int> EmulatorSession::WaitForExit(Timeout timeout) {
  const std::string exitFile = control_.Path() + "/exit.code";
  std::string text;
  // Waits for exit.code to be non-empty; atoi turns e.g. "0\n" into 0. With no file before the
  // timeout there is no exit code.
  if (!e2e::WaitUntil([&] { return !(text = ReadFile(exitFile)).empty(); }, timeout)) return std::nullopt;
  return std::atoi(text.c_str());
}

}  // namespace terminals
