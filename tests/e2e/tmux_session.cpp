/*
 * Runs each program under test in a tmux server of its own, on a socket named from the process id
 * and a counter, and reads back what its pane shows. RunCommand is the one path to any outside
 * tool: it spawns the command with pipes on stdin and stdout, writes the input, collects all
 * output and returns the exit status. A TmuxSession starts its server, window and wrapped program
 * in one tmux run; every later call (keys, captures, queries, resizes) is another tmux run against
 * the same socket. The wrapper and a bell hook leave files in the session's control directory,
 * which WaitForExit and Bells read, while the Wait methods poll every PollInterval until a
 * predicate holds or the timeout passes.
 */
#include "tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawnp so that each child inherits the test's own environment.
extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The pause between checks in WaitUntil and WaitForScreen; each check of WaitForScreen runs one
// tmux client.
constexpr Timeout PollInterval = 30ms;
// Each session has a server of its own, so the same name never collides; every -t targets it.
constexpr const char* SessionName = "t";
// The wait-for channel the wrapper signals once it has written the exit code.
constexpr const char* DoneChannel = "t-done";

// tmux's -p output ends in a newline, so a query like "#{alternate_on}" returns "0\n"; trimmed, it
// compares equal to "0".
std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Maps a waitpid status to a shell-like code: a normal exit gives its code, a death by signal
// gives 128 plus the signal (SIGKILL, 9, gives 137), anything else gives -1.
int ExitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// Whether stty lists the mode as on ("icanon", not "-icanon").
bool ModeOn(const std::string& sttyOutput, const std::string& mode) {
  // Compares whole words, so "-icanon" never counts as "icanon"; a word carrying a trailing ";"
  // also counts.
  std::istringstream words(sttyOutput);
  for (std::string word; words >> word;) {
    if (word == mode || word == mode + ";") return true;
  }
  return false;
}

// The parent process id from /proc/<pid>/stat (the field after the state, past the name).
int ParentOf(const std::string& pid) {
  std::string stat = ReadFile("/proc/" + pid + "/stat");
  // The name in parentheses may hold spaces or ')', so the last ')' ends it; "42 (a b) S 7 ..."
  // yields state "S" and parent 7. A missing file reads as empty and gives -1.
  std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string state;
  int parent = -1;
  fields >> state >> parent;
  return parent;
}

}  // namespace

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  // Each quote inside becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s', one
  // word to sh whatever it holds.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened yields an empty string, which Bells and WaitForExit read as
  // nothing yet.
  text << in.rdbuf();
  return text.str();
}

// ZIB_PROGRAM_DIR in the environment runs the tests against programs built elsewhere (an older
// build, to see a test fail before its mend).
std::string ProgramPath(const std::string& name) {
  const char* dir = std::getenv("ZIB_PROGRAM_DIR");
  // An empty variable counts as unset, so the ZIB_PROGRAM_DIR built into the tests is used.
  return std::string(dir != nullptr && *dir != '\0' ? dir : ZIB_PROGRAM_DIR) + "/" + name;
}

bool TmuxAvailable() {
  const char* path = std::getenv("PATH");
  // Searches the PATH entries as posix_spawnp does, skipping empty ones; with no PATH at all,
  // /usr/bin and /bin.
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/tmux").c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool WaitUntil(const std::function<bool()>& condition, Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is checked before any sleep, so one already true returns at once, and it is
  // checked at least once even with a zero timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(PollInterval);
  }
  return true;
}

bool MissingToolsMaySkip() { return std::getenv("ZIB_SKIP_MISSING_TOOLS") != nullptr; }

std::string MissingToolMessage(const std::string& what) {
  return what + " is missing: ./setup test installs it (ZIB_SKIP_MISSING_TOOLS=1 skips the tests "
                "that need it instead)";
}

void TmuxTest::SetUp() {
  if (TmuxAvailable()) return;
  // GTEST_SKIP returns from SetUp, so FAIL is reached only when skipping is not allowed.
  if (MissingToolsMaySkip()) GTEST_SKIP() << "tmux is not installed";
  FAIL() << MissingToolMessage("tmux");
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zib-e2e-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself, which is why the pattern is a writable
  // string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing on a directory already gone.
  fs::remove_all(path_, ignored);
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input) {
  int out[2];
  int in[2];
  // O_CLOEXEC keeps all four ends out of the child; the dup2 copies onto stdin and stdout lose the
  // flag, so only those stay open there. The child's stderr stays the test's.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends, so the child sees end of input once in[1] closes and the
  // read loop below ends when the child's stdout closes.
  close(in[0]);
  close(out[1]);
  if (spawned == 0 && !input.empty()) {
    ssize_t written = write(in[1], input.data(), input.size());
    static_cast<void>(written);
  }
  close(in[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  // A failed spawn leaves no child to wait for, so it returns -1 at once.
  if (spawned != 0) return {-1, output};
  int status = 0;
  waitpid(pid, &status, 0);
  return {ExitStatusOf(status), output};
}

// --- The session ---------------------------------------------------------------------------

TmuxSession::TmuxSession(const std::string& program, const std::string& workDir,
                         const SessionOptions& options)
    : workDir_(workDir) {
  Start(program, options);
}

TmuxSession::TmuxSession(const std::string& program, const SessionOptions& options)
    : ownWorkDir_(std::in_place) {
  // ownWorkDir_ is built in place, so the session has a fresh directory of its own that lives
  // exactly as long as the session.
  workDir_ = ownWorkDir_->Path();
  Start(program, options);
}

TmuxSession::~TmuxSession() {
  // Ends the server, the program and the sleeping wrapper, then removes the socket file at the
  // path Start asked tmux for.
  Tmux({"kill-server"});
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
}

// The pane runs the program through a wrapper that records its exit code and signals the end,
// then keeps the pane (and the program's last screen) as it is.
void TmuxSession::Start(const std::string& program, const SessionOptions& options) {
  static std::atomic<int> sessions{0};
  // The pid keeps sockets apart across test processes, the counter across the sessions of one
  // process.
  socket_ = "zib-e2e-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
  const std::string control = controlDir_.Path();
  std::string command = ShellQuote(program);
  for (const std::string& argument : options.arguments) command += " " + ShellQuote(argument);
  // $? holds the program's status because echo follows it directly; the code is written before the
  // channel is signalled, and exec sleep keeps the pane, and so its last screen, open for
  // captures.
  command += "; echo $? > " + ShellQuote(control + "/exit.code") + "; tmux wait-for -S " + DoneChannel +
             "; exec sleep 86400";
  // COLORTERM from the tests' own terminal would change the colours; a session that wants it
  // sets it.
  std::vector<std::string> argv = {
      "start-server", ";", "set-environment", "-g", "-u", "COLORTERM", ";",
      "set", "-g", "default-terminal", options.term, ";",
      "set", "-g", "status", "off", ";",
      "set-hook", "-g", "alert-bell", "run-shell 'echo bell >> " + control + "/bells'", ";",
      "new-session", "-d", "-s", SessionName, "-x", std::to_string(options.columns), "-y",
      std::to_string(options.rows), "-e", "LANG=C.UTF-8", "-e", "ESCDELAY=25"};
  // Further variables follow LANG and ESCDELAY as more -e options to new-session.
  for (const std::string& variable : options.environment) {
    argv.push_back("-e");
    argv.push_back(variable);
  }
  // -c starts the pane in workDir_; window-size manual lets resize-window set the size with no
  // client attached, which Resize depends on.
  for (const std::string& word : {std::string("-c"), workDir_, command, std::string(";"), std::string("set"),
                                  std::string("-g"), std::string("window-size"), std::string("manual")}) {
    argv.push_back(word);
  }
  // In the same command as the start: tmux reads nothing from the pane before it has run.
  if (options.recordOutput) {
    for (const std::string& word : {std::string(";"), std::string("pipe-pane"), std::string("-o"),
                                    std::string("-t"), std::string(SessionName),
                                    "cat >> " + ShellQuote(control + "/output")}) {
      argv.push_back(word);
    }
  }
  // -f /dev/null keeps any user configuration out of the server.
  std::vector<std::string> full = {"tmux", "-L", socket_, "-f", "/dev/null"};
  full.insert(full.end(), argv.begin(), argv.end());
  CommandResult started = RunCommand(full);
  if (started.status != 0) ADD_FAILURE() << "tmux did not start: " << started.output;
  // Asked of tmux itself, so the destructor can remove the socket file.
  socketPath_ = Query("#{socket_path}");
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"tmux", "-L", socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv).output;
}

void TmuxSession::SendKeys(std::initializer_list<std::string> keys) {
  // One send-keys run per key, so tmux looks up names such as "Enter" or "C-h" one at a time.
  for (const std::string& key : keys) Tmux({"send-keys", "-t", SessionName, key});
}

// -l types the text literally: "Enter" here is five letters, not a key.
void TmuxSession::SendText(const std::string& text) { Tmux({"send-keys", "-t", SessionName, "-l", text}); }

void TmuxSession::SendBytes(const std::string& bytes) {
  std::vector<std::string> argv = {"send-keys", "-t", SessionName, "-H"};
  for (char byte : bytes) {
    char hex[3];
    // -H takes each byte as two hex digits, so ESC followed by '[' is sent as 1b 5b; the buffer
    // holds two digits and the terminator.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
    argv.emplace_back(hex);
  }
  Tmux(argv);
}

std::string TmuxSession::Output() const { return ReadFile(controlDir_.Path() + "/output"); }

std::string TmuxSession::CaptureEscapes() const {
  // -e keeps the colour escapes ParseCapture reads and -N keeps trailing spaces, so each row stays
  // full width.
  return Tmux({"capture-pane", "-p", "-e", "-N", "-t", SessionName});
}

CapturedScreen TmuxSession::Capture() const { return ParseCapture(CaptureEscapes()); }

::testing::AssertionResult TmuxSession::WaitForScreen(
    const std::function<bool(const CapturedScreen&)>& matches, const std::string& what,
    Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Captures before checking the deadline, so the failure message shows the last screen taken.
    CapturedScreen screen = Capture();
    if (matches(screen)) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "the screen never showed " << what << "; it showed:\n"
                                           << screen.Text();
    }
    std::this_thread::sleep_for(PollInterval);
  }
}

::testing::AssertionResult TmuxSession::WaitForText(int row, const std::string& text, Timeout timeout) {
  return WaitForScreen(
      [&](const CapturedScreen& screen) { return screen.Row(row).find(text) != std::string::npos; },
      "\"" + text + "\" on row " + std::to_string(row), timeout);
}

::testing::AssertionResult TmuxSession::WaitForTextAnywhere(const std::string& text, Timeout timeout) {
  return WaitForScreen([&](const CapturedScreen& screen) { return screen.Contains(text); },
                       "\"" + text + "\"", timeout);
}

::testing::AssertionResult TmuxSession::WaitForBells(int count, Timeout timeout) {
  if (WaitUntil([&] { return Bells() >= count; }, timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Bells() << " bells rang, not " << count;
}

// The wrapper writes the exit code before it signals the end, so once the code is there the
// signal is at most a moment away.
std::optional<int> TmuxSession::WaitForExit(Timeout timeout) {
  const std::string exitFile = controlDir_.Path() + "/exit.code";
  std::string text;
  bool ended = WaitUntil(
      [&] {
        // The echo's newline marks a complete code, so a partly written file is never parsed;
        // "1\n" gives 1.
        text = ReadFile(exitFile);
        return !text.empty() && text.back() == '\n';
      },
      timeout);
  if (!ended) return std::nullopt;
  Tmux({"wait-for", DoneChannel});
  return std::stoi(text);
}

TmuxSession::Position TmuxSession::CursorPosition() const {
  // tmux's cursor coordinates start at 0; output that does not parse leaves -1,-1.
  std::istringstream fields(Query("#{cursor_x} #{cursor_y}"));
  Position position{-1, -1};
  fields >> position.x >> position.y;
  return position;
}

int TmuxSession::Bells() const {
  // The alert-bell hook appends one "bell" line per bell, so the line count is the bell count, 0
  // before any bell.
  std::string log = ReadFile(controlDir_.Path() + "/bells");
  int lines = 0;
  for (char c : log) lines += c == '\n' ? 1 : 0;
  return lines;
}

::testing::AssertionResult TmuxSession::TerminalRestored() const {
  std::string wrong;
  if (Query("#{alternate_on}") != "0") wrong += "still on the alternate screen\n";
  if (Query("#{cursor_flag}") != "1") wrong += "cursor hidden\n";
  if (Query("#{keypad_cursor_flag} #{keypad_flag}") != "0 0") wrong += "keypad mode left on\n";
  if (Query("#{mouse_any_flag}") != "0") wrong += "mouse reports left on\n";
  // stty -F reads the pane's terminal modes from outside the program, after it has ended or while
  // it runs.
  const std::string modes = RunCommand({"stty", "-a", "-F", PaneTty()}).output;
  for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"}) {
    if (!ModeOn(modes, mode)) wrong += std::string(mode) + " is off\n";
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << modes;
}

std::string TmuxSession::Query(const std::string& format) const {
  return TrimLineEnd(Tmux({"display-message", "-p", "-t", SessionName, format}));
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", SessionName, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

int TmuxSession::ProgramPid() const {
  // pane_pid is the shell running the wrapper; the program is found as a child of it by scanning
  // the numeric entries of /proc, the first match winning, with 0 when none is found.
  int pane = std::atoi(Query("#{pane_pid}").c_str());
  if (pane <= 0) return 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ParentOf(name) == pane) return std::atoi(name.c_str());
  }
  return 0;
}

}  // namespace e2e
