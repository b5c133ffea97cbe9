#include "e2e_scenarios.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pty_session.h"

namespace bench {
namespace {

// Keys as an xterm sends them with the keypad in application mode, as curses programs set it.
const std::string End = "\x1bOF";
const std::string Up = "\x1bOA";
const std::string Escape = "\x1b";

// Typed into the add screen; no generated list holds it, as generated names have no digits.
const std::string AddedName = "ADDED2BYBENCHMARK";

constexpr int StartsPerRound = 5;
constexpr int AddsPerSession = 3;

// What a user would show instead of vandlock's menu: the same four commands.
const std::vector<std::string> DialogMenu = {
    "dialog", "--menu", "Select an option", "14", "50", "4", "R", "Reset list", "A",
    "Add a name to list", "L", "List names on list", "D", "Delete a name from list"};

long SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<long>(size);
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string ListLabel(long names) {
  const std::string digits = std::to_string(names);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + (names == 1 ? " name" : " names");
}

Scenarios::Scenarios(std::string programDir, ListSizes sizes, int displayMs)
    : programDir_(std::move(programDir)), sizes_(sizes), displayMs_(displayMs) {
  lists_ = std::make_unique<WorkDirectory>("lists");
  const std::vector<std::string> all = FirstNames(static_cast<std::size_t>(sizes_.large));
  for (long size : {sizes_.small, sizes_.medium, sizes_.large, sizes_.viewer}) {
    const auto count = static_cast<std::size_t>(size);
    WriteList(ListFile(size),
              std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(count)));
    // The delete box takes names of up to 30 characters.
    std::size_t middle = count / 2;
    while (middle + 1 < count && all[middle].size() > 30) ++middle;
    middleNames_[size] = all[middle];
  }
}

std::string Scenarios::ListFile(long names) const {
  return lists_->File("list-" + std::to_string(names) + ".lst");
}

void Scenarios::Problem(const std::string& text) { problems_.push_back(text); }

bool Scenarios::Installed(const std::string& tool) {
  if (OnPath(tool)) return true;
  const std::string note = tool + " is not installed: its figures are missing";
  if (std::find(skipped_.begin(), skipped_.end(), note) == skipped_.end()) skipped_.push_back(note);
  return false;
}

// A response that never came is a problem, not a figure.
bool Scenarios::Record(Figures& figures, const std::string& name, double ms) {
  if (ms < 0) {
    Problem(name + ": no response");
    return false;
  }
  figures.Add(name, "ms", ms);
  return true;
}

void Scenarios::RunRound(Figures& figures) {
  Starts(figures);
  VandlockOnList(figures, sizes_.small);
  DemoOne(figures);
  DemoTwo(figures);
  Pager(figures);
  Viewer(figures);
  ShellTools(figures, sizes_.medium);
  ShellTools(figures, sizes_.large);
  DiskFlush(figures, sizes_.large);
  VandlockOnList(figures, sizes_.medium);
  VandlockOnList(figures, sizes_.large);
}

// Start-up is the noisiest figure, so each round takes it several times, the programs and dialog
// in turn: from the start to the last byte of the first complete screen. Dialog's peak memory is
// read while it waits for its first key.
void Scenarios::Starts(Figures& figures) {
  const bool withDialog = Installed("dialog");
  WorkDirectory dir("starts");
  for (int i = 0; i < StartsPerRound; ++i) {
    if (withDialog) {
      PtySession s(DialogMenu, dir.Path());
      if (Record(figures, "dialog --menu: start to first frame", s.Await(s.Start()).ms) && i == 0) {
        figures.Add("dialog: peak memory", "KiB", static_cast<double>(s.PeakMemoryKb()));
      }
    }
    for (const char* program : {"vandlock", "zibdemo1", "zibdemo2"}) {
      PtySession s({Program(program)}, dir.Path());
      Record(figures, std::string(program) + ": start to first screen", s.Await(s.Start()).ms);
    }
  }
}

// The same steps on lists of every size: start, a key that is no command, add names, delete
// one, view the list and go to its end, leave.
void Scenarios::VandlockOnList(Figures& figures, long names) {
  WorkDirectory dir("vandlock");
  const std::string list = dir.File("VANDLOCK.LST");
  CopyFile(ListFile(names), list);
  const long sizeBefore = SizeOf(list);
  const std::string label = "vandlock (" + ListLabel(names) + "): ";
  PtySession s({Program("vandlock")}, dir.Path());
  if (!Record(figures, label + "start to main screen", s.Await(s.Start()).ms)) return;
  figures.Add(label + "key that changes nothing", "bytes",
              static_cast<double>(s.BytesWithin("q", 150)));
  for (int i = 0; i < AddsPerSession; ++i) {
    Record(figures, label + "A opens the add screen", s.Key("a").ms);
    s.Key(AddedName);
    Record(figures, label + "add a name (Return)", s.Key("\r").ms);
  }
  Record(figures, label + "D opens the delete box", s.Key("d").ms);
  s.Key(middleNames_[names]);
  s.Key("\r");
  s.Key("y");
  Record(figures, label + "delete a name (Return)", s.Key("\r").ms);
  Record(figures, label + "L opens the viewer", s.Key("l").ms);
  Record(figures, label + "End in the viewer", s.Key(End).ms);
  s.Key("x");
  figures.Add(label + "peak memory", "KiB", static_cast<double>(s.PeakMemoryKb()));
  Record(figures, label + "Escape to end", s.KeyToEnd(Escape).ms);
  const long expected = sizeBefore + AddsPerSession * static_cast<long>(AddedName.size() + 2) -
                        static_cast<long>(middleNames_[names].size() + 2);
  if (SizeOf(list) != expected) Problem(label + "the list is not as the add and delete leave it");
}

void Scenarios::Viewer(Figures& figures) {
  WorkDirectory dir("viewer");
  CopyFile(ListFile(sizes_.viewer), dir.File("VANDLOCK.LST"));
  const std::string label = "vandlock viewer (" + ListLabel(sizes_.viewer) + "): ";
  PtySession s({Program("vandlock")}, dir.Path());
  if (!Record(figures, label + "start", s.Await(s.Start()).ms)) return;
  Record(figures, label + "L opens it", s.Key("l").ms);
  Record(figures, label + "End", s.Key(End).ms);
  Record(figures, label + "Up after End", s.Key(Up).ms);
  s.Key("x");
  s.KeyToEnd(Escape);
}

void Scenarios::Pager(Figures& figures) {
  if (!Installed("less")) return;
  WorkDirectory dir("less");
  CopyFile(ListFile(sizes_.viewer), dir.File("VANDLOCK.LST"));
  const std::string label = "less (" + ListLabel(sizes_.viewer) + "): ";
  PtySession s({"less", "VANDLOCK.LST"}, dir.Path());
  if (!Record(figures, label + "first frame", s.Await(s.Start()).ms)) return;
  Record(figures, label + "End", s.Key(End).ms);
  figures.Add("less: peak memory", "KiB", static_cast<double>(s.PeakMemoryKb()));
  s.KeyToEnd("q");
}

void Scenarios::DemoOne(Figures& figures) {
  WorkDirectory dir("zibdemo1");
  PtySession s({Program("zibdemo1")}, dir.Path());
  if (s.Await(s.Start()).ms < 0) return Problem("zibdemo1: no first screen");
  figures.Add("zibdemo1: peak memory", "KiB", static_cast<double>(s.PeakMemoryKb()));
  Record(figures, "zibdemo1: Escape to end", s.KeyToEnd(Escape).ms);
}

// The display's cost is its time on a processor over the passes it drew, each pass one burst of
// output after its pause.
void Scenarios::DemoTwo(Figures& figures) {
  WorkDirectory dir("zibdemo2");
  PtySession s({Program("zibdemo2")}, dir.Path());
  if (s.Await(s.Start()).ms < 0) return Problem("zibdemo2: no first screen");
  Record(figures, "zibdemo2: Return to command box", s.Key("\r").ms);
  s.Key("c");
  const long long before = s.CpuNs();
  const int passes = s.CountBursts(displayMs_, 60);
  const long long after = s.CpuNs();
  if (passes > 0 && before >= 0 && after >= before) {
    figures.Add("zibdemo2: CPU per display pass", "ms",
                static_cast<double>(after - before) / 1e6 / passes);
  } else {
    Problem("zibdemo2: no display passes seen");
  }
  figures.Add("zibdemo2: peak memory", "KiB", static_cast<double>(s.PeakMemoryKb()));
  s.Key("x");
  Record(figures, "zibdemo2: Escape to end", s.KeyToEnd(Escape).ms);
}

// What a user would run instead: the name filtered out into a copy and the copy put back, the
// lines counted, a line appended by the shell.
void Scenarios::ShellTools(Figures& figures, long names) {
  WorkDirectory dir("shell");
  const std::string list = dir.File("list");
  CopyFile(ListFile(names), list);
  const long sizeBefore = SizeOf(list);
  const std::string name = middleNames_[names];
  const double grep =
      RunTimed({"grep", "-vxF", "-e", name + "\r", "list"}, dir.Path(), dir.File("copy"));
  const double copy = RunTimed({"cp", "copy", "list"}, dir.Path());
  const std::string label = " (" + ListLabel(names) + ")";
  if (grep >= 0 && copy >= 0) figures.Add("grep -vxF and copy back" + label, "ms", grep + copy);
  if (SizeOf(list) != sizeBefore - static_cast<long>(name.size() + 2)) {
    Problem("grep -vxF" + label + " did not remove the one line");
  }
  Record(figures, "wc -l" + label, RunTimed({"wc", "-l", "list"}, dir.Path()));
  Record(figures, "sh -c 'echo NAME >> list'" + label,
         RunTimed({"sh", "-c", "echo " + AddedName + " >> list"}, dir.Path()));
}

// The disk's own part of a deletion: a list of this size written afresh and flushed to disk.
void Scenarios::DiskFlush(Figures& figures, long names) {
  WorkDirectory dir("flush");
  const std::string bytes = ReadAll(ListFile(names));
  const int fd = open(dir.File("flushed").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Problem("cannot write a file to flush");
  const auto start = Clock::now();
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const auto flushStart = Clock::now();
  const bool flushed = fsync(fd) == 0;
  const auto end = Clock::now();
  close(fd);
  if (!written || !flushed) return Problem("writing and flushing a list failed");
  const std::string label = " (" + ListLabel(names) + ")";
  figures.Add("write a list" + label, "ms", MsBetween(start, flushStart));
  figures.Add("flush it to disk (fsync)" + label, "ms", MsBetween(flushStart, end));
}

}  // namespace bench
