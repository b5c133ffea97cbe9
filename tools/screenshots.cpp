// Renders chosen screens of the three programs as SVG pictures for the documentation. Each program
// runs on the headless console through a key script; when the script is used up the run stops at
// the next key read and the screen stands as the program left it.
//
//   zib_screenshots OUTPUT_FOLDER HELP_FILE
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backend.h"
#include "demos.h"
#include "headless_backend.h"
#include "screen_svg.h"
#include "vandlock.h"

using namespace zib;

namespace {

namespace fs = std::filesystem;
using platform::ExtendedKey;
using platform::HeadlessConsole;

const std::string Return = "\r";
const std::string SampleList = "ALICE\r\nBOB\r\nCAROL\r\nDAVE JONES\r\nEVE\r\nMALLORY\r\n";

struct Shot {
  const char* name;  // the picture's file name, without .svg
  std::function<void()> program;
  std::string keys;
  long stopMs = LONG_MAX;  // stop once the virtual clock gets this far
  bool withFiles = false;  // run in a folder holding the help file and a sample list
};

// Plays a headless console and stops the run once its virtual clock reaches a given time, for
// screens that change without keys (zibdemo2's display).
class ClockedConsole final : public platform::Backend {
 public:
  ClockedConsole(HeadlessConsole& console, long stopMs) : console_(console), stopMs_(stopMs) {
    platform::UseBackend(this);
  }
  ~ClockedConsole() override { platform::DetachBackend(this); }
  ClockedConsole(const ClockedConsole&) = delete;
  ClockedConsole& operator=(const ClockedConsole&) = delete;

  void Show(const platform::CellModel& screen) override { console_.Show(screen); }
  platform::Input ReadInput() override { return console_.ReadInput(); }
  bool KeyReady() override {
    if (console_.ClockMs() >= stopMs_) console_.End(HeadlessConsole::ScriptRanOut, "");
    return console_.KeyReady();
  }
  void Sleep(int milliseconds) override { console_.Sleep(milliseconds); }
  void Bell() override { console_.Bell(); }
  long HundredthsSinceMidnight() override { return console_.HundredthsSinceMidnight(); }
  [[noreturn]] void End(int exitCode, const std::string& lastWords) override {
    console_.End(exitCode, lastWords);
  }

 private:
  HeadlessConsole& console_;
  long stopMs_;
};

std::string Repeat(const std::string& keys, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += keys;
  return out;
}

std::vector<Shot> Shots() {
  const std::string down = ExtendedKey(scan::Down);
  const std::string right = ExtendedKey(scan::Right);
  return {
      {"vandlock_main", RunVandlock, ""},
      {"vandlock_add", RunVandlock, "Ajohn smith"},
      {"vandlock_list", RunVandlock, "L", LONG_MAX, true},
      {"vandlock_delete", RunVandlock, "Dbob" + Return + "y", LONG_MAX, true},
      {"vandlock_help", RunVandlock, std::string(1, key::Backspace), LONG_MAX, true},
      {"zibdemo1_menu", RunDemoOne, "M" + Return},
      {"zibdemo1_box", RunDemoOne, "M" + Return + Return + Repeat(down, 5) + Repeat(right, 18)},
      {"zibdemo2_display", RunDemoTwo, Return + "C", 4 * 125},
  };
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

// Runs the shot in a fresh scratch folder, since vandlock works on the current directory.
platform::CellModel TakeShot(const Shot& shot, const fs::path& helpFile, const fs::path& scratch) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  if (shot.withFiles) {
    fs::copy_file(helpFile, scratch / "VANDLOCK.HLP");
    WriteFile(scratch / "VANDLOCK.LST", SampleList);
  }
  const fs::path home = fs::current_path();
  fs::current_path(scratch);
  HeadlessConsole console(shot.keys);
  ClockedConsole clocked(console, shot.stopMs);
  console.Run(shot.program);
  fs::current_path(home);
  return platform::Screen();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: zib_screenshots OUTPUT_FOLDER HELP_FILE\n", stderr);
    return 2;
  }
  const fs::path output = fs::absolute(argv[1]);
  const fs::path helpFile = fs::absolute(argv[2]);
  const fs::path scratch =
      fs::temp_directory_path() / ("zib_screenshots." + std::to_string(getpid()));
  fs::create_directories(output);
  for (const Shot& shot : Shots()) {
    const platform::CellModel screen = TakeShot(shot, helpFile, scratch);
    WriteFile(output / (std::string(shot.name) + ".svg"), screenshots::RenderSvg(screen));
    std::printf("%s\n", (output / (std::string(shot.name) + ".svg")).c_str());
  }
  fs::remove_all(scratch);
  return 0;
}
