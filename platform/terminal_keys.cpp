// The terminal's keys: the terminal's bytes are read here, not by curses, and the input decoder
// (input_decoder.h) turns them into keys. What the decoder holds undecided is settled once
// nothing more has come for its hold time: the Escape delay after a lone Escape, a few
// milliseconds inside a key's sequence, a second inside a bracketed paste or a sequence or string
// too long to be a key (the terminal may send it in pieces).
//
// Pasted text reaches only an input field, and only up to its first line end; anywhere else a
// paste is dropped with one bell. When a field ends with a Return that was not the last thing its
// read brought, the rest of that burst (already read, already waiting, or following within a few
// milliseconds) is dropped with one bell: a paste the terminal did not bracket cannot run
// commands, while keys typed ahead in reads of their own stay.
//
// Where no input field reads keys (a screen that reads commands), printable keys that come faster
// than anyone types are a paste the terminal did not mark: three or more in one read, or in reads
// each following the one before within the burst gap, are dropped whole with one bell, and so is
// whatever follows within the gap. Two printable keys that come together (a slow link may deliver
// two typed keys in one read) wait out the gap before the program gets them, so that a paste
// split over reads is judged whole. Other keys (Return, Escape, function and cursor keys) never
// count and never wait.
//
// The reply to a cursor position request is awaited for a few seconds after the question; it
// is never a key, and may come in pieces as far apart as a long sequence's.
//
// A hangup (read giving 0 or an error) is noted; the backend ends the program, even when SIGHUP
// is ignored.
#include "terminal_keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "terminal_guard.h"

namespace zib::platform::terminal {
namespace {

constexpr int SequenceByteWaitMs = 10;
constexpr int StallMs = 1000;  // a paste, or a long sequence or string, given up
constexpr int BurstGapMs = 10;
constexpr unsigned PasteKeys = 3;  // printable keys in one burst that no one types
constexpr std::size_t ReadSize = 4096;
// A reply to a cursor position request later than this is no longer awaited: it is dropped as
// any other sequence that names no key.
constexpr int ReportWaitMs = 5000;

bool IsLineEnd(const Key& k) { return k.ch == key::Return || k.ch == key::LineFeed; }

bool IsPrintable(const InputItem& item) {
  return item.paste == 0 && item.key.ch >= ' ' && item.key.ch != 127;  // 127: Delete
}

}  // namespace

ByteSource::Got TerminalInput::Wait(int waitMs, std::string& bytes) {
  std::array<pollfd, 2> watched = {{{STDIN_FILENO, POLLIN, 0}, {ResizeWakeFd(), POLLIN, 0}}};
  const nfds_t count = ResizeWakeFd() >= 0 ? 2 : 1;
  const int ready = poll(watched.data(), count, waitMs);
  if (ready < 0) return Got::Woken;  // a signal: the caller looks again
  if (watched[0].revents == 0) return ready == 0 ? Got::Nothing : Got::Woken;
  std::array<char, ReadSize> buffer;
  const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
  if (got > 0) {
    bytes.assign(buffer.data(), static_cast<std::size_t>(got));
    return Got::Bytes;
  }
  if (got == 0 || (errno != EINTR && errno != EAGAIN)) return Got::Gone;
  return Got::Woken;
}

bool TerminalInput::BytesWaiting() {
  pollfd watched{STDIN_FILENO, POLLIN, 0};
  return poll(&watched, 1, 0) > 0 && watched.revents != 0;
}

TerminalKeys::TerminalKeys(ByteSource& source, std::function<void()> bell)
    : source_(source), bell_(std::move(bell)) {}

void TerminalKeys::Begin(bool utf8, int escapeDelayMs) {
  input_ = InputDecoder(utf8);
  escapeDelayMs_ = escapeDelayMs;
}

int TerminalKeys::MillisecondsSince(ByteSource::Clock::time_point then) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(source_.Now() - then).count());
}

// How long the decoder's undecided bytes wait for more; -1 when it holds none.
int TerminalKeys::HoldMs() const {
  switch (input_.Holding()) {
    case InputDecoder::Waiting::Nothing: return -1;
    case InputDecoder::Waiting::Escape: return escapeDelayMs_;
    case InputDecoder::Waiting::Sequence: return SequenceByteWaitMs;
    case InputDecoder::Waiting::Long:
    case InputDecoder::Waiting::Paste: return StallMs;
  }
  return -1;
}

void TerminalKeys::Wait(int waitMs) {
  int timeout = waitMs;
  const int hold = HoldMs();
  bool holdEnds = false;  // whether the wait ends when the hold time does
  if (hold >= 0) {
    const int left = std::max(0, hold - MillisecondsSince(lastRead_));
    holdEnds = waitMs < 0 || left <= waitMs;
    timeout = holdEnds ? left : waitMs;
  }
  const int keysHeld = KeysHeldMs();
  if (keysHeld >= 0 && (timeout < 0 || keysHeld < timeout)) timeout = keysHeld;
  switch (source_.Wait(timeout, read_)) {
    case ByteSource::Got::Nothing:
      // Bytes that were already there when the hold time ran out still count as sent in time.
      if (holdEnds && MillisecondsSince(lastRead_) >= hold) {
        InputList items;
        input_.Settle(items);
        Enqueue(items);
        EndBurst();
      }
      break;
    case ByteSource::Got::Bytes:
      TakeBytes(read_);
      break;
    case ByteSource::Got::Woken:
      break;
    case ByteSource::Got::Gone:
      hungUp_ = true;
      break;
  }
}

void TerminalKeys::TakeBytes(const std::string& bytes) {
  const ByteSource::Clock::time_point now = source_.Now();
  const bool close = now - lastRead_ < std::chrono::milliseconds(BurstGapMs);
  lastRead_ = now;
  if (input_.AwaitingCursorReport() && lastRead_ > reportAwaitedUntil_) {
    input_.AwaitCursorReport(std::nullopt);
  }
  InputList items;
  input_.Feed(bytes, items);
  if (lastRead_ < burstUntil_) {
    burstUntil_ = lastRead_ + std::chrono::milliseconds(BurstGapMs);
    return;
  }
  if (!close || textEntry_ || draining_) EndBurst();
  Enqueue(items);
  if (textEntry_ || draining_) return;
  burstItems_ += items.size();
  burstKeys_ += static_cast<unsigned>(std::count_if(items.begin(), items.end(), IsPrintable));
  if (burstKeys_ >= PasteKeys) DropBurst();
}

void TerminalKeys::EndBurst() {
  burstKeys_ = 0;
  burstItems_ = 0;
}

// The burst is a paste: what of it is still queued goes, with the rest that follows closely.
void TerminalKeys::DropBurst() {
  for (std::size_t left = std::min(burstItems_, pending_.size()); left > 0; --left) {
    pending_.pop_back();
    if (--readSizes_.back() == 0) readSizes_.pop_back();
  }
  EndBurst();
  burstUntil_ = lastRead_ + std::chrono::milliseconds(BurstGapMs);
  bell_();
}

// How long printable keys at the front of the queue still wait to see whether their burst grows
// into a paste; -1 when none waits.
int TerminalKeys::KeysHeldMs() {
  if (textEntry_ || burstKeys_ < 2 || pending_.empty() || !IsPrintable(pending_.front())) return -1;
  const int left = BurstGapMs - MillisecondsSince(lastRead_);
  return left > 0 ? left : -1;
}

// The items of one read go to the queue together; the queue remembers where each read ends.
void TerminalKeys::Enqueue(const InputList& items) {
  if (items.empty()) return;
  pending_.insert(pending_.end(), items.begin(), items.end());
  readSizes_.push_back(items.size());
}

InputItem TerminalKeys::PopFront() {
  const InputItem item = pending_.front();
  pending_.pop_front();
  lastEndedRead_ = --readSizes_.front() == 0;
  if (lastEndedRead_) readSizes_.pop_front();
  return item;
}

void TerminalKeys::ClearPending() {
  pending_.clear();
  readSizes_.clear();
  EndBurst();
}

// Drops from the front of the queue what may not reach the program (pasted text outside an input
// field, or past its first line end); true when a key is left at the front.
bool TerminalKeys::FrontReady() {
  while (!pending_.empty()) {
    const InputItem item = pending_.front();
    if (item.paste == 0) return KeysHeldMs() < 0;
    const bool control = item.key.ch < ' ' && !IsLineEnd(item.key);
    if (textEntry_ && item.paste != cutPaste_ && !IsLineEnd(item.key) && !control) return true;
    PopFront();
    if (textEntry_ && IsLineEnd(item.key)) {
      cutPaste_ = item.paste;
    } else if (!control && belledPaste_ != item.paste) {
      belledPaste_ = item.paste;
      bell_();
    }
  }
  return false;
}

std::optional<Input> TerminalKeys::Take() {
  if (!FrontReady()) return std::nullopt;
  const InputItem item = PopFront();
  return Input{item.key, item.mouse};
}

bool TerminalKeys::KeyReady() {
  if (!FrontReady()) {
    Wait(0);
    if (hungUp_) return false;
  }
  return FrontReady();
}

// Reads what the terminal has already sent, without waiting for more, for the caller to drop
// whole (so no burst of it is judged).
void TerminalKeys::TakeWaitingInput() {
  draining_ = true;
  for (int reads = 0; reads < 64 && !hungUp_; ++reads) {
    if (!source_.BytesWaiting()) break;
    Wait(0);
  }
  draining_ = false;
}

void TerminalKeys::TextEntry(bool reading) {
  textEntry_ = reading;
  if (reading) return;
  // The field has had its Return. When more came in the same read, that was a burst (a paste
  // the terminal did not mark): its rest goes, with whatever is waiting or follows closely.
  // Keys typed ahead in reads of their own stay.
  if (lastEndedRead_) return;
  TakeWaitingInput();
  if (hungUp_) return;
  ClearPending();
  burstUntil_ = source_.Now() + std::chrono::milliseconds(BurstGapMs);
  bell_();
}

void TerminalKeys::AwaitCursorReport(int row) {
  input_.AwaitCursorReport(row);
  reportAwaitedUntil_ = source_.Now() + std::chrono::milliseconds(ReportWaitMs);
}

TerminalKeys::Dropped TerminalKeys::DropWaiting() {
  TakeWaitingInput();
  if (hungUp_) return {};
  Dropped dropped;
  dropped.ctrlC = std::any_of(pending_.begin(), pending_.end(), [](const InputItem& item) {
    return item.paste == 0 && item.key == Key{key::CtrlC, 0};
  });
  dropped.any = !pending_.empty();
  ClearPending();
  return dropped;
}

}  // namespace zib::platform::terminal
