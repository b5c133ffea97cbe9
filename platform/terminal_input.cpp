// The terminal backend's input: the terminal's bytes are read here, not by curses, and the input
// decoder (key_decoder.h) turns them into keys. What the decoder holds undecided is settled once
// nothing more has come for its hold time: the Escape delay after a lone Escape, a few
// milliseconds inside a key's sequence, a second inside a bracketed paste or a sequence or string
// too long to be a key (the terminal may send it in pieces). Sequences the terminal
// description names are taught to the decoder on the first read.
//
// Pasted text reaches only an input field, and only up to its first line end; anywhere else a
// paste is dropped with one bell. When a field ends with a Return that was not the last thing its
// read brought, the rest of that burst (already read, already waiting, or following within a few
// milliseconds) is dropped with one bell: a paste the terminal did not bracket cannot run
// commands, while keys typed ahead in reads of their own stay.
//
// A hangup (read giving 0 or an error) ends the program, even when SIGHUP is ignored.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "console.h"
#include "console_internal.h"
#include "terminal_backend.h"
#include "terminal_guard.h"

namespace zib::platform::terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int SequenceByteWaitMs = 10;
constexpr int StallMs = 1000;  // a paste, or a long sequence or string, given up
constexpr int BurstGapMs = 10;
constexpr std::size_t ReadSize = 4096;
constexpr int LowestKeyCode = KEY_MIN;
constexpr int HighestKeyCode = 1023;  // above KEY_MAX: the codes of a description's own key names

bool IsLineEnd(const Key& k) { return k.ch == key::Return || k.ch == key::LineFeed; }

int MillisecondsSince(Clock::time_point then) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count());
}

}  // namespace

// The terminal description's own key sequences, looked up through curses' table of them. Control
// characters stay characters whatever the description says (Backspace as 127, suspend as Ctrl-Z).
void TerminalBackend::TeachKeysOnce() {
  if (keysTaught_) return;
  keysTaught_ = true;
  for (int code = LowestKeyCode; code <= HighestKeyCode; ++code) {
    for (int count = 0;; ++count) {
      char* bound = keybound(code, count);
      if (bound == nullptr) break;
      const std::string sequence(bound);
      std::free(bound);
      if (sequence.size() < 2 || sequence[0] != '\x1b') continue;
      const KeyList keys = decoder_.Decode(code);
      if (keys.size() == 1) input_.AddSequence(sequence, keys.front());
    }
  }
}

// How long the decoder's undecided bytes wait for more; -1 when it holds none.
int TerminalBackend::HoldMs() const {
  switch (input_.Holding()) {
    case InputDecoder::Waiting::Nothing: return -1;
    case InputDecoder::Waiting::Escape: return escapeDelayMs_;
    case InputDecoder::Waiting::Sequence: return SequenceByteWaitMs;
    case InputDecoder::Waiting::Long:
    case InputDecoder::Waiting::Paste: return StallMs;
  }
  return -1;
}

// Takes in what the terminal has sent, waiting at most waitMs for it (-1: until something comes
// or the window changes). Held bytes are settled once their hold time has passed in silence.
void TerminalBackend::PollTerminal(int waitMs) {
  int timeout = waitMs;
  const int hold = HoldMs();
  bool holdEnds = false;  // whether the wait ends when the hold time does
  if (hold >= 0) {
    const int left = std::max(0, hold - MillisecondsSince(lastRead_));
    holdEnds = waitMs < 0 || left <= waitMs;
    timeout = holdEnds ? left : waitMs;
  }
  std::array<pollfd, 2> watched = {{{STDIN_FILENO, POLLIN, 0}, {ResizeWakeFd(), POLLIN, 0}}};
  const nfds_t count = ResizeWakeFd() >= 0 ? 2 : 1;
  const int ready = poll(watched.data(), count, timeout);
  if (ready < 0) return;  // a signal: the caller looks again
  if (watched[0].revents == 0) {
    // Bytes that were already there when the hold time ran out still count as sent in time.
    if (ready == 0 && holdEnds && MillisecondsSince(lastRead_) >= hold) {
      InputList items;
      input_.Settle(items);
      Enqueue(items);
    }
    return;
  }
  std::array<char, ReadSize> buffer;
  const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
  if (got > 0) {
    TakeBytes(buffer.data(), static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    HangUp();
  }
}

void TerminalBackend::TakeBytes(const char* bytes, std::size_t count) {
  lastRead_ = Clock::now();
  InputList items;
  input_.Feed(std::string_view(bytes, count), items);
  if (lastRead_ < burstUntil_) {
    burstUntil_ = lastRead_ + std::chrono::milliseconds(BurstGapMs);
    return;
  }
  Enqueue(items);
}

// The items of one read go to the queue together; the queue remembers where each read ends.
void TerminalBackend::Enqueue(const InputList& items) {
  if (items.empty()) return;
  pending_.insert(pending_.end(), items.begin(), items.end());
  readSizes_.push_back(items.size());
}

InputItem TerminalBackend::PopFront() {
  const InputItem item = pending_.front();
  pending_.pop_front();
  lastEndedRead_ = --readSizes_.front() == 0;
  if (lastEndedRead_) readSizes_.pop_front();
  return item;
}

void TerminalBackend::ClearPending() {
  pending_.clear();
  readSizes_.clear();
}

// Drops from the front of the queue what may not reach the program (pasted text outside an input
// field, or past its first line end); true when a key is left at the front.
bool TerminalBackend::FrontReady() {
  while (!pending_.empty()) {
    const InputItem item = pending_.front();
    if (item.paste == 0) return true;
    const bool control = item.key.ch < ' ' && !IsLineEnd(item.key);
    if (textEntry_ && item.paste != cutPaste_ && !IsLineEnd(item.key) && !control) return true;
    PopFront();
    if (textEntry_ && IsLineEnd(item.key)) {
      cutPaste_ = item.paste;
    } else if (!control && belledPaste_ != item.paste) {
      belledPaste_ = item.paste;
      Bell();
    }
  }
  return false;
}

// Reads what the terminal has already sent, without waiting for more.
void TerminalBackend::TakeWaitingInput() {
  for (int reads = 0; reads < 64; ++reads) {
    pollfd watched{STDIN_FILENO, POLLIN, 0};
    if (poll(&watched, 1, 0) <= 0 || watched.revents == 0) break;
    PollTerminal(0);
  }
}

void TerminalBackend::TextEntry(bool reading) {
  textEntry_ = reading;
  if (reading) return;
  // The field has had its Return. When more came in the same read, that was a burst (a paste
  // the terminal did not mark): its rest goes, with whatever is waiting or follows closely.
  // Keys typed ahead in reads of their own stay.
  if (lastEndedRead_) return;
  TakeWaitingInput();
  ClearPending();
  burstUntil_ = Clock::now() + std::chrono::milliseconds(BurstGapMs);
  Bell();
}

// The terminal has gone: the program ends as SIGHUP would end it, and ends all the same where
// SIGHUP is ignored (nohup), instead of reading nothing for ever.
void TerminalBackend::HangUp() {
  raise(SIGHUP);
  EndProgram(1, "", false);
}

Key TerminalBackend::ReadKey() {
  TeachKeysOnce();
  for (;;) {
    HandleResize();
    DropHiddenKeys();
    if (FrontReady()) {
      return PopFront().key;
    }
    PollTerminal(-1);
  }
}

bool TerminalBackend::KeyReady() {
  TeachKeysOnce();
  HandleResize();
  DropHiddenKeys();
  if (!FrontReady()) PollTerminal(0);
  return FrontReady();
}

}  // namespace zib::platform::terminal
