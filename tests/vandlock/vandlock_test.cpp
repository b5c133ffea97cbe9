// vandlock as a whole program on the headless console: screens, commands and the list on disk.
#include <gtest/gtest.h>

#include <memory>

#include "cell_model.h"
#include "headless_backend.h"
#include "text_helpers.h"
#include "golden.h"
#include "scratch_dir.h"
#include "vandlock.h"

using namespace zib;

using platform::Attr;
using testing_support::Repeat;
using platform::ExtendedKey;
using platform::HeadlessConsole;
using testing_support::FileExists;
using testing_support::MatchesGolden;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

namespace {

// The Escape byte. Each script that ends with it lets vandlock finish, and every such test expects
// exit code 0.
const std::string Escape = "\x1b";
const std::string Return = "\r";

// Each test gets its own ScratchDirectory, and the list and help files it writes stay there across
// all of its Runs. dir_ is declared before console_, so the console is destroyed first.
class VandlockTest : public ::testing::Test {
 protected:
  // Runs vandlock on the keys. Without a closing Escape the run stops where the next key would be
  // read, and the screen can be looked at as it stood then.
  int Run(const std::string& keys) {
    // Each Run makes a fresh console, so bells, pauses and screen read afterwards are those of the
    // last run only. Files on disk are not reset between runs.
    console_ = std::make_unique<HeadlessConsole>(keys);
    // The result is vandlock's exit code, or HeadlessConsole::ScriptRanOut when it asks for a key
    // after the last scripted one.
    return console_->Run(RunVandlock);
  }
  HeadlessConsole& Console() { return *console_; }
  // Rows are numbered from 1, as Row(1) for the title row and Row(25) for the status row show.
  std::string Row(int row) { return console_->Row(row); }

  ScratchDirectory dir_;
  std::unique_ptr<HeadlessConsole> console_;
};

}  // namespace

// --- The main screen ------------------------------------------------------------------------

TEST_F(VandlockTest, MainScreen) {
  // An empty script stops at the first key read, so the main screen is checked as it first stands.
  EXPECT_EQ(Run(""), HeadlessConsole::ScriptRanOut);
  EXPECT_TRUE(MatchesGolden(platform::Screen(), "vandlock_main"));
  EXPECT_EQ(Row(1),
            "Vandrel Bad User v2.5 │ Lockout list manager │ built on the Zib toolkit         ");
  // 68 characters of status text, padded with 12 blanks, fill all 80 columns.
  EXPECT_EQ(Row(25), "ESC Exit  Ctrl-H Help │ Select an option from the small box (above)." +
                         std::string(12, ' '));
  // The labels sit on the top frame lines of their boxes.
  EXPECT_EQ(Console().Text(3, 4, 13, 4), "╔═══ Info ═");
  // Text takes the first and last column and row inclusively: columns 40 to 49 give the ten
  // characters of the Menu label.
  EXPECT_EQ(Console().Text(40, 7, 49, 7), "╔══ Menu ═");
  EXPECT_EQ(Console().Text(15, 15, 24, 15), "╔══ Info ═");
}

TEST_F(VandlockTest, MainScreenColours) {
  Run("");
  // Each letter names one attribute, Attr(foreground, background). Colours spells a rectangle as
  // these letters, with rows joined by newlines.
  const std::map<char, std::uint8_t> legend = {
      {'p', Attr(1, 7)},  {'t', Attr(4, 7)},  {'f', Attr(9, 6)}, {'i', Attr(2, 6)},
      {'s', Attr(7, 0)},  {'c', Attr(3, 1)},  {'m', Attr(7, 1)}, {'a', Attr(8, 2)},
      {'g', Attr(7, 2)}};
  // Title and status rows in red on light grey; behind the status text the row is blank pattern colour.
  EXPECT_EQ(Console().Colours(1, 1, 80, 1, legend), std::string(80, 't'));
  // The 12 trailing 'p' cells line up with the 12 blanks after the status text checked in
  // MainScreen.
  EXPECT_EQ(Console().Colours(1, 25, 80, 25, legend), std::string(68, 't') + std::string(12, 'p'));
  // The info box: light blue frame on brown, its label blue on light grey, green text.
  EXPECT_EQ(Console().Colours(1, 4, 40, 5, legend),
            "ppffffppppppfffffffffffffffffffffppppppp\n"
            "ppfiiiiiiiiiiiiiiiiiiiiiiiiiiiiifssppppp");
  // The command box: cyan frame and light grey text on blue, label blue on light grey.
  EXPECT_EQ(Console().Colours(38, 7, 80, 8, legend),
            "ppcccppppppccccccccccccccccccccccpppppppppp\n"
            "ppcmmmmmmmmmmmmmcccccccccccccccccsspppppppp");
  // The about box: light grey frame on green, dark grey text.
  EXPECT_EQ(Console().Colours(14, 16, 20, 16, legend), "pgaaaaa");
}

TEST_F(VandlockTest, EscapeClearsTheScreenAndEndsWithCodeZero) {
  EXPECT_EQ(Run(Escape), 0);
  // Twenty-four blank rows, each closed by a newline, then the blank last row.
  EXPECT_EQ(Console().Text(1, 1, 80, 25), Repeat(std::string(80, ' ') + "\n", 24) + std::string(80, ' '));
  // After exit the screen is left in light grey on black.
  EXPECT_EQ(Console().At(40, 12).attribute, Attr(7, 0));
  EXPECT_EQ(Console().Output(), "");
}

TEST_F(VandlockTest, KeysThatAreNoCommandChangeNothingAndMakeNoSound) {
  Run("");
  const std::string before = Console().Text(1, 1, 80, 25);
  // Return, space, a digit, a letter and punctuation that are no command, Ctrl-C, and four
  // extended keys. None of them ends the run, so it still ends with ScriptRanOut.
  const std::string keys = std::string("\r 1x?\x03") + ExtendedKey(scan::Insert) +
                           ExtendedKey(scan::F7) + ExtendedKey(scan::F10) + ExtendedKey(scan::Up);
  EXPECT_EQ(Run(keys), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Console().Text(1, 1, 80, 25), before);
  EXPECT_EQ(Console().Bells(), 0);
  EXPECT_FALSE(FileExists("VANDLOCK.LST"));  // Insert (82, 'R') was not taken as R
}

// --- Reset ----------------------------------------------------------------------------------

TEST_F(VandlockTest, ResetEmptiesTheListShowingItsBoxForOneSecond) {
  WriteBytes("VANDLOCK.LST", "BOB\r\n");
  // Lower-case r selects Reset as well; Escape then ends the run.
  EXPECT_EQ(Run("r" + Escape), 0);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "");
  // The pauses taken during the run add up to 1000 ms.
  EXPECT_EQ(Console().PausedMs(), 1000);
}

TEST_F(VandlockTest, ResetCreatesAMissingListAndRepaintsOnlyTheTwoInfoBoxes) {
  // The console is built here instead of through Run, so the fixture's console_ stays unset in
  // this test.
  auto console = std::make_unique<HeadlessConsole>("R");
  console->Run(RunVandlock);
  // A missing list is created, empty.
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "");
  // Rows 15 to 22 of column 2 to 39 were erased and the about box drawn over part of that again.
  EXPECT_EQ(console->Text(2, 21, 16, 22), "▒▒▒▒▒▒▒▒▒▒▒▒▒║ \n▒▒▒▒▒▒▒▒▒▒▒▒▒╚═");
  // The command box frame on row 7 is still whole, so Reset did not repaint it.
  EXPECT_EQ(console->Text(40, 7, 47, 7), "╔══ Menu");
}

// --- Add ------------------------------------------------------------------------------------

TEST_F(VandlockTest, AddScreen) {
  // Upper-case A opens the Add screen, and the run stops waiting for the first key of the name.
  EXPECT_EQ(Run("A"), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Row(25), "Enter the name of the person you want LOCKED out of Vandrel.          " +
                         std::string(10, ' '));
  EXPECT_EQ(Row(2), "Enter the name of a person to \"LOCK OUT\" of Vandrel.  If you want to" +
                        std::string(12, ' '));
  EXPECT_EQ(Row(3), "temporarily shut Vandrel down, type \"ALL.\" (Without the quoation marks" +
                        std::string(10, ' '));
  EXPECT_EQ(Row(4), "and the period)." + std::string(64, ' '));
  // The 40-cell input field starts at column 41, right after the 40-character prompt.
  EXPECT_EQ(Row(6), "Name of user to lock out of Vandrel:    " + Repeat("■", 40));
  EXPECT_EQ(Console().At(1, 2).attribute, Attr(14, 1));
  // The help text, the input field and the status row each carry their own colours.
  EXPECT_EQ(Console().At(41, 6).attribute, Attr(4, 2));
  EXPECT_EQ(Console().At(1, 25).attribute, Attr(4, 7));
}

TEST_F(VandlockTest, AddAppendsTheUpperCasedName) {
  // before holds the file's bytes, or "<missing>" for no file. after is what the file holds once
  // the typed name is added and vandlock exits.
  const struct {
    const char* name;
    std::string before;
    std::string keys;
    std::string after;
  } cases[] = {
      {"missing list is created", "<missing>", "bob", "BOB\r\n"},
      {"appended after the others", "ANN\r\n", "Bob Smith", "ANN\r\nBOB SMITH\r\n"},
      {"duplicates allowed", "BOB\r\n", "bob", "BOB\r\nBOB\r\n"},
      {"empty list", "", "all.", "ALL.\r\n"},
      {"last line without a line end", "ANN", "bob", "ANN\r\nBOB\r\n"},
      {"end-of-data mark cut", "ANN\r\n\x1A", "bob", "ANN\r\nBOB\r\n"},
      {"accepted punctuation kept", "", "c:\\a/b.1", "C:\\A/B.1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scratch directory outlives each Run, so the previous case's list is removed first.
    std::remove("VANDLOCK.LST");
    if (c.before != "<missing>") WriteBytes("VANDLOCK.LST", c.before);
    // a opens Add, Return accepts the name, and Escape leaves with 0.
    EXPECT_EQ(Run("a" + c.keys + Return + Escape), 0);
    EXPECT_EQ(ReadBytes("VANDLOCK.LST"), c.after);
  }
}

TEST_F(VandlockTest, AddKeepsTheCaseOfAnExistingListName) {
  // Only a lower-case list file is present.
  WriteBytes("vandlock.lst", "ANN\r\n");
  EXPECT_EQ(Run("abob" + Return + Escape), 0);
  EXPECT_EQ(ReadBytes("vandlock.lst"), "ANN\r\nBOB\r\n");
  // The name went into the existing lower-case file, and no upper-case one was made.
  EXPECT_FALSE(FileExists("VANDLOCK.LST"));
}

TEST_F(VandlockTest, AddWithAnEmptyNameShowsNotValidAndLeavesTheListAlone) {
  // Return on an empty field brings up the message box and waits for a key.
  EXPECT_EQ(Run("a" + Return), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Console().Text(25, 9, 55, 10),
            "╔═════════════════════════════╗\n"
            "║Name Is Not Valid!           ║");
  // Even after the message and the further keys, nothing is written.
  EXPECT_EQ(Run("a" + Return + "x" + Return + Escape), 0);
  EXPECT_FALSE(FileExists("VANDLOCK.LST"));
}

TEST_F(VandlockTest, AddRepaintsTheWholeMainScreen) {
  Run("");
  const std::string mainScreen = Console().Text(1, 1, 80, 25);
  // After a name is added, the screen text matches the main screen taken before, cell for cell.
  EXPECT_EQ(Run("abob" + Return), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Console().Text(1, 1, 80, 25), mainScreen);
}

// --- List -----------------------------------------------------------------------------------

TEST_F(VandlockTest, ListOfAMissingOrEmptyListShowsTheMissingBox) {
  // A missing file and an empty one lead to the same box.
  for (const char* before : {"<missing>", ""}) {
    SCOPED_TRACE(before);
    std::remove("VANDLOCK.LST");
    if (std::string(before) != "<missing>") WriteBytes("VANDLOCK.LST", before);
    EXPECT_EQ(Run("l"), HeadlessConsole::ScriptRanOut);
    // The status text is 54 characters, padded with 26 blanks to 80.
    EXPECT_EQ(Row(25), "This is a list of the locked out users in VANDLOCK.LST" + std::string(26, ' '));
    EXPECT_EQ(Console().Text(20, 6, 50, 10),
              "╔═════════════════════════════╗\n"
              "║File Missing\\Empty!          ║\n"
              "║                             ║\n"
              "║Add a name before            ║\n"
              "║trying to view the list!     ║");
    // The message text is red on green, and the frame light grey on green.
    EXPECT_EQ(Console().At(21, 7).attribute, Attr(4, 2));
    EXPECT_EQ(Console().At(20, 6).attribute, Attr(7, 2));
  }
}

TEST_F(VandlockTest, ListShowsTheNamesInTheViewer) {
  WriteBytes("VANDLOCK.LST", "ANN\r\nBOB\r\n");
  // Upper-case L opens the viewer, and the run then waits in it.
  EXPECT_EQ(Run("L"), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Row(1), "Vandrel Bad User v2.5 │ Lockout list manager │ built on the Zib toolkit         ");
  EXPECT_EQ(Console().Text(1, 2, 14, 2), "Movement: Up ↑");
  // The header's last three blanks wrapped onto row 3; the first name is written over them.
  EXPECT_EQ(Console().Text(1, 3, 5, 5), "ANN  \nBOB  \n     ");
  EXPECT_EQ(Console().At(1, 4).attribute, Attr(7, 1));
  // A plain key leaves the viewer, and Escape then ends the program with 0.
  EXPECT_EQ(Run("Lx" + Escape), 0);
}

TEST_F(VandlockTest, ListAfterTheLastNameWasDeletedOpensTheViewer) {
  WriteBytes("VANDLOCK.LST", "BOB\r\n");
  // Deleting the only name leaves a lone line end, and List treats that file as not empty: the
  // viewer opens instead of the missing box.
  EXPECT_EQ(Run("dbob" + Return + "y" + Return + "l"), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "\r\n");
  EXPECT_EQ(Console().Text(1, 2, 14, 2), "Movement: Up ↑");
}

// --- Delete ---------------------------------------------------------------------------------

TEST_F(VandlockTest, DeleteBox) {
  // The delete box stands at 20,8, with its shadow running down to row 16.
  EXPECT_EQ(Run("d"), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Console().Text(20, 8, 69, 16),
            "╔══════════════════════════════════════════════╗  \n"
            "║ Delete A User                                ║░░\n"
            "║                                              ║░░\n"
            "║ Username [■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■]    ║░░\n"
            "║ Are You Sure? [ ]                            ║░░\n"
            "║                                              ║░░\n"
            "║ ** Be Carefull **                            ║░░\n"
            "╚══════════════════════════════════════════════╝░░\n"
            " V░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░");
  // Return after the name moves on to the Are You Sure? field and waits there.
  EXPECT_EQ(Run("dbob\r"), HeadlessConsole::ScriptRanOut);
  // The typed name stays as typed in the field; only the looked-up name is upper-cased.
  EXPECT_EQ(Console().Text(32, 11, 61, 11), "bob" + std::string(27, ' '));
  // The confirm field's single cell is at 37,12.
  EXPECT_EQ(Console().Text(37, 12, 37, 12), "■");
  EXPECT_EQ(Console().At(32, 11).attribute, Attr(7, 1));
  // The name field shows light grey on blue, and the confirm cell red on green.
  EXPECT_EQ(Console().At(37, 12).attribute, Attr(4, 2));
}

TEST_F(VandlockTest, DeleteRemovesEveryMatchingLineWhenConfirmed) {
  // The keys type the name, press Return, answer y or Y and press Return. Every line equal to the
  // upper-cased name is removed, and the rest are kept with CR LF line ends.
  const struct {
    const char* name;
    std::string before;
    std::string keys;
    std::string after;
  } cases[] = {
      {"first line", "BOB\r\nANN\r\nCY\r\n", "bob\ry\r", "ANN\r\nCY\r\n"},
      {"middle line", "ANN\r\nBOB\r\nCY\r\n", "bob\rY\r", "ANN\r\nCY\r\n"},
      {"last line", "ANN\r\nCY\r\nBOB\r\n", "BOB\ry\r", "ANN\r\nCY\r\n"},
      {"listed twice", "BOB\r\nANN\r\nBOB\r\nCY\r\n", "bob\ry\r", "ANN\r\nCY\r\n"},
      {"last line without a line end", "ANN\r\nBOB\r\nCY", "bob\ry\r", "ANN\r\nCY\r\n"},
      {"the only name", "BOB\r\n", "bob\ry\r", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own list over the file left by the previous case.
    WriteBytes("VANDLOCK.LST", c.before);
    EXPECT_EQ(Run("d" + c.keys + Escape), 0);
    EXPECT_EQ(ReadBytes("VANDLOCK.LST"), c.after);
    // VANDLOCK.TMP reads back empty after a confirmed delete.
    EXPECT_EQ(ReadBytes("VANDLOCK.TMP"), "");
    EXPECT_EQ(Console().Bells(), 0);
  }
}

TEST_F(VandlockTest, DeleteKeepsTheCaseOfAnExistingListName) {
  WriteBytes("vandlock.lst", "ANN\r\nBOB\r\n");
  // Delete works on the lower-case list file when that is the one present.
  EXPECT_EQ(Run("dbob\ry\r" + Escape), 0);
  EXPECT_EQ(ReadBytes("vandlock.lst"), "ANN\r\n");
  EXPECT_FALSE(FileExists("VANDLOCK.LST"));
}

TEST_F(VandlockTest, DeleteNotConfirmedShowsOnlyDeleteAborted) {
  // n, an empty answer and x are all refusals. Each leaves the list unchanged and makes no TMP
  // file.
  for (const std::string answer : {"n", "", "x"}) {
    SCOPED_TRACE("answer '" + answer + "'");
    // Removed first, so the check below covers this answer alone.
    std::remove("VANDLOCK.TMP");
    WriteBytes("VANDLOCK.LST", "BOB\r\n");
    EXPECT_EQ(Run("dbob\r" + answer + "\r"), HeadlessConsole::ScriptRanOut);
    EXPECT_EQ(Console().Text(25, 10, 57, 15),
              "╔═════════════════════════════╗▒▒\n"
              "║ Delete Aborted              ║░░\n"
              "║                             ║░░\n"
              "║                             ║░░\n"
              "║                             ║░░\n"
              "╚═════════Press Return (◄┘)═══╝░░");
    // The Press Return label is red on light grey.
    EXPECT_EQ(Console().At(35, 15).attribute, Attr(4, 7));
    EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "BOB\r\n");
    EXPECT_FALSE(FileExists("VANDLOCK.TMP"));
  }
}

TEST_F(VandlockTest, DeleteOfAnUnlistedNameShowsNotFoundThenAborted) {
  WriteBytes("VANDLOCK.LST", "BOB\r\n");
  // An unlisted name, once confirmed, shows the not-found box and waits.
  EXPECT_EQ(Run("dann\ry\r"), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Console().Text(26, 11, 54, 14),
            "Error: User Not Found        \n"
            "       in list!              \n"
            " That username is not in     \n"
            " the bad user list.          ");
  // The first Return turns the box into Delete Aborted, the second closes it, and Escape exits
  // with the list untouched.
  EXPECT_EQ(Run("dann\ry\r\r"), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Console().Text(26, 11, 41, 11), " Delete Aborted ");
  EXPECT_EQ(Run("dann\ry\r\r\r" + Escape), 0);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "BOB\r\n");
  EXPECT_FALSE(FileExists("VANDLOCK.TMP"));
}

TEST_F(VandlockTest, DeleteWithAMissingListReportsNotFound) {
  // With no list file the lookup finds nothing, and no file is created.
  EXPECT_EQ(Run("dbob\ry\r"), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Console().Text(26, 11, 46, 11), "Error: User Not Found");
  EXPECT_FALSE(FileExists("VANDLOCK.LST"));
}

// --- Help -----------------------------------------------------------------------------------

TEST_F(VandlockTest, CtrlHAndBackspaceShowTheHelpFile) {
  WriteBytes("VANDLOCK.HLP", "First help line\r\nSecond\r\n");
  // Ctrl-H and Backspace both arrive as byte 8, so both entries send the same key.
  for (const std::string key : {"\x08", "\x08"}) {
    EXPECT_EQ(Run(key), HeadlessConsole::ScriptRanOut);
    EXPECT_EQ(Console().Text(20, 6, 45, 8),
              "╔═╣  Help      ╠══════════\n"
              "║First help line          \n"
              "║Second                   ");
  }
  Run("");
  const std::string mainScreen = Console().Text(1, 1, 80, 25);
  // Escape is ignored while help is shown; Return closes it and restores the main screen.
  EXPECT_EQ(Run("\x08" "\x1b\r"), HeadlessConsole::ScriptRanOut);  // only Return closes it
  EXPECT_EQ(Console().Text(1, 1, 80, 25), mainScreen);
}

TEST_F(VandlockTest, HelpWithoutAHelpFileShowsItsMessageUntilTheNextKey) {
  Run("");
  const std::string mainScreen = Console().Text(1, 1, 80, 25);
  const std::string mainRows = Console().Text(1, 1, 80, 24);
  // The message stands on the status row while the next key is awaited, the rest unchanged.
  EXPECT_EQ(Run("\x08"), HeadlessConsole::ScriptRanOut);
  // rfind from position 0 returns 0 only when the status row starts with the message.
  EXPECT_EQ(Row(25).rfind("Error #5: Help File Is Missing (Can't Be Found)!          ", 0), 0u)
      << Row(25);
  EXPECT_EQ(Console().Text(1, 1, 80, 24), mainRows);
  // A key that is no command brings the main screen back; a command key also does its work.
  EXPECT_EQ(Run("\x08x"), HeadlessConsole::ScriptRanOut);
  EXPECT_EQ(Console().Text(1, 1, 80, 25), mainScreen);
  // Escape right after the message is taken as the exit command.
  EXPECT_EQ(Run("\x08\x1b"), 0);
}

TEST_F(VandlockTest, CtrlCIsIgnored) {
  // Ctrl-C twice is ignored, so only Escape ends the run, still with 0 and no output.
  EXPECT_EQ(Run("\x03\x03" + Escape), 0);
  EXPECT_EQ(Console().Output(), "");
}

TEST_F(VandlockTest, ManyCommandsInOneRun) {
  // Trace: ANN, BOB and CY are added and BOB deleted. The viewer is opened, then left with End and
  // x. Reset empties the list, and ZED is added last, so only ZED remains.
  EXPECT_EQ(Run("aann\rabob\racy\rdbob\ry\rL" + ExtendedKey(scan::End) + "x" + "r" + "aZED\r" + Escape), 0);
  EXPECT_EQ(ReadBytes("VANDLOCK.LST"), "ZED\r\n");
}
