// Programs in a pseudo-terminal of 80x25, typed at as a terminal would type, their responses timed
// from the key's write to the last byte the program sends back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to);

// A response is complete when no further byte has come for this long; the wait is not counted.
constexpr int QuietMs = 50;

struct Response {
  double ms = -1;  // from the write (or the start) to the last byte; -1 when nothing came in time
  std::size_t bytes = 0;
  bool ended = false;  // the program has ended
};

// How many of a start's bytes come before the question a program asks after its first frame in a
// UTF-8 locale (a move to a cell, a glyph, the cursor position request, the move back): the first
// frame, which the question follows without holding it up. All of them when it asks none.
std::size_t BytesBeforeUtf8Question(const std::string& output);

// The folder of the running program (the benchmarks find the programs beside themselves).
std::string OwnFolder();

class PtySession {
 public:
  // Starts the program (found on PATH unless the name has a '/') in directory dir, in a terminal
  // of type xterm-256color in the C.UTF-8 locale, its addresses not randomised. The start is the
  // time taken just before. `environment` ("NAME=value") adds to or replaces what it sees: another
  // TERM or LANG, say.
  PtySession(const std::vector<std::string>& argv, const std::string& dir,
             const std::vector<std::string>& environment = {});
  ~PtySession();  // ends the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool Running() const { return pid_ > 0 && !ended_; }
  Clock::time_point Start() const { return start_; }
  pid_t Pid() const { return pid_; }

  // Waits up to timeoutMs for the response to begin, then until it is complete.
  Response Await(Clock::time_point from, int timeoutMs = 20000);

  // Writes the bytes at once, as a terminal sends a key or a paste, and awaits the response.
  Response Key(const std::string& bytes, int timeoutMs = 20000);

  // Writes the bytes and counts what comes back within windowMs, for keys that change nothing.
  std::size_t BytesWithin(const std::string& bytes, int windowMs);

  // Writes the bytes and waits for the program to end: ms is the time to the terminal's close.
  Response KeyToEnd(const std::string& bytes, int timeoutMs = 5000);

  // Reads for ms and counts the bursts of output that begin in that time, a burst being output
  // after at least gapMs without any.
  int CountBursts(int ms, int gapMs);

  // The program's peak resident memory so far, from the kernel (VmHWM), in KiB; -1 when unknown.
  long PeakMemoryKb() const;

  // The program's time on a processor so far, in nanoseconds; -1 when unknown.
  long long CpuNs() const;

  // Everything the program has written so far.
  const std::string& Output() const { return output_; }

 private:
  // Reads what has come within timeoutMs; returns the bytes read (0: nothing came).
  std::size_t ReadFor(int timeoutMs);
  // Takes up anything left over, then writes; returns the time just before the write.
  Clock::time_point Write(const std::string& bytes);
  void Stop();

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  Clock::time_point start_;
  Clock::time_point lastByte_;
  std::string output_;
};

// Runs a command to its end, standard output to the file (or nowhere when empty). Returns the time
// from the start to the end in ms, or -1 when it could not run or failed.
double RunTimed(const std::vector<std::string>& argv, const std::string& dir,
                const std::string& outputFile = "");

// Whether a program is found on PATH.
bool OnPath(const std::string& program);

}  // namespace bench
