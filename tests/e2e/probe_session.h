// The console probe (console_probe.cpp) in a tmux session, with helpers that read its echo.
#pragma once

#include <string>

#include "console_probe.h"
#include "tmux_session.h"

namespace e2e {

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
