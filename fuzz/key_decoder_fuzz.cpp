// The terminal input decoder under any input: every key it hands out is a character or an
// extended key with a PC scan code, every mouse event a press, release or notch at a cell and no
// key, pasted text is characters only, what it holds stays bounded, how the bytes were split into
// reads does not change what they give, a string (OSC, DCS, APC, PM, SOS) gives no key whatever
// it carries, and a mouse report, whole, cut off or malformed, gives no key.
//
// The input is the terminal's stream: 0xFF stands for a pause long enough to settle what is
// held; every other byte is sent as it is. The stream goes once to the decoder in reads of the
// sizes the first bytes choose, and once a byte at a time. The first bytes are also tried as a
// curses key name.
//
// The same stream then comes from a terminal to the program's key queue, in reads at times the
// input chooses (close together, or far apart), with or without an input field reading: the
// queue hands out well-formed keys, and where no field reads, never more than two printable keys
// from one burst (reads each close after the one before), however the stream brackets or splits
// its pastes.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console.h"
#include "fuzz_input.h"
#include "input_decoder.h"
#include "key_names.h"
#include "terminal_keys.h"

using namespace zib;

namespace {

using platform::InputDecoder;
using platform::InputList;
using platform::Key;
using platform::KeyList;
using platform::MouseEvent;

constexpr char Pause = '\xff';

void RequireWellFormed(const Key& k) {
  if (k.ch != key::Extended) {
    fuzz::Require(k.scan == 0, "a character key carries no scan code");
  } else {
    fuzz::Require(ScanName(k.scan) != nullptr, "an extended key has a named PC scan code");
  }
}

void RequireWellFormed(const InputList& items) {
  for (const auto& item : items) {
    if (item.mouse.action != MouseEvent::Action::None) {
      fuzz::Require(item.key == Key{} && item.paste == 0, "a mouse event is no key");
      fuzz::Require(item.mouse.x >= 1 && item.mouse.y >= 1, "a mouse event is at a cell");
      continue;
    }
    RequireWellFormed(item.key);
    if (item.paste != 0) fuzz::Require(item.key.ch != key::Extended, "pasted text is characters only");
  }
}

// Feeds the stream in reads of the given sizes (cycled), settling at each pause.
InputList Decode(const std::string& stream, const std::vector<std::size_t>& sizes) {
  InputDecoder decoder;
  InputList out;
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < stream.size()) {
    if (stream[i] == Pause) {
      decoder.Settle(out);
      ++i;
      continue;
    }
    std::size_t size = sizes.empty() ? 1 : sizes[next++ % sizes.size()];
    std::size_t end = i;
    while (end < stream.size() && end - i < size && stream[end] != Pause) ++end;
    decoder.Feed(std::string_view(stream).substr(i, end - i), out);
    fuzz::Require(decoder.HeldBytes() <= InputDecoder::MaxHeld + size,
                  "what the decoder holds stays bounded");
    i = end;
  }
  decoder.Settle(out);
  fuzz::Require(decoder.HeldBytes() == 0, "a pause settles everything held");
  return out;
}

void CheckStream(const std::string& stream, const std::vector<std::size_t>& sizes) {
  const InputList chunked = Decode(stream, sizes);
  RequireWellFormed(chunked);
  const InputList byteByByte = Decode(stream, {1});
  fuzz::Require(chunked == byteByByte, "how the bytes were split into reads changes nothing");
}

// A string with any body free of its terminators, then a key: only the key comes out.
void CheckString(const std::string& body, char introducer) {
  std::string clean;
  for (char c : body) {
    if (c != '\a' && c != '\x1b' && c != '\x18' && c != '\x1a' && c != Pause) clean.push_back(c);
  }
  InputDecoder decoder;
  InputList out;
  decoder.Feed(std::string("\x1b") + introducer + clean + "\x1b\\z", out);
  decoder.Settle(out);
  fuzz::Require(out.size() == 1 && out[0].key == Key{'z', 0}, "a string gives no key");
}

// An SGR or X10 report built from any bytes, whole or cut off before a pause, then a key: no key
// comes out but that one, and at most one mouse event.
void CheckMouseReport(const std::string& body, bool x10, bool cutOff) {
  std::string report = x10 ? "\x1b[M" : "\x1b[<";
  if (x10) {
    report += (body + std::string(3, ' ')).substr(0, cutOff ? body.size() % 3 : 3);
  } else {
    for (char c : body) {
      if ((c >= '0' && c <= '9') || c == ';') report.push_back(c);
    }
    if (!cutOff) report += body.size() % 2 == 0 ? 'M' : 'm';
  }
  InputDecoder decoder;
  InputList out;
  decoder.Feed(report, out);
  decoder.Settle(out);
  decoder.Feed("z", out);
  decoder.Settle(out);
  fuzz::Require(!out.empty() && out.back().key == Key{'z', 0}, "the key after a report comes out");
  out.pop_back();
  fuzz::Require(out.size() <= 1, "a report gives at most one mouse event");
  for (const auto& item : out) {
    fuzz::Require(item.mouse.action != MouseEvent::Action::None, "a report gives no key");
  }
}

void CheckCursesName(const std::string& name) {
  const KeyList keys = platform::KeysForCursesName(name);
  fuzz::Require(keys.size() <= 1, "a curses key name gives at most one key");
  for (const Key& k : keys) RequireWellFormed(k);
  // Curses hands names over as C strings, so a name ends at its first NUL.
  const std::string cName(name.c_str());
  platform::KeyDecoder decoder([&cName](int) { return cName.c_str(); });
  fuzz::Require(decoder.Decode(600) == platform::KeysForCursesName(cName),
                "a decoded key code gives the keys of its name");
}

// A terminal whose reads come at given times; the clock moves only while the keys wait.
class TimedReads final : public platform::terminal::ByteSource {
 public:
  struct Read {
    int atMs;
    std::string bytes;
    int burst;  // reads in one burst share its number
  };

  explicit TimedReads(std::deque<Read> reads) : reads_(std::move(reads)) {}

  Got Wait(int waitMs, std::string& bytes) override {
    const bool due = !reads_.empty() && (waitMs < 0 || reads_.front().atMs <= nowMs_ + waitMs);
    if (!due) {
      if (waitMs < 0) return Got::Gone;  // nothing more comes: end the run
      nowMs_ += waitMs;
      return Got::Nothing;
    }
    nowMs_ = std::max(nowMs_, reads_.front().atMs);
    bytes = reads_.front().bytes;
    burst_ = reads_.front().burst;
    reads_.pop_front();
    return Got::Bytes;
  }
  bool BytesWaiting() override { return !reads_.empty() && reads_.front().atMs <= nowMs_; }
  Clock::time_point Now() override { return Clock::time_point(std::chrono::milliseconds(nowMs_)); }

  int Burst() const { return burst_; }

 private:
  std::deque<Read> reads_;
  int nowMs_ = 1000;
  int burst_ = 0;
};

void CheckKeyQueue(const std::string& stream, const std::vector<std::size_t>& sizes,
                   std::uint8_t choices) {
  // Gaps between reads: well inside the burst gap, or well past it and its hold. A pause byte
  // is a second of quiet.
  constexpr std::array<int, 4> Gaps = {0, 2, 30, 200};
  std::deque<TimedReads::Read> reads;
  int atMs = 1000, burst = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < stream.size();) {
    int gap = Gaps[(choices + next) % Gaps.size()];
    if (stream[i] == Pause) {
      gap = 1000;
      ++i;
      if (i == stream.size()) break;
    }
    const std::size_t size = sizes[next++ % sizes.size()];
    std::size_t end = i;
    while (end < stream.size() && end - i < size && stream[end] != Pause) ++end;
    if (end == i) continue;
    atMs += gap;
    if (gap >= 30) ++burst;
    reads.push_back({atMs, stream.substr(i, end - i), burst});
    i = end;
  }
  const bool field = (choices & 0x80) != 0;
  TimedReads terminal(std::move(reads));
  platform::terminal::TerminalKeys keys(terminal, [] {});
  keys.Begin(true, 25);
  keys.TextEntry(field);
  std::vector<int> printablePerBurst(static_cast<std::size_t>(burst) + 1, 0);
  for (std::size_t steps = 0; steps < 4 * stream.size() + 16 && !keys.HungUp(); ++steps) {
    const std::optional<platform::Input> input = keys.Take();
    if (!input) {
      keys.Wait(-1);
      continue;
    }
    if (input->IsMouse()) {
      fuzz::Require(input->key == Key{}, "a mouse event is no key");
      continue;
    }
    const Key& k = input->key;
    RequireWellFormed(k);
    if (!field && k.ch >= ' ' && k.ch != 127) {
      fuzz::Require(++printablePerBurst[static_cast<std::size_t>(terminal.Burst())] <= 2,
                    "no more than two printable keys of one burst reach a command screen");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput name(data, size < 24 ? size : 24);
  CheckCursesName(name.Rest());
  fuzz::FuzzInput input(data, size);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 4; ++i) sizes.push_back(1 + input.Byte() % 16);
  const std::string stream = input.Rest();
  CheckStream(stream, sizes);
  CheckKeyQueue(stream, sizes, static_cast<std::uint8_t>(size));
  constexpr std::array<char, 5> Introducers = {']', 'P', '_', '^', 'X'};
  CheckString(stream, Introducers[size % Introducers.size()]);
  CheckMouseReport(stream, size % 2 == 0, size % 3 == 0);
  return 0;
}
