// vandlist, the lockout list from the command line: its arguments, its checks on names, its exit
// statuses, and the list it leaves on disk, byte for byte the list vandlock leaves after the same
// changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "headless_backend.h"
#include "scratch_dir.h"
#include "vandlist.h"
#include "vandlist_run.h"
#include "vandlock.h"
#include "zib_version.h"

using namespace zib;

using platform::HeadlessConsole;
using testing_support::FileExists;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

namespace {

using Outcome = testing_support::VandlistOutcome;

// Keeps each case down to its arguments. The outcome carries the exit status, standard output and
// standard error.
Outcome Vandlist(const std::vector<std::string>& args) { return testing_support::RunVandlistHere(args); }

// Sorted so the result can be compared whole against an expected vector. In byte order, uppercase
// names come before lowercase ones, as in {"VANDLOCK.BAK", "VANDLOCK.TMP", "vandlock.lst"}.
std::vector<std::string> FilesHere() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// 26 letters, 10 digits and 5 more letters make 41 characters, one over the 40 the help allows.
// Its first 40 characters serve as the longest valid name.
const std::string FortyOne = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDE";
// A 300-character line, then BOB, then a 256-character last line with no line end. Both long lines
// are over 255 characters.
const std::string LongLineList = std::string(300, 'X') + "\r\nBOB\r\n" + std::string(256, 'Y');

}  // namespace

// --- Arguments and names ------------------------------------------------------------------

TEST(Vandlist, RefusesBadArgumentsAndNamesAndLeavesTheListAlone) {
  const std::string list = "ANN\r\nBOB\r\n";
  // Empty names, any byte outside the allowed set, and 41 characters are refused alike for add,
  // delete and check. A byte that cannot be shown appears in the message as \x with two uppercase
  // hex digits, one escape per byte, so a trailing 13 reads as 'BOB\x0D'.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // a part of the message on standard error
  } cases[] = {
      {"no command", {}, "no command given"},
      {"unknown command", {"remove", "bob"}, "unknown command 'remove'"},
      {"unknown option", {"--force", "add", "bob"}, "unknown option --force"},
      {"add without a name", {"add"}, "add takes exactly one NAME"},
      {"add with two names", {"add", "al", "smith"}, "add takes exactly one NAME"},
      {"print with a name", {"print", "bob"}, "print takes no name"},
      {"folder option without its folder", {"print", "-C"}, "option -C needs a value"},
      {"empty folder", {"--folder=", "print"}, "is empty"},
      {"wait that is no number", {"--wait", "soon", "add", "eve"}, "--wait needs a number"},
      {"negative wait", {"-w", "-1", "add", "eve"}, "--wait needs a number"},
      {"empty name to add", {"add", ""}, "is not a valid name"},
      {"empty name to delete", {"delete", ""}, "is not a valid name"},
      {"empty name to check", {"check", ""}, "is not a valid name"},
      {"a dash", {"add", "bob-smith"}, "'bob-smith' is not a valid name"},
      {"an underscore", {"delete", "bob_smith"}, "is not a valid name"},
      {"a comma", {"check", "smith,bob"}, "is not a valid name"},
      {"a semicolon", {"add", "bob;rm"}, "is not a valid name"},
      {"a tab", {"add", "bob\tsmith"}, "is not a valid name"},
      {"a carriage return, shown escaped", {"add", "BOB\r"}, "'BOB\\x0D' is not a valid name"},
      {"a line feed", {"add", "EVE\nMALLORY"}, "is not a valid name"},
      {"a byte above 127", {"add", "Z\xc3\xa9ro"}, "'Z\\xC3\\xA9ro' is not a valid name"},
      {"a control character 26", {"add", "A\x1a"}, "is not a valid name"},
      {"41 characters to add", {"add", FortyOne}, "is not a valid name"},
      {"41 characters to delete", {"delete", FortyOne}, "is not a valid name"},
      {"41 characters to check", {"check", FortyOne}, "is not a valid name"},
  };
  // Each case gets a fresh folder holding the same list. A refused call must write nothing to
  // standard output, leave the list unchanged and create no work or backup file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    WriteBytes("VANDLOCK.LST", list);
    const Outcome outcome = Vandlist(c.args);
    EXPECT_EQ(outcome.status, vandlist_status::Error);
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadBytes("VANDLOCK.LST"), list);
    EXPECT_EQ(FilesHere(), std::vector<std::string>{"VANDLOCK.LST"});
  }
}

TEST(Vandlist, AcceptsEveryCharacterOfTheAddScreenAndFortyOfThem) {
  ScratchDirectory dir;
  // The allowed characters are blank, dot, slash, the ten digits, colon, backslash and the 26
  // letters, 41 in all. They go in as 20 and 21 because one name of 41 would be refused. The first
  // 20 end at "abcde".
  const std::string every = " ./0123456789:\\abcdefghijklmnopqrstuvwxyz";  // 41: split in two
  ASSERT_EQ(Vandlist({"add", every.substr(0, 20)}).status, vandlist_status::Done);
  ASSERT_EQ(Vandlist({"add", every.substr(20)}).status, vandlist_status::Done);
  const std::string forty = FortyOne.substr(0, 40);
  ASSERT_EQ(Vandlist({"add", forty}).status, vandlist_status::Done);
  // Letters are stored in uppercase and the other characters as given, each name on its own CR LF
  // line.
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"),
            " ./0123456789:\\ABCDE\r\nFGHIJKLMNOPQRSTUVWXYZ\r\n" + forty + "\r\n");
  EXPECT_EQ(Vandlist({"check", forty}).status, vandlist_status::Done);
  // After the 40-character name is deleted, a check on it gives NotFound, so delete and check both
  // match on the full name.
  EXPECT_EQ(Vandlist({"delete", forty}).status, vandlist_status::Done);
  EXPECT_EQ(Vandlist({"check", forty}).status, vandlist_status::NotFound);
}

TEST(Vandlist, HelpAndVersion) {
  const Outcome help = Vandlist({"--help"});
  EXPECT_EQ(help.status, vandlist_status::Done);
  // The usage text must open with the add form.
  EXPECT_EQ(help.out.rfind("Usage: vandlist [OPTION]... add NAME\n", 0), 0u) << help.out;
  // The parts cover each command, the folder and wait options, the rule on name length, and the
  // exit-status section, including its row for 3.
  for (const char* part : {"delete NAME", "check NAME", "print", "-C, --folder DIR", "--wait",
                           "1 to 40 characters", "Exit status:", "  3  "}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    // Every help line must fit in 79 columns.
    EXPECT_LE(line.size(), 79u) << "too wide for a terminal: " << line;
  }
  EXPECT_EQ(Vandlist({"add", "bob", "-h"}).out, help.out);  // help wins, and nothing is added
  // The version line is "vandlist (zib) ", then ZIB_VERSION, then a newline.
  EXPECT_EQ(Vandlist({"--version"}).out, std::string("vandlist (zib) ") + ZIB_VERSION + "\n");
  EXPECT_EQ(Vandlist({"-V"}).status, vandlist_status::Done);
}

// --- Exit statuses --------------------------------------------------------------------------

TEST(Vandlist, ExitStatusTellsFoundNotFoundAndNoList) {
  // Status 0 means found or done, and 1 means not found. check and delete give 1 for an unlisted
  // name or a missing list, while print gives 1 only when there is no list. check matches a whole
  // line after uppercasing the name, so "BOBBY" and "BOB " are misses. print drops empty lines,
  // ends each line with LF alone and stops at the first 26. Deleting the only name leaves one
  // empty line, "\r\n", not an empty file.
  const struct {
    const char* name;
    const char* listBefore;  // nullptr: no list
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* listAfter;  // nullptr: as before (or still missing)
  } cases[] = {
      {"check a listed name in another case", "ANN\r\nBOB\r\n", {"check", "bob"}, 0, "", nullptr},
      {"check a name not listed", "ANN\r\nBOB\r\n", {"check", "eve"}, 1, "", nullptr},
      {"check without a list", nullptr, {"check", "bob"}, 1, "", nullptr},
      {"check on an empty list", "", {"check", "bob"}, 1, "", nullptr},
      {"check is exact: no part of a line", "BOBBY\r\n", {"check", "bob"}, 1, "", nullptr},
      {"check keeps blanks", "BOB \r\n", {"check", "bob"}, 1, "", nullptr},
      {"delete a name not listed", "ANN\r\nBOB\r\n", {"delete", "eve"}, 1, "", nullptr},
      {"delete without a list", nullptr, {"delete", "bob"}, 1, "", nullptr},
      {"print without a list", nullptr, {"print"}, 1, "", nullptr},
      {"print an empty list", "", {"print"}, 0, "", nullptr},
      {"print a list of one empty line", "\r\n", {"print"}, 0, "", nullptr},
      {"print the names as they stand", "ANN\r\n\r\nBOB\r\nANN\r\nAL SMITH", {"print"}, 0,
       "ANN\nBOB\nANN\nAL SMITH\n", nullptr},
      {"print stops at a 26", "ANN\r\nBOB\r\n\x1a" "CY\r\n", {"print"}, 0, "ANN\nBOB\n", nullptr},
      {"add makes a missing list", nullptr, {"add", "eve"}, 0, "", "EVE\r\n"},
      {"add to an empty list", "", {"add", "Eve"}, 0, "", "EVE\r\n"},
      {"add a name already listed", "EVE\r\n", {"add", "eve"}, 0, "", "EVE\r\nEVE\r\n"},
      {"add keeps blanks", "ANN\r\n", {"add", " al  smith "}, 0, "", "ANN\r\n AL  SMITH \r\n"},
      {"add ALL", "ANN\r\n", {"add", "all"}, 0, "", "ANN\r\nALL\r\n"},
      {"add after a last line without a line end", "ANN", {"add", "bob"}, 0, "", "ANN\r\nBOB\r\n"},
      {"delete every copy, keeping the order", "ANN\r\nBOB\r\nCY\r\nBOB\r\nDEE", {"delete", "Bob"},
       0, "", "ANN\r\nCY\r\nDEE\r\n"},
      {"delete the last name", "BOB\r\n", {"delete", "bob"}, 0, "", "\r\n"},
      {"options after the command", "ANN\r\n", {"add", "bob", "-C", "."}, 0, "", "ANN\r\nBOB\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    // A nullptr list means no file is written, so the case starts with no list.
    if (c.listBefore != nullptr) WriteBytes("VANDLOCK.LST", c.listBefore);
    const Outcome outcome = Vandlist(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    // For cases with no list before and none expected after, this relies on ReadBytes giving
    // "<missing>" for an absent file. That also checks that no list was created.
    const std::string before = c.listBefore != nullptr ? c.listBefore : "<missing>";
    EXPECT_EQ(ReadBytes("VANDLOCK.LST"), c.listAfter != nullptr ? c.listAfter : before);
    // A lookup or a print says nothing on standard error unless something went wrong.
    if (c.status == 0 || c.args[0] == "check") {
      EXPECT_EQ(outcome.err, "");
    }
  }
}

TEST(Vandlist, WorksOnTheFolderGiven) {
  ScratchDirectory dir;
  std::filesystem::create_directory("srv");
  // The folder can be given four ways: -C DIR, --folder DIR with a trailing slash, --folder=DIR,
  // and -CDIR.
  ASSERT_EQ(Vandlist({"-C", "srv", "add", "bob"}).status, vandlist_status::Done);
  ASSERT_EQ(Vandlist({"--folder", "srv/", "add", "cy"}).status, vandlist_status::Done);
  ASSERT_EQ(Vandlist({"--folder=srv", "delete", "bob"}).status, vandlist_status::Done);
  EXPECT_EQ(Vandlist({"-Csrv", "print"}).out, "CY\n");
  EXPECT_EQ(ReadBytes("srv/VANDLOCK.LST"), "CY\r\n");
  EXPECT_FALSE(FileExists("VANDLOCK.LST"));

  WriteBytes("plain", "");
  // Giving an ordinary file or a folder that does not exist as the folder is an error naming it.
  // The missing folder must not be created, and the file must stay empty.
  for (const char* folder : {"plain", "nowhere"}) {
    SCOPED_TRACE(folder);
    const Outcome outcome = Vandlist({"-C", folder, "add", "bob"});
    EXPECT_EQ(outcome.status, vandlist_status::Error);
    EXPECT_NE(outcome.err.find(folder), std::string::npos) << outcome.err;
  }
  EXPECT_FALSE(FileExists("nowhere"));
  EXPECT_EQ(ReadBytes("plain"), "");
}

// --- The same list as vandlock's ------------------------------------------------------------

namespace {

// One change, as vandlist arguments and as vandlock keys (Escape follows).
struct Change {
  std::vector<std::string> args;
  // The vandlock keystrokes for the same change. Escape is added by the caller to leave the
  // program.
  std::string keys;
};

// a, then the name, then Return.
Change Add(const std::string& name) { return {{"add", name}, "a" + name + "\r"}; }
// d, then the name and Return, then y and Return.
Change Delete(const std::string& name) { return {{"delete", name}, "d" + name + "\ry\r"}; }

}  // namespace

TEST(Vandlist, LeavesTheListByteForByteAsVandlockDoes) {
  // The cases cover a missing list, duplicate adds, deleting the first, a middle and the last
  // line, a list whose last line has no line end, a 26 with bytes after it, and lines over 255
  // characters.
  const struct {
    const char* name;
    const char* listBefore;  // nullptr: no list
    std::vector<Change> changes;
  } cases[] = {
      {"first add makes the list", nullptr, {Add("bob")}},
      {"adds in order, duplicates kept", nullptr,
       {Add("bob"), Add("al smith"), Add("bob"), Add("c:\\x/y.z")}},
      {"delete the first, a middle and the last line", "ANN\r\nBOB\r\nCY\r\nDEE\r\nEVE\r\n",
       {Delete("ann"), Delete("dee"), Delete("eve")}},
      {"delete the only name, then add after the empty line", "BOB\r\n",
       {Delete("bob"), Add("cy")}},
      {"hand-edited list without a last line end", "ANN\r\nBOB", {Add("cy"), Delete("ann")}},
      {"delete from a list without a last line end", "ANN\r\nBOB", {Delete("ann")}},
      {"a 26 and what follows is cut before an add", "ANN\r\n\x1a\x1a", {Add("bob")}},
      {"lines of over 255 characters in a deletion", LongLineList.c_str(), {Delete("bob")}},
  };
  // Each case runs the same changes in two fresh folders, once as vandlock keystrokes and once as
  // vandlist arguments, then compares the final bytes. ASSERT stops the whole test at the first
  // change that fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string byVandlock;
    std::string byVandlist;
    {
      ScratchDirectory dir;
      if (c.listBefore != nullptr) WriteBytes("VANDLOCK.LST", c.listBefore);
      for (const Change& change : c.changes) {
        // Each change is a separate vandlock run ending in Escape, so nothing passes between
        // changes except the file.
        HeadlessConsole console(change.keys + "\x1b");
        ASSERT_EQ(console.Run(RunVandlock), 0) << change.keys;
      }
      byVandlock = ReadBytes("VANDLOCK.LST");
    }
    {
      ScratchDirectory dir;
      if (c.listBefore != nullptr) WriteBytes("VANDLOCK.LST", c.listBefore);
      for (const Change& change : c.changes) {
        const Outcome outcome = Vandlist(change.args);
        ASSERT_EQ(outcome.status, vandlist_status::Done) << outcome.err;
      }
      byVandlist = ReadBytes("VANDLOCK.LST");
    }
    EXPECT_EQ(byVandlist, byVandlock);
  }
}

TEST(Vandlist, ExistingSpellingOfTheListIsKept) {
  ScratchDirectory dir;
  WriteBytes("vandlock.lst", "ANN\r\n");
  ASSERT_EQ(Vandlist({"add", "bob"}).status, vandlist_status::Done);
  ASSERT_EQ(Vandlist({"delete", "ann"}).status, vandlist_status::Done);
  EXPECT_EQ(Vandlist({"print"}).out, "BOB\n");
  // The lowercase list keeps its spelling. The backup and work files are made in uppercase and
  // left in place, and the work file is empty at the end.
  EXPECT_EQ(FilesHere(), (std::vector<std::string>{"VANDLOCK.BAK", "VANDLOCK.TMP", "vandlock.lst"}));
  EXPECT_EQ(ReadBytes("vandlock.lst"), "BOB\r\n");
  EXPECT_EQ(ReadBytes("VANDLOCK.TMP"), "");
}

TEST(Vandlist, OfTwoSpellingsTheExactNameIsTheList) {
  ScratchDirectory dir;
  WriteBytes("vandlock.lst", "ANN\r\n");
  WriteBytes("VANDLOCK.LST", "BOB\r\n");
  // When both spellings exist, only the uppercase name is read and changed, and the lowercase file
  // stays exactly as written.
  EXPECT_EQ(Vandlist({"check", "ann"}).status, vandlist_status::NotFound);
  EXPECT_EQ(Vandlist({"check", "bob"}).status, vandlist_status::Done);
  ASSERT_EQ(Vandlist({"add", "cy"}).status, vandlist_status::Done);
  ASSERT_EQ(Vandlist({"delete", "bob"}).status, vandlist_status::Done);
  EXPECT_EQ(Vandlist({"print"}).out, "CY\n");
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "CY\r\n");
  EXPECT_EQ(ReadBytes("vandlock.lst"), "ANN\r\n");
}

// --- Lists it may not read or change -------------------------------------------------------

namespace {

using testing_support::NobodyId;

Outcome VandlistInChild(const std::vector<std::string>& args, bool asNobody) {
  return testing_support::RunVandlistInChild(args, asNobody);
}

// Runs vandlist in a child process as the user with NobodyId.
Outcome VandlistAsNobody(const std::vector<std::string>& args) { return VandlistInChild(args, true); }

enum class Owner { NobodyUser, Root };

void GiveTo(const char* path, Owner owner) {
  // Only root may give a file to another user, so without root ownership stays with the test's own
  // user and only the mode bits take effect.
  if (::geteuid() != 0) return;
  // The same number serves as user and group id: NobodyId for the nobody user, 0 for root.
  const uid_t uid = owner == Owner::NobodyUser ? NobodyId : 0;
  if (::chown(path, uid, uid) != 0) ADD_FAILURE() << "chown " << path;
}

}  // namespace

TEST(Vandlist, ListItMayNotReadOrWriteIsAnErrorAndStaysAsItWas) {
  const std::string list = "ANN\r\nBOB\r\n";
  // A read-only list still lets check and print work. An unreadable list makes check give 2,
  // saying it cannot tell, rather than 1, so a miss is never reported when nothing was read. Each
  // message says what was not done.
  const struct {
    const char* name;
    Owner listOwner;
    mode_t listMode;  // 0: the list is a folder
    mode_t folderMode;
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {"read-only list: add", Owner::NobodyUser, 0444, 0755, {"add", "eve"}, 2, "EVE was not added"},
      {"read-only list: delete", Owner::NobodyUser, 0444, 0755, {"delete", "bob"}, 2, "nothing deleted"},
      {"read-only list: check still finds", Owner::NobodyUser, 0444, 0755, {"check", "bob"}, 0, ""},
      {"read-only list: print still prints", Owner::NobodyUser, 0444, 0755, {"print"}, 0, ""},
      {"another user's list: add", Owner::Root, 0644, 0755, {"add", "eve"}, 2, "EVE was not added"},
      {"another user's list: delete", Owner::Root, 0644, 0755, {"delete", "bob"}, 2,
       "nothing deleted"},
      {"unreadable list: check is an error, not a miss", Owner::NobodyUser, 0200, 0755,
       {"check", "bob"}, 2, "cannot tell whether BOB is in it"},
      {"unreadable list: check of an absent name too", Owner::NobodyUser, 0200, 0755,
       {"check", "eve"}, 2, "cannot tell whether EVE is in it"},
      {"unreadable list: print", Owner::NobodyUser, 0200, 0755, {"print"}, 2, "nothing printed"},
      {"unreadable list: delete", Owner::NobodyUser, 0200, 0755, {"delete", "bob"}, 2,
       "nothing deleted"},
      {"list is a folder: add", Owner::NobodyUser, 0, 0755, {"add", "eve"}, 2, "EVE was not added"},
      {"list is a folder: print", Owner::NobodyUser, 0, 0755, {"print"}, 2, "nothing printed"},
      {"read-only folder: delete", Owner::NobodyUser, 0644, 0555, {"delete", "bob"}, 2,
       "nothing deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    // The folder belongs to nobody, so the child may create work files in it unless folderMode
    // takes write permission away.
    GiveTo(".", Owner::NobodyUser);
    if (c.listMode == 0) {
      std::filesystem::create_directory("VANDLOCK.LST");
    } else {
      WriteBytes("VANDLOCK.LST", list);
      ::chmod("VANDLOCK.LST", c.listMode);
    }
    GiveTo("VANDLOCK.LST", c.listOwner);
    ::chmod(".", c.folderMode);
    const Outcome outcome = VandlistAsNobody(c.args);
    ::chmod(".", 0755);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    if (c.status == 0) {
      EXPECT_EQ(outcome.err, "");
    }
    if (c.args[0] == "print" && c.status == 0) {
      EXPECT_EQ(outcome.out, "ANN\nBOB\n");
    }
    if (c.listMode == 0) {
      EXPECT_TRUE(std::filesystem::is_directory("VANDLOCK.LST"));
    } else {
      ::chmod("VANDLOCK.LST", 0644);
      EXPECT_EQ(ReadBytes("VANDLOCK.LST"), list);
    }
    // Even when a change is refused, only the list, work and backup names may be present.
    for (const std::string& name : FilesHere()) {
      EXPECT_TRUE(name == "VANDLOCK.LST" || name == "VANDLOCK.TMP" || name == "VANDLOCK.BAK")
          << "left behind: " << name;
    }
  }
}

TEST(Vandlist, NoListInAReadOnlyFolderIsAnError) {
  ScratchDirectory dir;
  GiveTo(".", Owner::NobodyUser);
  ::chmod(".", 0555);
  const Outcome add = VandlistAsNobody({"add", "eve"});
  const Outcome check = VandlistAsNobody({"check", "eve"});
  ::chmod(".", 0755);
  // Creating the missing list in a read-only folder fails with an error, while check treats a
  // missing list as holding no names and gives NotFound.
  EXPECT_EQ(add.status, vandlist_status::Error) << add.err;
  EXPECT_EQ(check.status, vandlist_status::NotFound) << check.err;
  // Nothing may be created.
  EXPECT_TRUE(FilesHere().empty());
}

// --- Folders where others may plant files ---------------------------------------------------

TEST(Vandlist, RefusesLinksAndFilesPlantedToRedirectIt) {
  const std::string list = "ANN\r\nBOB\r\n";
  const std::string victim = "precious\r\n";
  enum class Plant { FifoList, ListToDevZero, WorkFileToOutside, ForeignListLink };
  const struct {
    const char* name;
    Plant plant;
    std::vector<std::string> args;
  } cases[] = {
      {"list is a FIFO: add", Plant::FifoList, {"add", "eve"}},
      {"list is a FIFO: delete", Plant::FifoList, {"delete", "bob"}},
      {"list is a FIFO: check", Plant::FifoList, {"check", "bob"}},
      {"list is a FIFO: print", Plant::FifoList, {"print"}},
      {"list links to /dev/zero: add", Plant::ListToDevZero, {"add", "eve"}},
      {"list links to /dev/zero: check", Plant::ListToDevZero, {"check", "bob"}},
      {"list links to /dev/zero: print", Plant::ListToDevZero, {"print"}},
      {"work file links outside: delete", Plant::WorkFileToOutside, {"delete", "bob"}},
      {"another user's link as list: add", Plant::ForeignListLink, {"add", "eve"}},
      {"another user's link as list: delete", Plant::ForeignListLink, {"delete", "precious"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    std::filesystem::create_directory("outside");
    WriteBytes("outside/victim", victim);
    std::filesystem::create_directory("shared");
    ::chmod("shared", 01777);  // sticky and writable by all, as /tmp
    // A FIFO or a link to /dev/zero takes the list's own place, so no real list is written first
    // for those two cases.
    if (c.plant != Plant::FifoList && c.plant != Plant::ListToDevZero) {
      WriteBytes("shared/VANDLOCK.LST", list);
    }
    switch (c.plant) {
      case Plant::FifoList:
        ASSERT_EQ(::mkfifo("shared/VANDLOCK.LST", 0666), 0);
        break;
      case Plant::ListToDevZero:
        ASSERT_EQ(::symlink("/dev/zero", "shared/VANDLOCK.LST"), 0);
        break;
      case Plant::WorkFileToOutside:
        ASSERT_EQ(::symlink("../outside/victim", "shared/VANDLOCK.TMP"), 0);
        break;
      case Plant::ForeignListLink:
        std::filesystem::remove("shared/VANDLOCK.LST");
        ASSERT_EQ(::symlink("../outside/victim", "shared/VANDLOCK.LST"), 0);
        // lchown changes the link itself rather than the victim it points to, so under root the
        // link belongs to nobody and not to the user running vandlist.
        if (::geteuid() == 0) {
          ASSERT_EQ(::lchown("shared/VANDLOCK.LST", NobodyId, NobodyId), 0);
        }
        break;
    }
    std::vector<std::string> args = c.args;
    // Every case works in the sticky shared folder through -C.
    args.insert(args.begin(), {"-C", "shared"});
    // Runs as the test's own user, not as nobody.
    const Outcome outcome = VandlistInChild(args, false);
    EXPECT_EQ(outcome.status, vandlist_status::Error) << outcome.err;
    // Each refusal must name the list's path. No case may write to standard output or change the
    // file outside the folder.
    EXPECT_NE(outcome.err.find("shared/VANDLOCK.LST"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadBytes("outside/victim"), victim);
    // With the work file pointing outside, the real list must also be left as it was.
    if (c.plant == Plant::WorkFileToOutside) {
      EXPECT_EQ(ReadBytes("shared/VANDLOCK.LST"), list);
    }
  }
}

TEST(Vandlist, ChangesTheFileBehindItsOwnLinkAndKeepsTheLink) {
  ScratchDirectory dir;
  std::filesystem::create_directory("data");
  WriteBytes("data/list", "ANN\r\nBOB\r\n");
  // Here the link was made by the running user in its own folder. Changes go to data/list, and
  // VANDLOCK.LST stays a link instead of being replaced by a plain file.
  ASSERT_EQ(::symlink("data/list", "VANDLOCK.LST"), 0);
  ASSERT_EQ(Vandlist({"add", "cy"}).status, vandlist_status::Done);
  ASSERT_EQ(Vandlist({"delete", "ann"}).status, vandlist_status::Done);
  EXPECT_EQ(Vandlist({"print"}).out, "BOB\nCY\n");
  EXPECT_TRUE(std::filesystem::is_symlink("VANDLOCK.LST"));
  EXPECT_EQ(ReadBytes("data/list"), "BOB\r\nCY\r\n");
}

// --- The end-of-data mark and line ends --------------------------------------------------------

// What the list's readers see: the lines before the first 26, split at 13 (a 10 after it belongs
// to the line end).
namespace {

std::vector<std::string> LinesAReaderSees(std::string bytes) {
  // Everything from the first 26 on is dropped. With no 26, find gives npos and substr keeps the
  // whole string.
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // For "ANN\r\nB\nC", "ANN" ends at the 13 and the 10 after it is skipped. No 13 follows, so the
  // rest, "B\nC", is one line. A final CR LF yields no empty line after it.
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\r', pos);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 1;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

}  // namespace

// An added name is seen by every reader of the list, on a line of its own, or the add fails
// saying why: never done with the name glued to the line before or put after the end of the data.
TEST(Vandlist, AnAddedNameIsSeenOrTheAddSaysWhyNot) {
  const std::string tail127(127, 'x');
  const std::string padding(200, 'P');
  // In the first case the 26 plus 127 bytes make 128, so the 26 falls within the last 128 bytes.
  // The 26 and the bytes after it are dropped, OPEN gets its line end and BOB follows. After the
  // 26 in the third case come 200 + 2 + 4 = 206 bytes, and in the fourth 500, so both adds are
  // refused with 2 and the list is untouched. A lone 13 already ends a line for readers, so BOB
  // follows it directly.
  const struct {
    const char* name;
    std::string before;
    int status;
    std::string after;  // empty: unchanged
  } cases[] = {
      {"a 26 starting the last 128 bytes after a line without its end",
       "ANN\r\nOPEN\x1a" + tail127, 0, "ANN\r\nOPEN\r\nBOB\r\n"},
      {"a 26 in the last bytes after a whole line", "ANN\r\n\x1a", 0, "ANN\r\nBOB\r\n"},
      {"a 26, then lines appended after it, more than 128 bytes",
       "ANN\r\n\x1a" + padding + "\r\nCY\r\n", 2, ""},
      {"a 26 early in a long list", "ANN\r\n\x1a" + std::string(500, 'Z'), 2, ""},
      {"no line end at the end", "ANN\r\nCY", 0, "ANN\r\nCY\r\nBOB\r\n"},
      {"a lone 13 at the end", "ANN\r", 0, "ANN\rBOB\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    WriteBytes("VANDLOCK.LST", c.before);
    const Outcome added = Vandlist({"add", "bob"});
    EXPECT_EQ(added.status, c.status) << added.err;
    const std::string after = ReadBytes("VANDLOCK.LST");
    if (c.status == 0) {
      EXPECT_EQ(after, c.after);
      const std::vector<std::string> seen = LinesAReaderSees(after);
      EXPECT_NE(std::find(seen.begin(), seen.end(), "BOB"), seen.end());
      // vandlist itself must find the added name.
      EXPECT_EQ(Vandlist({"check", "bob"}).status, 0);
    } else {
      EXPECT_EQ(after, c.before);
      EXPECT_NE(added.err.find("character 26"), std::string::npos) << added.err;
    }
  }
}

TEST(Vandlist, AnAddVandlockCannotMakeVisibleIsExplainedInABox) {
  ScratchDirectory dir;
  const std::string before = "ANN\r\n\x1a" + std::string(300, 'P') + "\r\n";
  WriteBytes("VANDLOCK.LST", before);
  // The second Return closes the box, and Escape leaves the program.
  HeadlessConsole console("abob\r\r\x1b");
  // Every screen is recorded, and the whole screen of each is joined into text so the box is found
  // wherever it appears.
  console.RecordScreens(true);
  EXPECT_EQ(console.Run(RunVandlock), 0);
  std::string shown;
  for (const platform::CellModel& screen : console.Screens()) {
    shown += platform::ScreenText(screen, 1, 1, ScreenColumns, ScreenRows);
  }
  EXPECT_NE(shown.find("Nothing Was Added!"), std::string::npos) << shown;
  // vandlock still exits with 0, but the list keeps every byte it had.
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), before);
}

// Lines that end in LF alone are part of one line for every reader: print shows that one line,
// check and delete agree with it, and both name the line on standard error.
TEST(Vandlist, PrintCheckAndDeleteSeeTheSameLinesAndReportLineFeedsAlone) {
  const struct {
    const char* name;
    std::string list;
    std::string printed;
    std::vector<std::size_t> reported;
    const char* absent;  // a name a person might expect, that no reader sees
  } cases[] = {
      {"a list saved with LF alone", "ALICE\nBOB\nCAROL\n", "ALICE\\x0ABOB\\x0ACAROL\\x0A\n", {1},
       "ALICE"},
      {"a line appended with echo", "ANN\r\nBOB\r\ncarol\n", "ANN\nBOB\ncarol\\x0A\n", {3},
       "CAROL"},
      {"CR LF only", "ANN\r\nBOB\r\n", "ANN\nBOB\n", {}, "CAROL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    WriteBytes("VANDLOCK.LST", c.list);
    const Outcome printed = Vandlist({"print"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.out, c.printed);
    const Outcome checked = Vandlist({"check", c.absent});
    EXPECT_EQ(checked.status, 1);
    // print and check must each report every such line. A list with CR LF line ends only must
    // leave standard error empty.
    for (const std::string* err : {&printed.err, &checked.err}) {
      for (std::size_t line : c.reported) {
        EXPECT_NE(err->find("line " + std::to_string(line) + ": holds line ends of LF alone"),
                  std::string::npos)
            << *err;
      }
      if (c.reported.empty()) {
        EXPECT_EQ(*err, "");
      }
    }
    // delete agrees with check: it finds no such name and leaves the list's bytes unchanged.
    EXPECT_EQ(Vandlist({"delete", c.absent}).status, 1);
    EXPECT_EQ(ReadBytes("VANDLOCK.LST"), c.list);
  }
}

// The lock file may belong to anyone who may change the list by its permission bits (a member of
// the list's group where the group may write it, as operators sharing a list are), and to no one
// else.
TEST(Vandlist, TrustsALockFileOfAUserWhoMayChangeTheList) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users";
  const struct {
    const char* name;
    mode_t listMode;
    int status;
  } cases[] = {
      {"the list's group may write it, and the lock file's owner is in that group", 0664, 0},
      {"the list's group may only read it", 0644, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    WriteBytes("VANDLOCK.LST", "ANN\r\n");
    // The list belongs to root in the group NoGroupId. The lock file belongs to nobody in that
    // same group, with mode 0660.
    ASSERT_EQ(::chown("VANDLOCK.LST", 0, testing_support::NoGroupId), 0);
    ::chmod("VANDLOCK.LST", c.listMode);
    WriteBytes("VANDLOCK.TMP", "");
    ASSERT_EQ(::chown("VANDLOCK.TMP", NobodyId, testing_support::NoGroupId), 0);  // nobody's group
    ::chmod("VANDLOCK.TMP", 0660);
    // With 0664 the group may write the list, so the lock file's owner may change it and the add
    // goes through. With 0644 that owner could not change the list, so the add is refused with 2
    // and the list keeps only ANN.
    const Outcome added = Vandlist({"add", "bob"});
    EXPECT_EQ(added.status, c.status) << added.err;
    EXPECT_EQ(ReadBytes("VANDLOCK.LST"), c.status == 0 ? "ANN\r\nBOB\r\n" : "ANN\r\n");
  }
}
