// The terminal's keys: its bytes read as they come, decoded into keys (input_decoder.h), and
// queued with the boundaries of the reads they came in, under the rules for pastes and bursts.
// Everything but TerminalInput is plain logic over a ByteSource, so a test can feed it bytes on a
// clock of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "input_decoder.h"

namespace zib::platform::terminal {

// Where TerminalKeys gets the terminal's bytes, and the time.
class ByteSource {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Got {
    Bytes,    // bytes were read
    Nothing,  // the wait ran out with nothing read
    Woken,    // a signal or a change of the window's size ended the wait early: look again
    Gone,     // the terminal has hung up
  };

  virtual ~ByteSource() = default;
  // Waits at most waitMs (-1: as long as it takes) for bytes, and reads what has come into bytes.
  virtual Got Wait(int waitMs, std::string& bytes) = 0;
  // Whether bytes can be read without waiting.
  virtual bool BytesWaiting() = 0;
  virtual Clock::time_point Now() = 0;
};

// The process's terminal: standard input, whose wait a change of the window's size cuts short.
class TerminalInput final : public ByteSource {
 public:
  Got Wait(int waitMs, std::string& bytes) override;
  bool BytesWaiting() override;
  Clock::time_point Now() override { return Clock::now(); }
};

class TerminalKeys {
 public:
  // bell rings the terminal's bell; TerminalKeys only says when.
  TerminalKeys(ByteSource& source, std::function<void()> bell);

  // The locale's encoding (utf8 false: its own multibyte one) and the Escape delay.
  void Begin(bool utf8, int escapeDelayMs);

  // A sequence the terminal description gives a key.
  void Describe(const std::string& sequence, Key key) { input_.AddSequence(sequence, key); }

  // The key or mouse event at the front of the queue, once what may not reach the program is
  // dropped from it; nothing when none waits.
  std::optional<Input> Take();

  // Takes in what the terminal sends, waiting at most waitMs for it (-1: until something comes
  // or the wait is cut short). Held bytes are settled once their hold time has passed in silence.
  void Wait(int waitMs);

  // Whether a key waits, after reading what the terminal has already sent if none did.
  bool KeyReady();

  // An input field starts (true) or has ended with its Return (false) reading keys.
  void TextEntry(bool reading);

  // The terminal has just been asked where its cursor is: its reply, a report on this row (as
  // the reply numbers rows), is awaited for a few seconds, and never read as keys.
  void AwaitCursorReport(int row);
  // The awaited reply's column, once it has come; it is handed out once.
  std::optional<int> TakeCursorReport() { return input_.TakeCursorReport(); }

  // Reads what the terminal has already sent and drops the whole queue.
  struct Dropped {
    bool any = false;    // something was dropped
    bool ctrlC = false;  // a typed Ctrl-C among it
  };
  Dropped DropWaiting();

  // The terminal has hung up (a read gave nothing, or failed): no more keys will come.
  bool HungUp() const { return hungUp_; }

 private:
  int HoldMs() const;
  int MillisecondsSince(ByteSource::Clock::time_point then);
  void TakeBytes(const std::string& bytes);
  void EndBurst();
  void DropBurst();
  int KeysHeldMs();
  void TakeWaitingInput();
  void Enqueue(const InputList& items);
  InputItem PopFront();
  void ClearPending();
  bool FrontReady();

  ByteSource& source_;
  std::function<void()> bell_;
  InputDecoder input_;
  int escapeDelayMs_ = 25;
  std::string read_;  // the bytes of the last read
  std::deque<InputItem> pending_;
  std::deque<std::size_t> readSizes_;  // how many of pending_'s items each read brought
  bool lastEndedRead_ = true;          // the last item handed out was the last of its read
  ByteSource::Clock::time_point lastRead_{};
  bool textEntry_ = false;    // an input field is reading keys
  unsigned cutPaste_ = 0;     // the paste whose first line end an input field has had
  unsigned belledPaste_ = 0;  // the paste the bell has been rung for
  ByteSource::Clock::time_point burstUntil_{};  // input before this is a burst's rest
  // The reads of the burst under way outside an input field, each within the burst gap of the
  // one before: the printable keys they brought, and the queue's items they added.
  unsigned burstKeys_ = 0;
  std::size_t burstItems_ = 0;
  bool draining_ = false;  // reading what waits, all of which is about to be dropped
  bool hungUp_ = false;
  ByteSource::Clock::time_point reportAwaitedUntil_{};
};

}  // namespace zib::platform::terminal
