// The console probe (console_probe.cpp) in a tmux session, with helpers that read its echo.
#pragma once

#include <sstream>
#include <string>

#include "colour_contrast.h"
#include "console_probe.h"
#include "key_codes.h"
#include "tmux_session.h"

namespace e2e {

// Every cell of the colour chart for which foregroundRight(fg, bg, shown) is false, or whose
// background, blink or sample character is not the one asked for, as "fg/bg shows as ..." lines.
template <typename ForegroundRight>
std::string ChartMismatches(const CapturedScreen& screen, ForegroundRight foregroundRight) {
  std::ostringstream wrong;
  auto check = [&](int fg, int bg, bool blink, int row) {
    const ScreenCell& cell = screen.At(probe::ColourLeft + fg, row);
    if (!foregroundRight(fg, bg, cell.fg) || cell.bg != bg || cell.blink != blink ||
        cell.code != probe::ColourSample) {
      wrong << fg << "/" << bg << (blink ? " blinking" : "") << " shows as " << cell.fg << "/" << cell.bg
            << (cell.blink ? " blinking" : "") << " code " << cell.code << "\n";
    }
  };
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) check(fg, bg, false, probe::ColourTop + bg);
  }
  for (int fg = 0; fg < 16; ++fg) check(fg, probe::BlinkBackground, true, probe::BlinkRow);
  return wrong.str();
}

// Every cell of the colour chart that does not show its colours (empty when all do).
inline std::string ColourChartMismatches(const CapturedScreen& screen) {
  return ChartMismatches(screen, [](int fg, int, int shown) { return shown == fg; });
}

// The same for a terminal of 16 or 8 colours: each cell keeps its background and blink, and its
// foreground too where the pair is readable; elsewhere black or white takes the foreground's place.
inline std::string ReadableChartMismatches(const CapturedScreen& screen, bool eightColours) {
  return ChartMismatches(screen, [eightColours](int fg, int bg, int shown) {
    if (Readable(fg, bg, eightColours)) return shown == fg;
    return (shown == 0 || shown == 15) && Readable(shown, bg, eightColours);
  });
}

// The probe's echo of an extended key: "0+" and its scan code.
inline std::string ScanEcho(unsigned char scanCode) { return "0+" + std::to_string(scanCode); }

class ProbeSession {
 public:
  explicit ProbeSession(const SessionOptions& options = {})
      : session(ProgramPath("console_probe"), options) {}

  // Waits until the probe has drawn its charts and waits for keys.
  ::testing::AssertionResult Ready() { return session.WaitForText(probe::StateRow, "ready"); }

  // Waits for the echo of the next key: its character code, or "0+" and its scan code.
  ::testing::AssertionResult Echoes(const std::string& echo) {
    return session.WaitForText(probe::KeyRow, "Key " + std::to_string(++keysRead) + ": [" + echo + "]");
  }

  ::testing::AssertionResult Press(const std::string& key, const std::string& echo) {
    session.SendKeys({key});
    return Echoes(echo);
  }

  TmuxSession session;
  int keysRead = 0;
};

}  // namespace e2e
