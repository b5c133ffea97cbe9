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

#include <map>
#include <string>
#include <utility>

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

 private:
  // What a cell asks of the terminal.
  struct Look {
    attr_t attributes = A_NORMAL;  // A_BOLD, A_BLINK, A_REVERSE, A_UNDERLINE
    bool alternate = false;        // the glyph comes from the alternate character set
    int pair = 0;
    friend bool operator==(const Look&, const Look&) = default;
  };
  // A cell as it goes out: its bytes in the locale's encoding, and its look.
  struct Out {
    std::string bytes;
    Look look;
    bool blank = false;  // a space that erasing gives as well
  };

  bool Taken(const cchar_t& cell, Out& out);
  bool WriteRow(int row, int width);
  void MoveTo(int row, int column, const cchar_t* cells, const Out* outs, bool glyphNext);
  void SetLook(const Look& look, bool erasing = false);
  void Put(const std::string& bytes);
  void Tell();
  std::pair<int, int> Colours(int pair);
  std::string Repeat(const std::string& glyph, int count) const;

  bool enabled_ = false;
  bool utf8_ = true;
  bool usesAlternate_ = true;
  bool colours_ = false;
  bool eraseInColour_ = false;  // bce, or no colours at all
  bool moveInAttributes_ = false;  // msgr
  bool repeatAnyGlyph_ = false;    // rep repeats a glyph of several bytes too
  bool waitsToWrap_ = false;       // am and xenl: past the last column the cursor waits there
  bool sgr0EndsAlternate_ = false;
  std::map<int, std::pair<int, int>> pairColours_;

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
