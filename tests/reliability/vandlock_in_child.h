// vandlock run on the headless console in a child process, after the child has become the user a
// test asks for.
#pragma once

#include <functional>
#include <string>

#include "child_process.h"
#include "headless_backend.h"
#include "vandlock.h"

namespace reliability {

struct VandlockRun {
  int exitCode = -1;  // -1 when the child could not become the user, or hung
  bool hung = false;
  std::string shown;  // the program's last words and every screen it waited for a key on
};

// `become` runs in the child first; when it fails, vandlock does not run. A child still running
// after `seconds` is killed and counts as hung.
inline VandlockRun RunVandlockInChild(const std::function<bool()>& become, const std::string& keys,
                                      int seconds) {
  const testing_support::ChildOutcome child = testing_support::RunInChild(
      [&](std::string& report) {
        if (!become()) return 0;  // nothing sent: no exit code
        zib::platform::HeadlessConsole console(keys);
        console.RecordScreens(true);
        const int code = console.Run(RunVandlock);
        report = std::to_string(code) + "\n" + console.Output();
        for (const zib::platform::CellModel& screen : console.Screens()) {
          report += zib::platform::ScreenText(screen, 1, 1, zib::ScreenColumns, zib::ScreenRows) + "\n";
        }
        return 0;
      },
      seconds);
  VandlockRun run;
  run.hung = child.hung;
  const std::size_t newline = child.sent.find('\n');
  if (newline != std::string::npos && !run.hung) {
    run.exitCode = std::stoi(child.sent.substr(0, newline));
    run.shown = child.sent.substr(newline + 1);
  }
  return run;
}

}  // namespace reliability
