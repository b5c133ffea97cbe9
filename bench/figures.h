// Figures gathered over the rounds of one run, the goals set on them, and the report.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  std::size_t samples = 0;
};

Summary Summarise(std::vector<double> samples);

class Figures {
 public:
  // A figure keeps its unit and the order in which it was first added.
  void Add(const std::string& name, const std::string& unit, double value);
  bool Has(const std::string& name) const { return samples_.count(name) != 0; }
  Summary Of(const std::string& name) const;
  const std::string& Unit(const std::string& name) const { return units_.at(name); }
  const std::vector<std::string>& Names() const { return order_; }

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::string> units_;
  std::map<std::string, std::vector<double>> samples_;
};

// A goal: the median of a figure at most `limit` times the median of the anchor figure, or, with
// no anchor, at most `limit` in the figure's own unit.
struct Goal {
  std::string text;
  std::string figure;
  std::string anchor;
  double limit = 1.0;
};

struct Verdict {
  const Goal* goal = nullptr;
  bool measured = false;
  double value = 0;  // the ratio, or the figure itself when the goal has no anchor
  bool met = false;
};

std::vector<Verdict> Judge(const Figures& figures, const std::vector<Goal>& goals);

// The machine the run took place on: processors, processor model, kernel.
std::string MachineDescription();

// The figures and verdicts as a table for the terminal.
std::string PlainReport(const Figures& figures, const std::vector<Verdict>& verdicts);

// The whole report in Markdown: date, machine, figures, goals, notes, then extra text as it stands.
std::string MarkdownReport(const Figures& figures, const std::vector<Verdict>& verdicts, int rounds,
                           const std::string& notes, const std::string& extra);

}  // namespace bench
