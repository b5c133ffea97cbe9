// Turns what the terminal sends into the keys GetKey hands out: a character, or (ch 0) an
// extended key with its PC scan code. Nothing here talks to curses or reads the terminal:
// TerminalKeys passes in the bytes it read.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "key_sequences.h"

namespace zib::platform {

// One thing the terminal sent: a key typed, a character of pasted text (bracketed paste), or a
// mouse report (mouse.action not None; key is then no key at all).
struct InputItem {
  Key key;
  unsigned paste = 0;  // 0 when typed; otherwise the number of the paste it came in, from 1
  MouseEvent mouse{};
  friend bool operator==(const InputItem&, const InputItem&) = default;
};
using InputList = std::vector<InputItem>;

// Turns the bytes read from the terminal into keys, whatever arrives:
// - characters in UTF-8, or in the locale's own multibyte encoding; a byte that is not valid
//   there is dropped alone, and what follows it is read afresh;
// - Escape, told from the start of a sequence by a pause (Settle);
// - Alt with a letter, digit, '-' or '=' (Escape before it, in one piece) as its PC scan code;
//   Alt with any other key, a sequence included (Escape before Escape), is dropped whole;
// - control sequences (CSI, SS3) of any length: decoded when they name a key (with Shift, Ctrl or
//   Alt in a modifier parameter), otherwise dropped whole;
// - mouse reports (SGR "CSI < b;x;y M/m", X10 "CSI M" and three bytes, rxvt's "CSI b;x;y M") as
//   mouse events, never as keys; a report the decoder cannot read, or one whose end does not come,
//   is dropped whole;
// - strings (OSC, DCS, APC, PM, SOS) of any length, read to BEL or ST and dropped;
// - bracketed pastes, whose text comes out marked with the paste's number;
// - the awaited reply to a cursor position request, taken aside (AwaitCursorReport).
// The decoder holds at most a few thousand bytes, however long a sequence or string runs.
class InputDecoder {
 public:
  // What the decoder holds undecided while no more input comes.
  enum class Waiting {
    Nothing,   // everything decoded
    Escape,    // an Escape: the Escape key, unless more follows within the Escape delay
    Sequence,  // the start of a sequence or a character: dropped if the rest does not follow soon
    Long,      // a sequence or string longer than any key's: it may come in pieces, and is
               // dropped whole only once input stops long
    Paste,     // inside a bracketed paste: it ends when its end mark comes or input stops long
  };

  // utf8 false: the locale's multibyte encoding (LC_CTYPE) decodes the characters.
  explicit InputDecoder(bool utf8 = true) : utf8_(utf8) {}

  // A sequence the terminal description gives a key; it wins over the built-in reading of the
  // same bytes. A sequence that is not a complete control sequence is never matched.
  void AddSequence(const std::string& bytes, Key key);

  // Decodes bytes as they were read, appending what they give to out.
  void Feed(std::string_view bytes, InputList& out);

  // Input has paused: settles what is held (a lone Escape is the Escape key, a cut-off sequence
  // is dropped, an open paste or string ends).
  void Settle(InputList& out);

  Waiting Holding() const;
  std::size_t HeldBytes() const { return held_.size(); }

  // While the terminal's reply to a cursor position request is awaited (row: the row the reply
  // names, numbered as the reply numbers it), a report "CSI row ; column R" on that row is the
  // reply: never a key, its column kept for TakeCursorReport. A report on another row stays
  // what it was (Ctrl-F3 is "CSI 1;5R"). Nothing: no reply is awaited any more.
  void AwaitCursorReport(std::optional<int> row) { awaitedRow_ = row; }
  bool AwaitingCursorReport() const { return awaitedRow_.has_value(); }
  // The awaited reply's column, once it has come; it is handed out once.
  std::optional<int> TakeCursorReport() { return std::exchange(reportedColumn_, std::nullopt); }

  // A sequence running on this long without its final byte is still dropped whole, but its
  // bytes are no longer kept.
  static constexpr std::size_t MaxHeld = 4096;
  // A sequence or string at least this long is no key: Holding says Long.
  static constexpr std::size_t LongRun = 64;

 private:
  enum class Mode { Ground, SkipSequence, String, Paste };
  struct Step {
    std::size_t used;  // bytes taken from the front of held_
    bool needMore;     // nothing can be decided until more bytes come (or input pauses)
  };

  void Run(bool paused, InputList& out);
  Step GroundStep(bool paused, InputList& out);
  Step EscapeStep(bool paused, InputList& out);
  Step SequenceStep(std::size_t introducer, bool paused, InputList& out);
  Step StringStep(bool paused);
  Step StringEnd(bool paused);
  Step SkipStep();
  Step PasteStep(bool paused, InputList& out);
  Step CharacterStep(std::size_t at, bool paused, InputList& out, bool pasted);
  void Emit(const KeyList& keys, InputList& out, bool pasted = false);
  void EmitMouse(const MouseEvent& mouse, InputList& out);
  void EmitComplete(std::string_view sequence, InputList& out);
  KeyList KeysForComplete(std::string_view sequence) const;
  bool TakeCursorReport(std::string_view sequence, InputList& out);

  bool utf8_;
  std::string held_;
  Mode mode_ = Mode::Ground;
  bool dropNext_ = false;  // Escape before Escape: the key after it is Alt with that key
  unsigned pastes_ = 0;
  std::size_t stringLength_ = 0;  // bytes of the string in progress
  std::map<std::string, Key, std::less<>> described_;
  std::optional<int> awaitedRow_;
  std::optional<int> reportedColumn_;
};

}  // namespace zib::platform
