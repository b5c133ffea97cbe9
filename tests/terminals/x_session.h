// Runs a program in a real terminal emulator (xterm, rxvt-unicode, st, kitty or Eterm) on an X server of
// its own (Xvfb), types at it and uses its mouse with xdotool, and reads back what the emulator
// shows.
//
//   XServer x;                                   // a fresh Xvfb display, ended with the object
//   EmulatorSession s(x, Emulator::Xterm, ProgramPath("zibdemo2"), {});
//   s.Keys({"Return"});
//   EmulatorScreen screen = s.Screen();
//   EXPECT_EQ(s.WaitForExit(), 0);
//
// Every process started here runs in a process group of its own and is killed with it: the
// server, the emulator, and the shell in the emulator with the program under it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_screen.h"
#include "tmux_session.h"

namespace terminals {

using e2e::TempDir;
using e2e::Timeout;
using namespace std::chrono_literals;

enum class Emulator { Xterm, Urxvt, St, Kitty, Eterm };
std::string NameOf(Emulator emulator);

// Which of the tools the tests need are missing from PATH ("" when none is).
std::string MissingTools();

// A child process in a process group of its own; the destructor kills the group.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::string& workDir = "", int passFd = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t Pid() const { return pid_; }
  bool Running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class XServer {
 public:
  XServer();  // fails the test (ADD_FAILURE) when Xvfb does not start
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& Display() const { return display_; }  // ":N"

 private:
  std::optional<Child> server_;
  std::string display_;
};

struct EmulatorOptions {
  int columns = 80;
  int rows = 25;
  std::string term;                      // TERM for the program; empty keeps the emulator's own
  std::string lang = "C.UTF-8";          // the locale of the emulator and the program
  std::string localePath;                // LOCPATH, for a locale built into a folder
  std::vector<std::string> environment;  // more NAME=value for the program
  std::string workDir;                   // the program's working directory; empty: a fresh one
};

class EmulatorSession {
 public:
  EmulatorSession(const XServer& x, Emulator emulator, const std::string& program, EmulatorOptions options);
  ~EmulatorSession();
  EmulatorSession(const EmulatorSession&) = delete;
  EmulatorSession& operator=(const EmulatorSession&) = delete;

  Emulator Kind() const { return emulator_; }
  const std::string& WorkDir() const { return workDir_; }
  std::string WindowId() const { return window_; }

  // Keys by their X names ("Return", "Escape", "End", "a"), pressed one after another in the
  // emulator's window, which turns them into what it sends to the program.
  void Keys(const std::vector<std::string>& keys);
  void Type(const std::string& text);

  // Pastes the text as a user does: it becomes the X primary selection (owned by xclip), and
  // Shift-Insert asks the emulator to paste it, marked as a paste when the program asked for that.
  // In urxvt a key of the test's extension hands the text to urxvt's own paste routine.
  void Paste(const std::string& text);

  // The mouse, pointed at the centre of a cell (1-based column and row): a left click, and notches
  // of the wheel (X buttons 4 and 5). The cell's pixels come from the window's size, which is the
  // cells' plus an equal border on each side.
  void Click(int col, int row);
  void Wheel(bool up, int notches, int col, int row);

  // What the emulator shows now (nothing if it could not be read; Eterm's never can).
  std::optional<EmulatorScreen> Screen();

  // Polls the screen until it matches; the message names what never came and shows the screen.
  ::testing::AssertionResult WaitForScreen(
      const std::function<::testing::AssertionResult(const EmulatorScreen&)>& matches,
      Timeout timeout = 20s);
  ::testing::AssertionResult WaitForText(const std::string& text, Timeout timeout = 20s);

  // The program's exit code once it has ended; the emulator stays open on what it left.
  std::optional<int> WaitForExit(Timeout timeout = 20s);

 private:
  std::string Xdotool(const std::vector<std::string>& arguments) const;
  std::optional<EmulatorScreen> XtermScreen();
  std::optional<EmulatorScreen> StScreen();
  std::optional<EmulatorScreen> KittyScreen();
  void PointAt(int col, int row);

  Emulator emulator_;
  EmulatorOptions options_;
  std::string display_;
  TempDir control_;  // the emulator's own folder: dumps, exit code, the shell's pid
  std::optional<TempDir> ownWorkDir_;
  std::string workDir_;
  std::optional<Child> emulatorProcess_;
  std::optional<Child> selectionOwner_;
  std::string window_;
};

}  // namespace terminals
