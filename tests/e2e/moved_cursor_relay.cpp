// A terminal that draws every glyph as some other number of cells, as far as a program can tell:
// it runs the program on a pseudo-terminal of its own and relays its bytes both ways unchanged,
// except that the terminal's answers to cursor position requests (CSI 6n) come back with their
// column moved on by a given number of cells.
//
//   moved_cursor_relay 2 vandlock     the terminal seems to show each glyph two cells further on
//
// Only answers to requests the program has made are changed: a key that looks like an answer
// (Ctrl-F3 is "CSI 1;5R") passes as it is while no request is open. The relay ends with the
// program's exit code (128 plus the signal's number when a signal ended it).
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view Request = "\x1b[6n";

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// How many bytes at the end of text could begin `whole`, which text does not hold whole there.
std::size_t PartialTail(std::string_view text, std::string_view whole) {
  for (std::size_t length = std::min(text.size(), whole.size() - 1); length > 0; --length) {
    if (text.substr(text.size() - length) == whole.substr(0, length)) return length;
  }
  return 0;
}

class Relay {
 public:
  Relay(int master, int shift) : master_(master), shift_(shift) {}

  // The program's output goes to the terminal as it is; the requests in it are counted.
  void FromProgram(std::string_view bytes) {
    std::string seen = programTail_ + std::string(bytes);
    for (std::size_t at = seen.find(Request); at != std::string::npos; at = seen.find(Request, at + 1)) {
      ++openRequests_;
    }
    programTail_ = seen.substr(seen.size() - PartialTail(seen, Request));
    WriteAll(STDOUT_FILENO, bytes);
  }

  // The terminal's input goes to the program, with the column of each answer moved on. Held back
  // is only what may be the start of an answer, while a request is open.
  void FromTerminal(std::string_view bytes) {
    pending_ += bytes;
    std::string out;
    std::size_t at = 0;
    while (at < pending_.size()) {
      if (openRequests_ == 0 || pending_[at] != '\x1b') {
        out += pending_[at++];
        continue;
      }
      std::size_t row = 0, column = 0;
      const std::size_t end = AnswerAt(at, row, column);
      if (end == 0) break;  // maybe an answer, not all here yet
      if (end == std::string::npos) {
        out += pending_[at++];
        continue;
      }
      --openRequests_;
      const std::size_t moved = column + static_cast<std::size_t>(shift_);
      out += "\x1b[" + std::to_string(row) + ";" + std::to_string(moved) + "R";
      at = end;
    }
    pending_.erase(0, at);
    WriteAll(master_, out);
  }

 private:
  // The end of the answer "ESC [ row ; column R" at pending_[at]: 0 when the bytes so far could
  // still become one, npos when they cannot.
  std::size_t AnswerAt(std::size_t at, std::size_t& row, std::size_t& column) const {
    std::size_t i = at + 1;
    if (i == pending_.size()) return 0;
    if (pending_[i++] != '[') return std::string::npos;
    std::size_t* number = &row;
    bool digits = false;
    for (; i < pending_.size(); ++i) {
      const char c = pending_[i];
      if (c >= '0' && c <= '9') {
        *number = *number * 10 + static_cast<std::size_t>(c - '0');
        digits = true;
      } else if (c == ';' && number == &row && digits) {
        number = &column;
        digits = false;
      } else if (c == 'R' && number == &column && digits) {
        return i + 1;
      } else {
        return std::string::npos;
      }
    }
    return 0;
  }

  int master_;
  int shift_;
  int openRequests_ = 0;
  std::string programTail_;
  std::string pending_;
};

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: moved_cursor_relay SHIFT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const int shift = std::atoi(argv[1]);
  struct winsize size {};
  ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
  struct termios saved {};
  const bool haveModes = tcgetattr(STDIN_FILENO, &saved) == 0;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, haveModes ? &saved : nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  if (haveModes) {
    struct termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  Relay relay(master, shift);
  std::array<char, 4096> buffer;
  for (bool open = true; open;) {
    std::array<pollfd, 2> watched = {{{STDIN_FILENO, POLLIN, 0}, {master, POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents != 0) {
      const ssize_t got = read(master, buffer.data(), buffer.size());
      if (got > 0) {
        relay.FromProgram(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        open = false;  // the program has gone: its side of the terminal is closed
      }
    }
    if (open && watched[0].revents != 0) {
      const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
      if (got <= 0) break;
      relay.FromTerminal(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (haveModes) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return ExitCodeOf(status);
}
