// Sends the cells curses' screen (stdscr) holds and the terminal does not (curscr) in fewer bytes
// than curses' own update: a run of one glyph with the terminal's repeat capability (rep, which
// curses leaves unused in a UTF-8 locale; see Prepare for glyphs of several bytes), blanks erased with ech and el where the terminal
// erases in the current colours (bce) or has no colours, a colour sent only when it changes, and
// the alternate character set left on for as long as the cells allow. Every string comes from the
// terminal's description through tiparm and tputs.
//
// Curses stays in step: what is sent is copied into curscr, curses is told which attributes and
// colours are on, and it moves the cursor itself. A cell the writer does not take (the bottom-right
// corner, where a glyph could scroll the screen; a row with a glyph wider or narrower than one
// column; an attribute it does not know) is left for curses' own update.
#pragma once

#define NCURSES_WIDECHAR 1
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zib::platform::terminal {

class FrameWriter {
 public:
  // Reads the terminal's strings; after curses has the terminal and its colours. utf8: the
  // locale's encoding, in which glyphs are sent; alternate: whether any glyph comes from the
  // alternate character set (where none does, it is never switched on, nor off again).
  void Prepare(bool utf8, bool alternate);

  // Sends the rows of stdscr touched since the last wnoutrefresh that differ from curscr, leaves
  // the cursor at stdscr's cursor, and flushes. False when curses must still run its update: the
  // writer is off for this terminal, a clear or a resume is pending, or some cells were left to it.
  bool Write();

  // Curses has just sent an update of its own, which leaves the cursor at stdscr's.
  void Updated();
  // Curses has queued a reset to the terminal's own colours (op) on its way to pair 0: pair 0's
  // colours follow it through curses' output, so the terminal shows what curses reckons.
  void FollowColourReset();

 private:
  // What a cell asks of the terminal.
  struct Look {
    attr_t attributes = A_NORMAL;  // A_BOLD, A_BLINK, A_REVERSE, A_UNDERLINE
    bool alternate = false;        // the glyph comes from the alternate character set
    int pair = 0;
    friend bool operator==(const Look&, const Look&) = default;
  };
  // A cell as it goes out: its bytes in the locale's encoding (none: the writer does not send it),
  // and its look.
  struct Out {
    char bytes[MB_LEN_MAX] = {};
    std::uint8_t size = 0;
    Look look;
    bool blank = false;  // a space that erasing gives as well
    std::string_view Bytes() const { return {bytes, size}; }
  };
  // What Taken made of a cell, kept for the next cell like it: a screen has few kinds of cell.
  struct Judged {
    cchar_t cell{};
    bool known = false;
    bool taken = false;
    Out out;
  };
  // The attributes set afresh for one look: sgr0 and each one on, or sgr where that is shorter.
  struct Restart {
    bool known = false;
    std::string way;
    bool set = false;  // sgr's: it sets the alternate set too
  };

  // A parameterised string as tputs sends it, formatted once for each set of parameters (tiparm
  // formats it anew on every call). One holding static variables is formatted every time.
  class Form {
   public:
    void Reset(const char* format);
    explicit operator bool() const { return format_ != nullptr; }
    const std::string& operator()(int first, int second = 0);

   private:
    const char* format_ = nullptr;
    bool keeps_ = true;
    std::string last_;
    std::unordered_map<std::uint64_t, std::string> sent_;
  };

  bool Taken(const cchar_t& cell, Out& out);
  bool Judge(const cchar_t& cell, Out& out);
  bool WriteRow(int row, int width);
  void MoveTo(int row, int column, const cchar_t* cells, const Out* outs, bool glyphNext);
  void SetLook(const Look& look, bool erasing = false);
  void Put(std::string_view bytes) { buffer_ += bytes; }
  void Tell();
  std::pair<int, int> Colours(int pair);
  const Restart& RestartFor(const Look& look);

  bool enabled_ = false;
  bool utf8_ = true;
  bool usesAlternate_ = true;
  bool colours_ = false;
  bool eraseInColour_ = false;  // bce, or no colours at all
  bool moveInAttributes_ = false;  // msgr
  bool repeatAnyGlyph_ = false;    // rep repeats a glyph of several bytes too
  bool waitsToWrap_ = false;       // am and xenl: past the last column the cursor waits there
  bool sgr0EndsAlternate_ = false;
  std::vector<std::pair<int, int>> pairColours_;  // by pair; {-2, -2}: not looked up yet
  std::vector<Judged> judged_;
  std::vector<Out> outs_;  // the row being written
  std::array<Restart, 32> restarts_;

  // The strings as tputs sends them, read once per terminal.
  std::string sgr0_, cr_, cud1_, cub1_, el_, smacs_, rmacs_;
  std::string on_[4];  // bold, blink, rev, smul
  Form cup_, hpa_, cuf_, cud_, cuu_, vpa_, cub_, rep_, ech_, setaf_, setab_;

  // What the terminal is in while a frame goes out.
  std::string buffer_;
  int row_ = -1, column_ = -1;  // -1: not known
  // The column counts bytes above 127 outside UTF-8 as a column each, which only a terminal in the
  // locale's encoding does: a move from there starts at an edge or is addressed.
  bool columnUnsure_ = false;
  bool lookKnown_ = false;
  Look look_;
  bool foregroundKnown_ = false, backgroundKnown_ = false;
  int foreground_ = 0, background_ = 0;
  bool alternateKnown_ = false;
  bool alternate_ = false;
  // Where the cursor is between frames: stdscr's at the end of the last update; -1: not known.
  int restingRow_ = -1, restingColumn_ = -1;
  // The attributes and colour pair curses takes the terminal to be in: its plain ones after its
  // own update, the writer's last look after a frame of the writer's.
  bool cursesKnown_ = false;
  attr_t cursesAttributes_ = A_NORMAL;
  int cursesPair_ = 0;
};

}  // namespace zib::platform::terminal
