/*
 * Collects timing and memory samples under named figures, summarises each figure as its median,
 * minimum and maximum, and judges goals against those medians, either as a ratio to an anchor
 * figure's median or as a raw value against a limit. Samples are added first, then Judge runs,
 * then the plain or Markdown report formats both figures and verdicts. Each Verdict points at its
 * Goal, so the goals vector must outlive the verdicts and the reports built from them. Figures
 * appear in reports in the order their names were first added.
 */
#include "figures.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace bench {
namespace {

// Fewer decimals as the value grows, and none for whole numbers: 250.4 gives "250", 12.34 gives
// "12.3", 3.14159 gives "3.142", 5.0 gives "5".
std::string Number(double value) {
  char text[32];
  if (value >= 100 || value == static_cast<long long>(value)) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else if (value >= 10) {
    std::snprintf(text, sizeof text, "%.1f", value);
  } else {
    std::snprintf(text, sizeof text, "%.3f", value);
  }
  return text;
}

std::string Ratio(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", value);
  return text;
}

// Text at or beyond the width comes back whole, so a long figure name pushes its row's later
// columns right instead of being cut.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Takes the first line that starts with "model name" and returns what follows its colon, leading
// spaces dropped; with no such line the fallback text is returned.
std::string CpuModel() {
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return "unknown processor";
}

std::string VerdictWord(const Verdict& verdict) {
  if (!verdict.measured) return "not measured";
  return verdict.met ? "ok" : "missed";
}

// An anchored goal's value is a ratio, e.g. "0.85x (limit 1.00x)"; an unanchored one is shown in
// its figure's unit, e.g. "12.3 ms (limit 40)".
std::string VerdictValue(const Verdict& verdict, const Figures& figures) {
  if (!verdict.measured) return "-";
  if (verdict.goal->anchor.empty()) {
    return Number(verdict.value) + " " + figures.Unit(verdict.goal->figure) + " (limit " +
           Number(verdict.goal->limit) + ")";
  }
  return Ratio(verdict.value) + " (limit " + Ratio(verdict.goal->limit) + ")";
}

}  // namespace

// The samples are taken by value, so sorting leaves the caller's order alone. For {3, 1, 2, 4} the
// sort gives {1, 2, 3, 4}, middle is 2, and the even count averages samples 1 and 2: (2 + 3) / 2 =
// 2.5. No samples gives the default Summary with only the count set.
Summary Summarise(std::vector<double> samples) {
  Summary summary;
  summary.samples = samples.size();
  if (samples.empty()) return summary;
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  summary.median = samples.size() % 2 == 1 ? samples[middle]
                                           : (samples[middle - 1] + samples[middle]) / 2;
  summary.min = samples.front();
  summary.max = samples.back();
  return summary;
}

// The unit is stored only with a name's first sample; a different unit passed later is ignored.
void Figures::Add(const std::string& name, const std::string& unit, double value) {
  if (!Has(name)) {
    order_.push_back(name);
    units_[name] = unit;
  }
  samples_[name].push_back(value);
}

// A name never added gives a default Summary rather than failing.
Summary Figures::Of(const std::string& name) const {
  auto found = samples_.find(name);
  return found == samples_.end() ? Summary{} : Summarise(found->second);
}

// A goal counts as measured only when its figure, any anchor, and a positive anchor median all
// exist. Without an anchor the base is 1, so the figure's own median meets the limit; with one, a
// 12 ms median against a 10 ms anchor gives 1.2, met only if the limit is at least 1.2.
std::vector<Verdict> Judge(const Figures& figures, const std::vector<Goal>& goals) {
  std::vector<Verdict> verdicts;
  for (const Goal& goal : goals) {
    Verdict verdict;
    verdict.goal = &goal;
    const bool anchored = !goal.anchor.empty();
    verdict.measured = figures.Has(goal.figure) && (!anchored || figures.Has(goal.anchor));
    if (verdict.measured) {
      const double value = figures.Of(goal.figure).median;
      const double base = anchored ? figures.Of(goal.anchor).median : 1.0;
      verdict.measured = base > 0;
      verdict.value = base > 0 ? value / base : 0;
      verdict.met = verdict.measured && verdict.value <= goal.limit;
    }
    verdicts.push_back(verdict);
  }
  return verdicts;
}

std::string MachineDescription() {
  utsname system{};
  uname(&system);
  return std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " processors, " + CpuModel() + ", " +
         system.sysname + " " + system.release;
}

// Figures first, in columns of 60, 12 and 12 characters, then a blank line and one verdict line
// per goal.
std::string PlainReport(const Figures& figures, const std::vector<Verdict>& verdicts) {
  std::string text = Padded("figure", 60) + Padded("median", 12) + Padded("min", 12) + "max\n";
  for (const std::string& name : figures.Names()) {
    const Summary s = figures.Of(name);
    const std::string unit = " " + figures.Unit(name);
    text += Padded(name, 60) + Padded(Number(s.median) + unit, 12) +
            Padded(Number(s.min) + unit, 12) + Number(s.max) + unit + "\n";
  }
  text += "\n";
  for (const Verdict& verdict : verdicts) {
    text += Padded(VerdictWord(verdict), 13) + verdict.goal->text + ": " +
            VerdictValue(verdict, figures) + "\n";
  }
  return text;
}

std::string MarkdownReport(const Figures& figures, const std::vector<Verdict>& verdicts, int rounds,
                           const std::string& notes, const std::string& extra) {
  std::string text = "# Benchmark results\n\n";
  text += "Written by `make bench` on " + Today() + ".\n\n";
  text += "Machine: " + MachineDescription() + ".\n\n";
  text += "The figures come from " + std::to_string(rounds) +
          " rounds in which the programs and the tools they are measured against take turns, on "
          "a machine shared with other work: only ratios within this run count.\n\n";
  text += "## Goals\n\n| Goal | Figure | Anchor | Value | Verdict |\n|---|---|---|---|---|\n";
  for (const Verdict& verdict : verdicts) {
    const Goal& goal = *verdict.goal;
    const std::string anchor = goal.anchor.empty() ? "-" : goal.anchor;
    text += "| " + goal.text + " | " + goal.figure + " | " + anchor + " | " +
            VerdictValue(verdict, figures) + " | " + VerdictWord(verdict) + " |\n";
  }
  text += "\n## Figures\n\n| Figure | Median | Min | Max |\n|---|---|---|---|\n";
  for (const std::string& name : figures.Names()) {
    const Summary s = figures.Of(name);
    const std::string unit = " " + figures.Unit(name);
    text += "| " + name + " | " + Number(s.median) + unit + " | " + Number(s.min) + unit + " | " +
            Number(s.max) + unit + " |\n";
  }
  // Notes and the extra sections are added only when not empty, so an empty one leaves no heading
  // behind.
  if (!notes.empty()) text += "\n## Notes\n\n" + notes;
  if (!extra.empty()) text += "\n" + extra;
  return text;
}

}  // namespace bench
