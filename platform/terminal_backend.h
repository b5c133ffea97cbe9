// The console in a real terminal, through ncursesw: the cells are drawn as their IBM PC glyphs in
// fixed colours, keys are turned into characters and PC scan codes, and the terminal is given back
// in its old state however the program ends.
//
// The backend coordinates three pieces, which know nothing of each other:
//   TerminalSession (terminal_session.h)  taking the terminal and giving it back;
//   TerminalScreen  (terminal_screen.h)   drawing the frames, in the layout the window allows;
//   TerminalKeys    (terminal_keys.h)     reading and decoding the keys, pastes and bursts.
// Here they meet: a change of the window's size is redrawn, the keys typed while the program was
// hidden are dropped (Ctrl-C among them quits), a hangup ends the program, and a terminal that
// turns out not to decode UTF-8 (terminal_utf8_probe.h) gets plain glyphs and a redraw.
// Private to platform/; nothing outside it includes it.
#pragma once

#include <string>

#include "backend.h"
#include "terminal_keys.h"
#include "terminal_screen.h"
#include "terminal_session.h"
#include "terminal_utf8_probe.h"

namespace zib::platform::terminal {

class TerminalBackend final : public Backend {
 public:
  TerminalBackend();

  void Start();

  void Show(const CellModel& screen) override;
  Input ReadInput() override;
  bool KeyReady() override;
  void Sleep(int milliseconds) override;
  void Bell() override { beep(); }
  void TextEntry(bool reading) override;
  long HundredthsSinceMidnight() override;
  void End(int exitCode, const std::string& lastWords) override;

 private:
  void ShowFirstScreen();
  void TeachKeysOnce();
  void HandleResize();
  bool DropHiddenKeys();
  bool DropWaitingKeys();
  void EndIfHungUp();
  void AskWhetherUtf8Decoded();
  void HeedCursorReport();
  [[noreturn]] void QuitUnseen();

  TerminalSession session_;
  TerminalScreen screen_;
  TerminalInput input_;
  TerminalKeys keys_;
  Utf8Probe utf8Probe_;
  bool keysTaught_ = false;
  bool utf8Asked_ = false;
  bool mouseReported_ = false;  // mouse reports asked for, after the first frame
};

}  // namespace zib::platform::terminal
