// frame_bytes_bench: the bytes each screen of the programs costs, per terminal type and locale, as
// a program in a pseudo-terminal of 80x25 writes them; and the time from the start to the first
// frame and the processor time it took, on xterm-256color in UTF-8. Over a serial line or a slow
// link the bytes are the time the user waits: 9,600 baud carries some 960 bytes a second.
//
//   frame_bytes_bench [--programs DIR] [--before DIR] [--rounds N] [--smoke]
//
// --programs: where vandlock, zibdemo1 and zibdemo2 are (default: beside this program). --before:
// another build of them, say the one before a change; both are measured, taking turns, and the
// table has a column for each. --smoke: one terminal type, one round; fails when a screen did not
// come.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "figures.h"
#include "name_list.h"
#include "pty_session.h"

namespace {

// A terminal as the programs meet it: TERM, the locale, and anything more in the environment.
struct TerminalType {
  std::string label;
  std::vector<std::string> environment;
};

const std::string Latin1Name = "en_US.ISO-8859-1";

std::vector<TerminalType> TerminalTypes(const std::string& latin1Path) {
  std::vector<TerminalType> types = {
      {"xterm-256color, UTF-8", {"TERM=xterm-256color", "LANG=C.UTF-8"}},
      {"xterm-256color, LANG=C", {"TERM=xterm-256color", "LANG=C"}},
      {"xterm-256color, COLORTERM=truecolor", {"TERM=xterm-256color", "LANG=C.UTF-8", "COLORTERM=truecolor"}},
      {"xterm, UTF-8", {"TERM=xterm", "LANG=C.UTF-8"}},
      {"xterm-16color, UTF-8", {"TERM=xterm-16color", "LANG=C.UTF-8"}},
      {"rxvt-unicode-256color, UTF-8", {"TERM=rxvt-unicode-256color", "LANG=C.UTF-8"}},
      {"st-256color, UTF-8", {"TERM=st-256color", "LANG=C.UTF-8"}},
      {"tmux-256color, UTF-8", {"TERM=tmux-256color", "LANG=C.UTF-8"}},
      {"xterm-mono, UTF-8", {"TERM=xterm-mono", "LANG=C.UTF-8"}},
      {"vt220, UTF-8", {"TERM=vt220", "LANG=C.UTF-8"}},
      {"vt100, UTF-8", {"TERM=vt100", "LANG=C.UTF-8"}},
      {"vt100, LANG=C", {"TERM=vt100", "LANG=C"}},
      {"linux, UTF-8", {"TERM=linux", "LANG=C.UTF-8"}},
      {"linux, LANG=C", {"TERM=linux", "LANG=C"}},
      {"ansi, UTF-8", {"TERM=ansi", "LANG=C.UTF-8"}},
      {"screen, UTF-8", {"TERM=screen", "LANG=C.UTF-8"}},
      {"screen, LANG=C", {"TERM=screen", "LANG=C"}},
  };
  if (!latin1Path.empty()) {
    types.insert(types.begin() + 2, {"xterm-256color, Latin-1",
                                     {"TERM=xterm-256color", "LANG=" + Latin1Name, "LOCPATH=" + latin1Path}});
  }
  return types;
}

const std::string Escape = "\x1b";
const std::string Return = "\r";
const std::string Right = "\x1bOC";  // as an xterm sends them with the keypad in application mode
const std::string Down = "\x1bOB";

struct Options {
  std::string programs;
  std::string before;
  int rounds = 3;
  bool smoke = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  options.programs = bench::OwnFolder();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--smoke") {
      options.smoke = true;
    } else if (arg == "--programs" && hasValue) {
      options.programs = argv[++i];
    } else if (arg == "--before" && hasValue) {
      options.before = argv[++i];
    } else if (arg == "--rounds" && hasValue) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "frame_bytes_bench: unknown argument %s\n", arg.c_str());
      return false;
    }
  }
  return true;
}

// The screens of one build on one terminal type, figures named "<screen> | <terminal>".
class Screens {
 public:
  Screens(std::string programs, bench::Figures& figures, std::vector<std::string>& problems)
      : programs_(std::move(programs)), figures_(figures), problems_(problems) {}

  void All(const TerminalType& type) {
    Vandlock(type);
    DemoOne(type);
    DemoTwo(type);
  }

  // The first frame only, for its time and the processor time it took.
  void Start(const std::string& program, const TerminalType& type) {
    bench::WorkDirectory dir("start");
    bench::PtySession s({programs_ + "/" + program}, dir.Path(), type.environment);
    const bench::Response first = s.Await(s.Start());
    if (first.ms < 0) return Problem(program + ": no first frame on " + type.label);
    figures_.Add(program + ": start to first frame", "ms", first.ms);
    figures_.Add(program + ": processor time to first frame", "ms",
                 static_cast<double>(s.CpuNs()) / 1e6);
    s.KeyToEnd(Escape);
  }

 private:
  void Problem(const std::string& text) { problems_.push_back(text); }

  void Bytes(const std::string& screen, const TerminalType& type, const bench::Response& response) {
    if (response.ms < 0) return Problem(screen + ": nothing came on " + type.label);
    figures_.Add(screen + " | " + type.label, "bytes", static_cast<double>(response.bytes));
  }

  // A first frame ends where the question whether the terminal decodes UTF-8 begins; the
  // question's bytes are a figure of their own.
  void FirstFrame(const std::string& screen, const TerminalType& type, bench::PtySession& s) {
    const bench::Response response = s.Await(s.Start());
    if (response.ms < 0) return Problem(screen + ": nothing came on " + type.label);
    const std::size_t frame = bench::BytesBeforeUtf8Question(s.Output());
    figures_.Add(screen + " | " + type.label, "bytes", static_cast<double>(frame));
    figures_.Add("the UTF-8 question after " + screen + " | " + type.label, "bytes",
                 static_cast<double>(s.Output().size() - frame));
  }

  void Vandlock(const TerminalType& type) {
    bench::WorkDirectory dir("vandlock");
    std::ofstream(dir.File("VANDLOCK.LST")) << "ALICE\r\nBOB\r\nCAROL\r\nDAVE\r\n";
    std::ofstream(dir.File("VANDLOCK.HLP"))
        << "Vandlock keeps the list of users locked out of Vandrel.\r\n"
           "R empties the list, A adds a name, L lists the names,\r\n"
           "D deletes a name. Escape leaves.\r\n";
    bench::PtySession s({programs_ + "/vandlock"}, dir.Path(), type.environment);
    FirstFrame("vandlock main screen (first frame)", type, s);
    Bytes("vandlock add screen (A)", type, s.Key("a"));
    s.Key(Return);  // an empty name: a message, then back to the main screen
    s.Key(Return);
    Bytes("vandlock viewer (L)", type, s.Key("l"));
    s.Key("x");
    Bytes("vandlock help (Backspace)", type, s.Key("\x7f"));
    s.Key(Return);
    s.KeyToEnd(Escape);
  }

  void DemoOne(const TerminalType& type) {
    bench::WorkDirectory dir("zibdemo1");
    bench::PtySession s({programs_ + "/zibdemo1"}, dir.Path(), type.environment);
    FirstFrame("zibdemo1 start (first frame)", type, s);
    const bench::Response right = s.Key(Right);
    const bench::Response down = s.Key(Down);
    Bytes("zibdemo1 menu (Right, Down)", type,
          {std::max(right.ms, down.ms), right.bytes + down.bytes, false});
    Bytes("zibdemo1 movable box (Return)", type, s.Key(Return));
    s.Key("\x1b[21~");  // F10: back to the menu, where Down and Return choose Exit
    s.Key(Down);
    s.KeyToEnd(Return);
  }

  // The boxes land at random places, so a pass's bytes vary: the bytes over some passes, divided.
  void DemoTwo(const TerminalType& type) {
    bench::WorkDirectory dir("zibdemo2");
    bench::PtySession s({programs_ + "/zibdemo2"}, dir.Path(), type.environment);
    FirstFrame("zibdemo2 welcome (first frame)", type, s);
    s.Key(Return);
    const std::size_t before = s.Output().size();
    s.Key("c");
    const int passes = 1 + s.CountBursts(1500, 60);
    const std::size_t bytes = s.Output().size() - before;
    figures_.Add("zibdemo2 boxes (C), bytes a pass | " + type.label, "bytes",
                 static_cast<double>(bytes) / passes);
    s.Key("x");
    s.KeyToEnd(Escape);
  }

  std::string programs_;
  bench::Figures& figures_;
  std::vector<std::string>& problems_;
};

// An ISO-8859-1 locale built into a folder of its own, as the system need not have one.
std::string BuildLatin1(const bench::WorkDirectory& dir) {
  const std::string command = "localedef -i en_US -f ISO-8859-1 '" + dir.Path() + "/" + Latin1Name +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir.Path() + "/" + Latin1Name)) {
    return "";
  }
  return dir.Path();
}

std::string Thousands(double value) {
  const std::string digits = std::to_string(static_cast<long>(value + 0.5));
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  bench::WorkDirectory locales("locales");
  const std::string latin1 = options.smoke ? "" : BuildLatin1(locales);
  std::vector<TerminalType> types = TerminalTypes(latin1);
  if (options.smoke) types.resize(1);
  const int rounds = options.smoke ? 1 : options.rounds;
  const bool comparing = !options.before.empty();
  bench::Figures after;
  bench::Figures before;
  std::vector<std::string> problems;
  Screens ours(options.programs, after, problems);
  Screens theirs(comparing ? options.before : options.programs, before, problems);
  for (int round = 1; round <= rounds; ++round) {
    std::fprintf(stderr, "frame_bytes_bench: round %d of %d\n", round, rounds);
    for (const TerminalType& type : types) {
      ours.All(type);
      if (comparing) theirs.All(type);
    }
    // Starts are the noisiest figure: several a round, the two builds in turn.
    for (int i = 0; i < 5; ++i) {
      for (const char* program : {"vandlock", "zibdemo1", "zibdemo2"}) {
        if (comparing && (round + i) % 2 == 0) theirs.Start(program, types.front());
        ours.Start(program, types.front());
        if (comparing && (round + i) % 2 == 1) theirs.Start(program, types.front());
      }
    }
  }
  std::printf("| Screen | Terminal | %s | %s |\n|---|---|---|---|\n",
              comparing ? "Before" : "Bytes", comparing ? "After" : "");
  for (const std::string& name : after.Names()) {
    const auto bar = name.find(" | ");
    const bool bytes = after.Unit(name) == "bytes";
    const std::string screen = bar == std::string::npos ? name : name.substr(0, bar);
    const std::string terminal = bar == std::string::npos ? types.front().label : name.substr(bar + 3);
    auto shown = [&](const bench::Figures& figures) -> std::string {
      if (!figures.Has(name)) return "-";
      const bench::Summary summary = figures.Of(name);
      if (bytes) return Thousands(summary.median);
      char text[64];
      std::snprintf(text, sizeof text, "%.3f ms (%.3f to %.3f)", summary.median, summary.min,
                    summary.max);
      return text;
    };
    if (comparing) {
      std::printf("| %s | %s | %s | %s |\n", screen.c_str(), terminal.c_str(), shown(before).c_str(),
                  shown(after).c_str());
    } else {
      std::printf("| %s | %s | %s | |\n", screen.c_str(), terminal.c_str(), shown(after).c_str());
    }
  }
  for (const std::string& problem : problems) std::fprintf(stderr, "frame_bytes_bench: %s\n", problem.c_str());
  return problems.empty() ? 0 : 1;
}
