// Runs a program in a terminal of its own, a fresh tmux server on a private socket, types at it
// and reads its screen back as console cells.
//
//   TmuxSession s(ProgramPath("zibdemo2"));
//   ASSERT_TRUE(s.WaitForText(25, "Press"));
//   s.SendKeys({"Enter"});
//   EXPECT_EQ(s.WaitForExit(), 0);
//
// Every wait polls the screen (about every 30 ms) until it matches or the timeout passes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "screen_capture.h"

namespace e2e {

using namespace std::chrono_literals;
using Timeout = std::chrono::milliseconds;
constexpr Timeout DefaultTimeout = 10s;

// The path of a program the build puts in its bin directory ("vandlock", "console_probe").
std::string ProgramPath(const std::string& name);

bool TmuxAvailable();

// A word quoted for the shell, whatever it holds.
std::string ShellQuote(const std::string& word);

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A test that needs a tool which is missing (tmux, a terminfo entry) fails, so that a run on a
// machine without it never passes with whole groups of tests left out; ./setup test installs every
// such tool. Only with ZIB_SKIP_MISSING_TOOLS set in the environment does it skip instead:
//   if (!TmuxAvailable()) {
//     if (MissingToolsMaySkip()) GTEST_SKIP() << "tmux is not installed";
//     FAIL() << MissingToolMessage("tmux");
//   }
bool MissingToolsMaySkip();
std::string MissingToolMessage(const std::string& what);

// Tests that need tmux derive from this; they fail when it is not installed (see above).
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// A fresh temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// SessionOptions().WithTerm("linux").WithArguments({"-v"})
struct SessionOptions {
  std::vector<std::string> arguments;    // passed to the program
  std::string term = "tmux-256color";    // TERM inside the pane
  std::vector<std::string> environment;  // more NAME=value for the pane
  int columns = 80;
  int rows = 25;
  bool recordOutput = false;  // keep every byte the program writes, for Output()

  SessionOptions WithTerm(std::string value) const {
    SessionOptions options = *this;
    options.term = std::move(value);
    return options;
  }
  SessionOptions WithArguments(std::vector<std::string> value) const {
    SessionOptions options = *this;
    options.arguments = std::move(value);
    return options;
  }
  SessionOptions WithEnvironment(std::vector<std::string> value) const {
    SessionOptions options = *this;
    options.environment = std::move(value);
    return options;
  }
  SessionOptions WithSize(int columnCount, int rowCount) const {
    SessionOptions options = *this;
    options.columns = columnCount;
    options.rows = rowCount;
    return options;
  }
  SessionOptions WithOutputRecorded() const {
    SessionOptions options = *this;
    options.recordOutput = true;
    return options;
  }
};

class TmuxSession {
 public:
  // Starts the program with workDir as its working directory; without one, the session makes a
  // temporary directory of its own.
  TmuxSession(const std::string& program, const std::string& workDir, const SessionOptions& options = {});
  explicit TmuxSession(const std::string& program, const SessionOptions& options = {});
  ~TmuxSession();  // ends the tmux server and whatever still runs in it, and removes its socket
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const std::string& WorkDir() const { return workDir_; }

  // Named keys as tmux names them ("F1", "S-F1", "C-Left", "M-a", "BTab", "Enter", "Escape"),
  // one send-keys each. After Escape wait for its effect before the next key: an Escape followed
  // at once by another key reads as Alt with that key.
  void SendKeys(std::initializer_list<std::string> keys);
  void SendText(const std::string& text);  // typed literally (UTF-8)
  void SendBytes(const std::string& bytes);  // raw bytes, as a terminal would send them

  // Every byte the program has written so far, from its first (with recordOutput).
  std::string Output() const;

  CapturedScreen Capture() const;
  std::string CaptureEscapes() const;  // the raw `capture-pane -p -e -N` text

  // Waits until the row (1-based) contains the text; on failure the message shows the screen.
  ::testing::AssertionResult WaitForText(int row, const std::string& text, Timeout timeout = DefaultTimeout);
  ::testing::AssertionResult WaitForTextAnywhere(const std::string& text, Timeout timeout = DefaultTimeout);
  ::testing::AssertionResult WaitForScreen(const std::function<bool(const CapturedScreen&)>& matches,
                                           const std::string& what, Timeout timeout = DefaultTimeout);
  ::testing::AssertionResult WaitForBells(int count, Timeout timeout = DefaultTimeout);

  // The program's exit code once it has ended (nullopt if it did not end in time). The screen
  // stays as the program left it, for Capture.
  std::optional<int> WaitForExit(Timeout timeout = 15s);

  struct Position {
    int x, y;  // 0-based
    friend bool operator==(const Position&, const Position&) = default;
  };
  Position CursorPosition() const;
  int Bells() const;

  // Whether the terminal is as a program found it: normal screen, cursor shown, keypad mode and
  // mouse reports off, the line discipline cooked (canonical input, echo, signals, CR and NL translation).
  ::testing::AssertionResult TerminalRestored() const;

  // A tmux format evaluated for the pane ("#{alternate_on}").
  std::string Query(const std::string& format) const;
  void Resize(int columns, int rows);
  int ProgramPid() const;  // 0 once the program has gone
  std::string PaneTty() const { return Query("#{pane_tty}"); }

  // Runs a tmux command on this session's server; returns its standard output.
  std::string Tmux(const std::vector<std::string>& arguments) const;

 private:
  void Start(const std::string& program, const SessionOptions& options);

  std::optional<TempDir> ownWorkDir_;
  TempDir controlDir_;  // exit code and bell log, kept out of the program's directory
  std::string workDir_;
  std::string socket_;
  std::string socketPath_;
};

// Polls the condition (about every 30 ms) until it holds or the timeout passes.
bool WaitUntil(const std::function<bool()>& condition, Timeout timeout = DefaultTimeout);

// Runs a command without a shell; returns its exit status and standard output.
struct CommandResult {
  int status;
  std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace e2e
