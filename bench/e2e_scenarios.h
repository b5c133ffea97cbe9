// What one round of the end-to-end benchmark does: each program and each tool it is measured
// against, run once, their figures added under fixed names.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "figures.h"
#include "name_list.h"

namespace bench {

struct ListSizes {
  long small = 10;
  long medium = 100'000;
  long large = 1'000'000;
  long viewer = 32'767;
};

// "1,000,000 names"
std::string ListLabel(long names);

class Scenarios {
 public:
  // Lists are made once, in a work directory of their own.
  Scenarios(std::string programDir, ListSizes sizes, int displayMs);

  // One round; figures go to `figures`, anything that did not go as it should to Problems().
  void RunRound(Figures& figures);

  const std::vector<std::string>& Problems() const { return problems_; }
  const std::vector<std::string>& Skipped() const { return skipped_; }
  const ListSizes& Sizes() const { return sizes_; }

  // Only vandlock's session on the list of that many names (start, adds, a deletion, the viewer).
  void ListSession(Figures& figures, long names) { VandlockOnList(figures, names); }

 private:
  std::string Program(const std::string& name) const { return programDir_ + "/" + name; }
  std::string ListFile(long names) const;
  void Problem(const std::string& text);
  bool Installed(const std::string& tool);
  bool Record(Figures& figures, const std::string& name, double ms);

  void Starts(Figures& figures);
  void VandlockOnList(Figures& figures, long names);
  void Viewer(Figures& figures);
  void Pager(Figures& figures);
  void DemoOne(Figures& figures);
  void DemoTwo(Figures& figures);
  void ShellTools(Figures& figures, long names);
  void DiskFlush(Figures& figures, long names);

  std::string programDir_;
  ListSizes sizes_;
  int displayMs_;
  std::unique_ptr<WorkDirectory> lists_;
  std::map<long, std::string> middleNames_;  // the name a deletion removes, per list size
  std::vector<std::string> problems_;
  std::vector<std::string> skipped_;  // tools that are not installed
};

}  // namespace bench
