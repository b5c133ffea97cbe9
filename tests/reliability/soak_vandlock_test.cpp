// vandlock fed a long seeded stream of random keys, one whole command at a time, each run in its
// own session that ends with Escape. After every command the list on disk is exactly what a model
// of the adds, deletions and resets made of it, and every line in it is an upper-cased name that
// the input field accepts, ending with 13 10; VANDLOCK.BAK holds the list as it was before the
// last reset or deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "headless_backend.h"
#include "scratch_dir.h"
#include "soak_keys.h"
#include "vandlock.h"

using namespace zib;

namespace {

using platform::ExtendedKey;
using platform::HeadlessConsole;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

constexpr char Return = '\r';
constexpr int AddWidth = 40;
constexpr int DeleteWidth = 30;
const std::string NameCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ./:\\";

// --- The model -------------------------------------------------------------------------------

bool Accepted(unsigned char ch) {
  return ch != 0 && NameCharacters.find(static_cast<char>(ch)) != std::string::npos;
}

// What an input field of the width returns for the keys typed into it (Return not included).
std::string FieldText(const std::string& typed, int width) {
  std::string text;
  const std::size_t mouseBytes = zib::platform::MouseWheel(true, 1, 1).size();
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char c = typed[i];
    const auto ch = static_cast<unsigned char>(c);
    if (ch == 0 && i + 1 < typed.size() && static_cast<unsigned char>(typed[i + 1]) == 0xFF) {
      i += mouseBytes - 1;  // the mouse types nothing
      continue;
    }
    if (Accepted(ch) && static_cast<int>(text.size()) < width) text.push_back(c);
    if (ch == key::Backspace && !text.empty()) text.pop_back();
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(UpperCase(static_cast<unsigned char>(c)));
  return text;
}

// The list: missing, or its lines (none for a list of 0 bytes); and the backup a reset or a
// deletion leaves, the list as it was.
struct ListModel {
  std::optional<std::vector<std::string>> lines;
  std::optional<std::string> backup;

  std::string Bytes() const {
    if (!lines) return "<missing>";
    std::string bytes;
    for (const std::string& line : *lines) bytes += line + "\r\n";
    return bytes;
  }
  // A list of 0 bytes reads as one empty line.
  bool Holds(const std::string& name) const {
    if (!lines) return false;
    if (lines->empty()) return name.empty();
    return std::find(lines->begin(), lines->end(), name) != lines->end();
  }
  void Remove(const std::string& name) {
    backup = Bytes();
    std::erase(*lines, name);
    if (lines->empty()) lines->push_back("");  // the copy back writes one empty line
  }
  void Reset() {
    if (lines) backup = Bytes();
    lines = std::vector<std::string>{};
  }
};

// --- Commands --------------------------------------------------------------------------------

struct Tally {
  long commands = 0, adds = 0, invalidAdds = 0, deletions = 0, aborted = 0, notFound = 0;
  long resets = 0, views = 0, emptyViews = 0, helps = 0, ignored = 0, keys = 0;
};

class CommandMaker {
 public:
  CommandMaker(unsigned seed, ListModel& list, Tally& tally) : keys_(seed), list_(list), tally_(tally) {}

  std::string Next() {
    switch (keys_.Below(20)) {
      case 0: case 1: case 2: case 3: case 4: case 5: return Add();
      case 6: case 7: case 8: case 9: case 10: return Delete();
      case 11: ++tally_.resets; list_.Reset(); return keys_.Pick({"r", "R"});
      case 12: case 13: case 14: return View();
      case 15: ++tally_.helps; return "\x08" + WaitJunk() + "\r";
      default:
        // The wheel gives nothing on the main screen; clicks would run commands.
        ++tally_.ignored;
        return keys_.Junk(1 + keys_.Below(6), "rRaAlLdD\x08\x1b") + (keys_.Chance(0.3) ? keys_.AnyNotch() : "");
    }
  }

 private:
  char AnyNameCharacter() {
    return NameCharacters[static_cast<std::size_t>(keys_.Below(static_cast<int>(NameCharacters.size())))];
  }
  // Typing into a field: mostly characters it takes, now and then anything else (the mouse, which
  // types nothing, included) or a character taken back with Backspace.
  std::string Typing(const std::string& intended, double noise) {
    std::string typed;
    for (char c : intended) {
      if (keys_.Chance(noise)) {
        typed += keys_.Chance(0.5) ? keys_.AnyExtended()
                                   : std::string(1, static_cast<char>(keys_.Character("\r")));
      }
      if (keys_.Chance(noise)) typed += keys_.AnyMouse();
      if (keys_.Chance(noise)) typed += std::string(1, AnyNameCharacter()) + "\x08";
      typed += keys_.Chance(0.5) ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return typed;
  }
  std::string RandomName(int maxLength) {
    std::string name;
    const int length = keys_.Chance(0.05) ? 0 : 1 + keys_.Below(maxLength);
    for (int i = 0; i < length; ++i) name += AnyNameCharacter();
    return name;
  }
  std::string WaitJunk() { return keys_.Junk(keys_.Below(4), "\r"); }

  std::string Add() {
    const std::string typed = Typing(RandomName(AddWidth + 5), 0.08);
    const std::string name = Upper(FieldText(typed, AddWidth));
    if (name.empty()) {
      ++tally_.invalidAdds;
      return "a" + typed + "\r" + WaitJunk() + "\r";
    }
    ++tally_.adds;
    if (!list_.lines) list_.lines = std::vector<std::string>{};
    list_.lines->push_back(name);
    return "a" + typed + "\r";
  }

  std::string Delete() {
    std::string intended = RandomName(DeleteWidth);
    if (list_.lines && !list_.lines->empty() && keys_.Chance(0.8)) {
      intended = (*list_.lines)[static_cast<std::size_t>(keys_.Below(static_cast<int>(list_.lines->size())))];
    }
    const std::string typedName = Typing(intended, 0.01);
    const std::string name = Upper(FieldText(typedName, DeleteWidth));
    const std::string typedAnswer = keys_.Pick<std::string>({"y", "Y", "y", "Yes", "n", "", "!", "\x08y"});
    const std::string answer = FieldText(typedAnswer, 1);
    const bool confirmed = !answer.empty() && UpperCase(static_cast<unsigned char>(answer[0])) == 'Y';
    std::string keys = "d" + typedName + "\r" + typedAnswer + "\r";
    if (!list_.Holds(name)) {
      ++tally_.notFound;
      return keys + WaitJunk() + "\r" + WaitJunk() + "\r";
    }
    if (!confirmed) {
      ++tally_.aborted;
      return keys + WaitJunk() + "\r";
    }
    ++tally_.deletions;
    list_.Remove(name);
    return keys;
  }

  // The viewer pages with the cursor keys and the wheel until X or Return (clicks give nothing
  // there); a missing or empty list shows a box until Return instead.
  std::string View() {
    const bool hasBytes = list_.lines && !list_.Bytes().empty();
    if (!hasBytes) {
      ++tally_.emptyViews;
      return "l" + WaitJunk() + "\r";
    }
    ++tally_.views;
    std::string keys = "l";
    for (int i = keys_.Below(30); i > 0; --i) {
      if (keys_.Chance(0.1)) {
        keys += keys_.AnyMouse();
      } else if (keys_.Chance(0.8)) {
        keys += ExtendedKey(keys_.Pick({scan::Up, scan::Down, scan::PageUp, scan::PageDown, scan::Home,
                                        scan::End, scan::F1, scan::Left, scan::F2}));
      } else {
        keys += static_cast<char>(keys_.Character("xX\r"));
      }
    }
    return keys + keys_.Pick<std::string>({"x", "X", "\r"});
  }

  soak::Keys keys_;
  ListModel& list_;
  Tally& tally_;
};

// Every line ends with 13 10 and is an upper-cased name of 1 to 40 accepted characters; only the
// first may be the empty line that deleting the last name leaves.
void ExpectWellFormed(const std::string& bytes) {
  if (bytes == "<missing>") return;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a line without its line end";
    const std::string line = bytes.substr(start, end - start);
    EXPECT_TRUE((!line.empty() || start == 0) && line.size() <= AddWidth && line == Upper(line)) << line;
    for (char c : line) EXPECT_TRUE(Accepted(static_cast<unsigned char>(c))) << line;
    start = end + 2;
  }
}

void ExpectOnlyListFiles() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "VANDLOCK.LST" || name == "VANDLOCK.TMP" || name == "VANDLOCK.HLP" ||
                name == "VANDLOCK.BAK")
        << name;
  }
  if (testing_support::FileExists("VANDLOCK.TMP")) {
    EXPECT_EQ(ReadBytes("VANDLOCK.TMP"), "");
  }
}

}  // namespace

TEST(VandlockSoak, EveryCommandLeavesTheListTheModelExpects) {
  ScratchDirectory dir;
  WriteBytes("VANDLOCK.HLP", "R  Reset\r\nA  Add\r\nL  List\r\nD  Delete\r\nESC  Leave\r\n");
  const long budget = soak::KeyBudget(100000);
  ListModel list;
  Tally tally;
  CommandMaker maker(20240607, list, tally);
  while (tally.keys < budget) {
    const std::string command = maker.Next();
    ++tally.commands;
    HeadlessConsole console(command + "\x1b");
    const int exitCode = console.Run(RunVandlock);
    tally.keys += static_cast<long>(console.KeysRead());
    ASSERT_EQ(exitCode, 0) << "command " << tally.commands << ": " << testing::PrintToString(command)
                           << "\n" << console.Output();
    ASSERT_EQ(console.KeysLeft(), 0u) << "command " << tally.commands;
    const std::string bytes = ReadBytes("VANDLOCK.LST");
    ASSERT_EQ(bytes, list.Bytes()) << "command " << tally.commands << ": " << testing::PrintToString(command);
    ExpectWellFormed(bytes);
    ExpectOnlyListFiles();
    ASSERT_EQ(ReadBytes("VANDLOCK.BAK"), list.backup.value_or("<missing>"))
        << "command " << tally.commands << ": " << testing::PrintToString(command);
    if (testing::Test::HasFailure()) return;
  }
  std::cout << "[soak] vandlock: " << tally.keys << " keys in " << tally.commands << " commands: "
            << tally.adds << " adds, " << tally.invalidAdds << " empty adds, " << tally.deletions
            << " deletions, " << tally.aborted << " aborted, " << tally.notFound << " not found, "
            << tally.resets << " resets, " << tally.views << " views, " << tally.emptyViews
            << " empty views, " << tally.helps << " helps, " << tally.ignored << " ignored\n";
  EXPECT_GT(tally.deletions, 0);
  EXPECT_GT(tally.views, 0);
}
