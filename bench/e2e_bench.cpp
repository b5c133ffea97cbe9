// e2e_bench: the programs in a pseudo-terminal, beside the tools a user would otherwise run, in
// the same rounds on the same machine. Prints every figure and goal and writes them to a report.
//
//   e2e_bench [--rounds N] [--programs DIR] [--results FILE] [--micro FILE] [--smoke]
//   e2e_bench --compare OTHER_DIR [--rounds N] [--programs DIR]
//
// --programs: where vandlock, zibdemo1 and zibdemo2 are (default: beside e2e_bench). --micro: a
// file of micro-benchmark output put into the report as it stands. --smoke: one round on small
// lists, no report; fails only when a program did not respond as it should. --compare: only
// vandlock's add and delete on 1,000,000 names, the programs of DIR and of OTHER_DIR (another
// build, say the one before a change) taking turns in every round; prints both and their ratio.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "e2e_scenarios.h"
#include "pty_session.h"
#include "figures.h"

namespace {

using bench::Goal;
using bench::ListLabel;

struct Options {
  int rounds = 9;
  std::string programs;
  std::string results;
  std::string micro;
  std::string compare;
  bool smoke = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  options.programs = bench::OwnFolder();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--smoke") {
      options.smoke = true;
    } else if (arg == "--rounds" && hasValue) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--programs" && hasValue) {
      options.programs = argv[++i];
    } else if (arg == "--results" && hasValue) {
      options.results = argv[++i];
    } else if (arg == "--compare" && hasValue) {
      options.compare = argv[++i];
    } else if (arg == "--micro" && hasValue) {
      options.micro = argv[++i];
    } else {
      std::fprintf(stderr, "e2e_bench: unknown argument %s\n", arg.c_str());
      return false;
    }
  }
  return true;
}

// The goals, each the median of a figure against the median of an anchor figure (a ratio), or
// against a limit of its own where there is no anchor.
std::vector<Goal> Goals(const bench::ListSizes& sizes) {
  const std::string small = "vandlock (" + ListLabel(sizes.small) + "): ";
  const std::string medium = "vandlock (" + ListLabel(sizes.medium) + "): ";
  const std::string large = "vandlock (" + ListLabel(sizes.large) + "): ";
  const std::string viewer = "vandlock viewer (" + ListLabel(sizes.viewer) + "): ";
  const std::string lessEnd = "less (" + ListLabel(sizes.viewer) + "): End";
  const std::string dialog = "dialog --menu: start to first frame";
  const std::string dialogPeak = "dialog: peak memory";
  const std::string grep = "grep -vxF and copy back (" + ListLabel(sizes.large) + ")";
  const std::string largeList = ListLabel(sizes.large);
  return {
      {"vandlock starts to its main screen no slower than dialog's first frame",
       "vandlock: start to first screen", dialog, 1.0},
      {"zibdemo1 starts no slower than dialog's first frame", "zibdemo1: start to first screen",
       dialog, 1.0},
      {"zibdemo2 starts no slower than dialog's first frame", "zibdemo2: start to first screen",
       dialog, 1.0},
      {"vandlock: Escape ends it within 40 ms", small + "Escape to end", "", 40},
      {"zibdemo1: Escape ends it within 40 ms", "zibdemo1: Escape to end", "", 40},
      {"zibdemo2: Escape ends it within 40 ms", "zibdemo2: Escape to end", "", 40},
      {"a key that changes nothing writes 0 bytes", small + "key that changes nothing", "", 0},
      {"A opens the add screen within 2 ms", small + "A opens the add screen", "", 2},
      {"D opens the delete box within 2 ms", small + "D opens the delete box", "", 2},
      {"the viewer opens no slower than less goes to the end", viewer + "L opens it", lessEnd, 1},
      {"End in the viewer no slower than End in less", viewer + "End", lessEnd, 1},
      {"Up after End in the viewer no slower than End in less", viewer + "Up after End", lessEnd,
       1},
      {"deleting a name from " + largeList + ", flush included, within 1.0x grep and copy back",
       large + "delete a name (Return)", grep, 1.0},
      {"deletion grows linearly (" + largeList + " within 12x " + ListLabel(sizes.medium) + ")",
       large + "delete a name (Return)", medium + "delete a name (Return)", 12},
      {"adding to " + largeList + " within 1.2x adding to " + ListLabel(sizes.small),
       large + "add a name (Return)", small + "add a name (Return)", 1.2},
      {"vandlock's peak memory no more than dialog's", small + "peak memory", dialogPeak, 1},
      {"vandlock's peak memory on " + largeList + " no more than dialog's", large + "peak memory",
       dialogPeak, 1},
      {"zibdemo1's peak memory no more than dialog's", "zibdemo1: peak memory", dialogPeak, 1},
      {"zibdemo2's peak memory no more than dialog's", "zibdemo2: peak memory", dialogPeak, 1},
      {"vandlock's peak memory flat as the list grows (" + largeList + " against " +
           ListLabel(sizes.small) + ")",
       large + "peak memory", small + "peak memory", 1.02},
      {"zibdemo2's display costs at most 1 ms of processor time a pass",
       "zibdemo2: CPU per display pass", "", 1},
  };
}

constexpr const char* Method =
    "- Each program runs in a pseudo-terminal of 80x25 with TERM=xterm-256color and LANG=C.UTF-8 "
    "(ESCDELAY not set), and gets keys as an xterm sends them (End is ESC O F, Up ESC O A).\n"
    "- A time runs from the key's write (or the program's start) to the last byte of the response; "
    "the response is complete when no byte has come for 50 ms, a wait that is not counted. "
    "Escape to end runs to the moment the program has closed the terminal.\n"
    "- Peak memory is VmHWM from /proc/<pid>/status, read while the program waits for its last "
    "key. Every program runs with its addresses not randomised (ADDR_NO_RANDOMIZE): where the "
    "shared libraries land moves the resident memory of any of them by some 3% from run to run.\n"
    "- zibdemo2's processor time a pass is the growth of /proc/<pid>/schedstat's time on a "
    "processor over some 2.5 s of its display, divided by the passes drawn (one burst of output "
    "each).\n"
    "- The lists hold names of 8 to 40 upper-case letters from a fixed seed, on CR LF lines; "
    "1,000,000 names make 26 MB.\n"
    "- grep and copy back is `grep -vxF -e NAME<CR> list > copy` and `cp copy list` (the pattern "
    "carries the CR that ends each line), timed from the first start to the second end.\n";

// Deleting flushes the new list to disk before it takes the old one's place; grep and cp never
// flush. The flush of a list of that size, measured alone in the same rounds, shows that part.
std::string DiskNote(const bench::Figures& figures, const bench::ListSizes& sizes) {
  const std::string size = ListLabel(sizes.large);
  const std::string deletion = "vandlock (" + size + "): delete a name (Return)";
  const std::string anchor = "grep -vxF and copy back (" + size + ")";
  const std::string flush = "flush it to disk (fsync) (" + size + ")";
  if (!figures.Has(deletion) || !figures.Has(anchor) || !figures.Has(flush)) return "";
  const double deleting = figures.Of(deletion).median;
  const double filtering = figures.Of(anchor).median;
  const double flushing = figures.Of(flush).median;
  char text[512];
  std::snprintf(text, sizeof text,
                "- Deleting a name from %s takes %.1f ms; flushing a list of that size to disk, "
                "which grep and cp never do, takes %.1f ms of it on this disk. Without the flush "
                "the deletion would take %.1f ms, %.2fx grep and copy back (%.1f ms).\n",
                size.c_str(), deleting, flushing, deleting - flushing,
                filtering > 0 ? (deleting - flushing) / filtering : 0.0, filtering);
  return text;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The sections of the report that come from elsewhere than this run (comparisons of two builds,
// written by hand from `--compare` and from frame_bytes_bench) are kept when the report is written
// anew: each from its heading to the next heading of the same level.
constexpr const char* KeptHeadings[] = {"## Add and delete with the list's lock, before and after",
                                        "## Bytes per screen and terminal type, before and after"};

std::string KeptSection(const std::string& path) {
  const std::string text = ReadText(path);
  std::string kept;
  for (const char* heading : KeptHeadings) {
    const auto start = text.find(heading);
    if (start == std::string::npos) continue;
    const auto end = text.find("\n## ", start + 1);
    std::string section = text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    if (!kept.empty() && kept.back() != '\n') kept += '\n';
    if (!kept.empty()) kept += '\n';
    kept += section;
  }
  return kept;
}

std::string MicroSection(const std::string& path) {
  if (path.empty()) return "";
  const std::string text = ReadText(path);
  if (text.empty()) return "";
  return "## Micro-benchmarks (zib_bench)\n\n```\n" + text + "```\n";
}

}  // namespace

// Two builds on the same list in turns, the order changing every round; the medians and ratios of
// the add and the deletion.
int Compare(const Options& options) {
  bench::ListSizes sizes;
  bench::Scenarios ours(options.programs, sizes, 2500);
  bench::Scenarios theirs(options.compare, sizes, 2500);
  bench::Figures mine;
  bench::Figures other;
  const std::string label = "vandlock (" + bench::ListLabel(sizes.large) + "): ";
  const std::vector<std::string> measured = {"add a name (Return)", "delete a name (Return)"};
  // Each round's own ratio as well: the load of a shared machine drifts between rounds, far less
  // within one.
  std::map<std::string, std::vector<double>> ratios;
  for (int round = 1; round <= options.rounds; ++round) {
    std::fprintf(stderr, "e2e_bench: comparison round %d of %d\n", round, options.rounds);
    bench::Figures roundMine;
    bench::Figures roundOther;
    if (round % 2 == 1) {
      ours.ListSession(roundMine, sizes.large);
      theirs.ListSession(roundOther, sizes.large);
    } else {
      theirs.ListSession(roundOther, sizes.large);
      ours.ListSession(roundMine, sizes.large);
    }
    for (const std::string& what : measured) {
      const std::string name = label + what;
      if (!roundMine.Has(name) || !roundOther.Has(name)) continue;
      const bench::Summary a = roundMine.Of(name);
      const bench::Summary b = roundOther.Of(name);
      if (b.median > 0) ratios[what].push_back(a.median / b.median);
      std::fprintf(stderr, "e2e_bench: round %d, %s: %.3f ms against %.3f ms\n", round,
                   what.c_str(), a.median, b.median);
      mine.Add(name, "ms", a.median);
      other.Add(name, "ms", b.median);
    }
  }
  std::printf("| Figure | %s | %s | Ratio of medians | Median of the rounds' ratios |\n"
              "|---|---|---|---|---|\n",
              options.programs.c_str(), options.compare.c_str());
  for (const std::string& what : measured) {
    const bench::Summary a = mine.Of(label + what);
    const bench::Summary b = other.Of(label + what);
    const bench::Summary r = bench::Summarise(ratios[what]);
    std::printf("| %s%s | %.3f ms (%.3f to %.3f) | %.3f ms (%.3f to %.3f) | %.3fx | %.3fx |\n",
                label.c_str(), what.c_str(), a.median, a.min, a.max, b.median, b.min, b.max,
                b.median > 0 ? a.median / b.median : 0.0, r.median);
  }
  for (const std::string& problem : ours.Problems()) std::fprintf(stderr, "e2e_bench: %s\n", problem.c_str());
  for (const std::string& problem : theirs.Problems()) std::fprintf(stderr, "e2e_bench: %s\n", problem.c_str());
  return ours.Problems().empty() && theirs.Problems().empty() ? 0 : 1;
}

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  if (!options.compare.empty()) return Compare(options);
  bench::ListSizes sizes;
  if (options.smoke) sizes = {10, 100, 1000, 200};
  const int rounds = options.smoke ? 1 : options.rounds;
  bench::Scenarios scenarios(options.programs, sizes, options.smoke ? 800 : 2500);
  bench::Figures figures;
  for (int round = 1; round <= rounds; ++round) {
    std::fprintf(stderr, "e2e_bench: round %d of %d\n", round, rounds);
    scenarios.RunRound(figures);
  }
  const std::vector<Goal> goals = Goals(sizes);
  const auto verdicts = bench::Judge(figures, goals);
  std::printf("%s", bench::PlainReport(figures, verdicts).c_str());
  std::string notes = std::string(Method) + DiskNote(figures, sizes);
  for (const std::string& skipped : scenarios.Skipped()) notes += "- " + skipped + "\n";
  for (const std::string& problem : scenarios.Problems()) {
    std::fprintf(stderr, "e2e_bench: %s\n", problem.c_str());
    notes += "- " + problem + "\n";
  }
  if (!options.results.empty()) {
    const std::string kept = KeptSection(options.results);
    std::ofstream out(options.results);
    out << bench::MarkdownReport(figures, verdicts, rounds, notes,
                                 kept + (kept.empty() ? "" : "\n") + MicroSection(options.micro));
  }
  return options.smoke && !scenarios.Problems().empty() ? 1 : 0;
}
