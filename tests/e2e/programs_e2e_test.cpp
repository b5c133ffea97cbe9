// vandlock, zibdemo1 and zibdemo2 from start to end in a real terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "cell_model.h"
#include "scratch_dir.h"
#include "tmux_session.h"

using namespace zib;

namespace e2e {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

using platform::Attr;

// Empty fixtures: each test starts its own session, so these names only group the tests by
// program.
class Vandlock : public TmuxTest {};
class ZibDemo1 : public TmuxTest {};
class ZibDemo2 : public TmuxTest {};

// Row 25 showing this line is the sign that the main screen is drawn and waiting for a command;
// the tests wait for it after every dialog before sending more keys.
const std::string Status = "ESC Exit  Ctrl-H Help │ Select an option from the small box (above).";

// --- vandlock -------------------------------------------------------------------------------

TEST_F(Vandlock, MainScreenInItsColours) {
  TmuxSession s(ProgramPath("vandlock"));
  ASSERT_TRUE(s.WaitForText(25, Status));
  CapturedScreen screen = s.Capture();
  EXPECT_EQ(screen.Text(1, 1, 24, 1), "Vandrel Bad User v2.5 │ ");
  EXPECT_EQ(screen.Text(40, 7, 72, 8), "╔══ Menu ═════════════════════╗▒▒\n║ [R]eset list                ║░░");
  EXPECT_EQ(screen.Text(3, 4, 13, 4), "╔═══ Info ═");
  // Colours gives each cell the legend letter whose attribute matches its foreground and
  // background, or '.' for no match: the 80 cells of row 25 are 68 in 4 on 7, then 12 in 1 on 7.
  EXPECT_EQ(screen.Colours(1, 25, 80, 25, {{'t', Attr(4, 7)}, {'p', Attr(1, 7)}}),
            std::string(68, 't') + std::string(12, 'p'));
  // Columns 40 to 42 of row 8: the box border in 3 on 1, then two cells of menu text in 7 on 1.
  EXPECT_EQ(screen.Colours(40, 8, 42, 8, {{'c', Attr(3, 1)}, {'m', Attr(7, 1)}}), "cmm");
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.TerminalRestored());
}

TEST_F(Vandlock, AddListDeleteHelpAndEscape) {
  TempDir dir;
  WriteBytes(dir.Path() + "/VANDLOCK.HLP", "Help for the operator\r\nSecond line\r\n");
  std::string list;
  // Thirty names, so the list runs past one page: the first page shows NAME1 on row 3 through
  // NAME21 on row 23, which is 21 rows.
  for (int i = 1; i <= 30; ++i) list += "NAME" + std::to_string(i) + "\r\n";
  WriteBytes(dir.Path() + "/VANDLOCK.LST", list);
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));

  // Add: the name typed in lower case is stored upper case at the end of the list.
  s.SendText("a");
  ASSERT_TRUE(s.WaitForText(6, "Name of user to lock out of Vandrel:"));
  s.SendText("zed Smith");
  // Waiting for the echo makes sure the field holds the whole name before Enter is sent.
  ASSERT_TRUE(s.WaitForText(6, "zed Smith"));
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText(25, Status));
  // The new name goes in upper case after the 30 existing lines, with the same CR LF ending.
  EXPECT_EQ(ReadBytes(dir.Path() + "/VANDLOCK.LST"), list + "ZED SMITH\r\n");

  // List: the first page, then paging to the end.
  s.SendText("l");
  ASSERT_TRUE(s.WaitForText(3, "NAME1"));
  EXPECT_TRUE(s.WaitForText(23, "NAME21"));
  // After the add the list has 31 names, so NPage leaves the ten after the first page: NAME22 on
  // row 3 down to ZED SMITH on row 12.
  s.SendKeys({"NPage"});  // the ten lines after the first page, from the top of a cleared window
  ASSERT_TRUE(s.WaitForText(12, "ZED SMITH"));
  EXPECT_TRUE(s.WaitForText(3, "NAME22"));
  s.SendKeys({"Home"});
  ASSERT_TRUE(s.WaitForText(3, "NAME1"));
  s.SendKeys({"End"});
  // End shows the last 21 names: 31 - 21 + 1 = 11, so NAME11 is on row 3 and ZED SMITH on row 23.
  ASSERT_TRUE(s.WaitForText(23, "ZED SMITH"));
  EXPECT_TRUE(s.WaitForText(3, "NAME11"));
  s.SendText("x");
  ASSERT_TRUE(s.WaitForText(25, Status));

  // Delete with Y.
  s.SendText("d");
  ASSERT_TRUE(s.WaitForText(9, "Delete A User"));
  // The name is typed in lower case, yet NAME7 is the line that must go, as the file check below
  // shows.
  s.SendText("name7");
  s.SendKeys({"Enter"});
  s.SendText("y");
  s.SendKeys({"Enter"});
  // Both conditions must hold at once: the status line is back and the delete dialog has left row
  // 9.
  ASSERT_TRUE(s.WaitForScreen([](const CapturedScreen& screen) {
    return screen.Row(25).find("Select an option") != std::string::npos &&
           screen.Row(9).find("Delete A User") == std::string::npos;
  }, "the main screen after the deletion"));
  // WaitUntil retries the read, so the file may change a little after the screen does.
  EXPECT_TRUE(WaitUntil([&] {
    return ReadBytes(dir.Path() + "/VANDLOCK.LST").find("NAME7\r\n") == std::string::npos;
  }));
  EXPECT_EQ(ReadBytes(dir.Path() + "/VANDLOCK.TMP"), "");

  // Help with Ctrl-H, closed by Return.
  s.SendKeys({"C-h"});
  ASSERT_TRUE(s.WaitForText(7, "Help for the operator"));
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForScreen([](const CapturedScreen& screen) {
    return !screen.Contains("Help for the operator") &&
           screen.Row(25).find("Select an option") != std::string::npos;
  }, "the help box closed"));

  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.TerminalRestored());
  std::string expected = list + "ZED SMITH\r\n";
  // Removes the seven bytes of "NAME7" and its CR LF from the expected list.
  expected.erase(expected.find("NAME7\r\n"), 7);
  EXPECT_EQ(ReadBytes(dir.Path() + "/VANDLOCK.LST"), expected);
}

// While another program holds the list's lock (here this test, with flock on VANDLOCK.TMP), an
// add waits: first with nothing new on the screen, then with the busy box naming the holder, and
// it is done as soon as the lock is let go.
TEST_F(Vandlock, AnAddWaitsForTheListsLockShowingTheBusyBox) {
  TempDir dir;
  WriteBytes(dir.Path() + "/VANDLOCK.LST", "ANN\r\n");
  // This test's own open file description holds the exclusive lock until LOCK_UN, so the program
  // sees the list as taken.
  const int folder = ::open((dir.Path() + "/VANDLOCK.TMP").c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));
  s.SendText("a");
  ASSERT_TRUE(s.WaitForText(6, "Name of user to lock out of Vandrel:"));
  s.SendText("eve");
  ASSERT_TRUE(s.WaitForText(6, "eve"));
  s.SendKeys({"Enter"});
  std::this_thread::sleep_for(300ms);
  // During the first 300 ms the top rows show nothing about the lock; the busy box comes only
  // later.
  EXPECT_EQ(s.Capture().Text(1, 2, 80, 6).find("Busy"), std::string::npos);
  ASSERT_TRUE(s.WaitForText(11, "VANDLOCK.LST Is Busy"));
  EXPECT_TRUE(s.WaitForText(13, "Being changed by"));
  // The holder is named by this test's own pid, since this process took the flock.
  EXPECT_TRUE(s.WaitForText(14, "(pid " + std::to_string(::getpid()) + ")"));
  EXPECT_TRUE(s.WaitForText(15, "Escape Cancels"));
  // While the lock is held the add has not touched the list.
  EXPECT_EQ(ReadBytes(dir.Path() + "/VANDLOCK.LST"), "ANN\r\n");
  ::flock(folder, LOCK_UN);  // lets the lock go
  ::close(folder);
  ASSERT_TRUE(s.WaitForText(25, Status));
  // Once the lock is released the add finishes by itself, and the name is stored upper case.
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(dir.Path() + "/VANDLOCK.LST") == "ANN\r\nEVE\r\n"; }));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

// While a program has the list open for writing (here this test, appending a line to it), a
// deletion waits, since replacing the list would lose what the program writes after: after a
// second the busy box names the program, and the deletion is done once the list is closed, with
// the line written meanwhile kept.
TEST_F(Vandlock, ADeletionWaitsForAWriterShowingTheBusyBox) {
  TempDir dir;
  WriteBytes(dir.Path() + "/VANDLOCK.LST", "ANN\r\nBOB\r\n");
  // Held open for appending until the deletion has started waiting; the program must notice this
  // open descriptor.
  const int writer = ::open((dir.Path() + "/VANDLOCK.LST").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The process name in /proc/self/comm ends with a newline, which is cut so the name can be found
  // on row 14.
  std::string comm = ReadBytes("/proc/self/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  TmuxSession s(ProgramPath("vandlock"), dir.Path());
  ASSERT_TRUE(s.WaitForText(25, Status));
  s.SendText("d");
  ASSERT_TRUE(s.WaitForText(9, "Delete A User"));
  s.SendText("ann");
  s.SendKeys({"Enter"});
  s.SendText("y");
  s.SendKeys({"Enter"});
  std::this_thread::sleep_for(300ms);
  // For the first 300 ms rows 11 to 15 show no busy box.
  EXPECT_EQ(s.Capture().Text(1, 11, 80, 15).find("Busy"), std::string::npos);
  ASSERT_TRUE(s.WaitForText(11, "VANDLOCK.LST Is Busy"));
  EXPECT_TRUE(s.WaitForText(13, "Open for writing in"));
  EXPECT_TRUE(s.WaitForText(14, comm + " (pid " + std::to_string(::getpid()) + ")"));
  EXPECT_TRUE(s.WaitForText(15, "Escape Cancels"));
  EXPECT_EQ(ReadBytes(dir.Path() + "/VANDLOCK.LST"), "ANN\r\nBOB\r\n");
  const std::string late = "EVE\r\n";
  // A line written while the deletion waits; the list checked below must still hold it after ANN
  // is gone.
  ASSERT_EQ(::write(writer, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  ::close(writer);  // the deletion goes on
  // ANN is removed and EVE, written during the wait, is kept after BOB.
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(dir.Path() + "/VANDLOCK.LST") == "BOB\r\nEVE\r\n"; }));
  ASSERT_TRUE(s.WaitForScreen([](const CapturedScreen& screen) {
    return screen.Row(25).find("Select an option") != std::string::npos &&
           !screen.Contains("Busy") && screen.Row(9).find("Delete A User") == std::string::npos;
  }, "the main screen after the deletion"));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST_F(Vandlock, CtrlCDoesNotStopIt) {
  TmuxSession s(ProgramPath("vandlock"));
  ASSERT_TRUE(s.WaitForText(25, Status));
  // Ctrl-C and a stray q come first; the program must still be running to take Escape and exit
  // with 0.
  s.SendKeys({"C-c"});
  s.SendText("q");
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

// --- zibdemo1 -------------------------------------------------------------------------------

TEST_F(ZibDemo1, MenusMovableBoxAndExit) {
  TmuxSession s(ProgramPath("zibdemo1"));
  ASSERT_TRUE(s.WaitForText(25, "ESC Quit  F1 Help  F10 Menu"));
  EXPECT_EQ(s.Capture().Text(1, 1, 15, 1), " =        Demo ");
  // The first three cells of the menu bar are in 1 on 2.
  EXPECT_EQ(s.Capture().Colours(1, 1, 3, 1, {{'s', Attr(1, 2)}}), "sss");

  s.SendKeys({"Right"});
  ASSERT_TRUE(s.WaitForScreen([](const CapturedScreen& screen) {
    // Right moves the highlight: column 10 gets background 2 and column 1 goes back to 7.
    return screen.At(10, 1).bg == 2 && screen.At(1, 1).bg == 7;
  }, "Demo selected"));
  s.SendKeys({"Down"});
  ASSERT_TRUE(s.WaitForText(3, "Run Demo"));
  EXPECT_TRUE(s.WaitForText(4, "Exit  Ctrl-Q"));
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText(25, "Arrw. Keys Move Window  F10 Return to Main Environment"));
  ASSERT_TRUE(s.WaitForText(4, "Use the arrow keys to move"));
  // The box's top-left corner is at column 2, row 3; after Right and Down it is expected one cell
  // further on each way, at column 3, row 4.
  EXPECT_EQ(s.Capture().Text(2, 3, 4, 3), "╔══");

  s.SendKeys({"Right"});
  s.SendKeys({"Down"});
  ASSERT_TRUE(s.WaitForText(5, "Use the arrow keys to move"));
  EXPECT_EQ(s.Capture().Text(3, 4, 5, 4), "╔══");
  s.SendKeys({"F10"});
  ASSERT_TRUE(s.WaitForText(3, "Run Demo"));
  // F10 goes back to the open menu and takes the moving box off the screen.
  EXPECT_FALSE(s.Capture().Contains("Use the arrow keys"));

  // Down moves from Run Demo to Exit, and Enter chooses it.
  s.SendKeys({"Down"});
  s.SendKeys({"Enter"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.TerminalRestored());
  // The closing line is printed after the screen is given back, so it stays visible in the pane.
  EXPECT_TRUE(s.WaitForTextAnywhere("Zib Succesfully Closed."));
}

// --- zibdemo2 -------------------------------------------------------------------------------

TEST_F(ZibDemo2, WelcomeCommandBoxDisplayAndEscape) {
  TmuxSession s(ProgramPath("zibdemo2"));
  ASSERT_TRUE(s.WaitForText(13, "Press Return"));
  EXPECT_TRUE(s.WaitForText(9, "ZIBDEMO2.EXE shows that"));
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText(9, "Press C or ESC"));
  // Columns 26 and 27 of row 9 are in 5 on 2.
  EXPECT_EQ(s.Capture().Colours(26, 9, 27, 9, {{'c', Attr(5, 2)}}), "cc");

  s.SendText("c");
  // C starts the display, and any key (here x) stops it and brings back the main screen.
  ASSERT_TRUE(s.WaitForText(25, "Pressing a Key Stops Output & Returns to Main Environment"));
  ASSERT_TRUE(s.WaitForTextAnywhere("Press a key to stop output."));
  s.SendText("x");
  ASSERT_TRUE(s.WaitForText(25, "ESC Exit  C Cool Display"));
  ASSERT_TRUE(s.WaitForText(9, "Press C or ESC"));

  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.TerminalRestored());
  EXPECT_TRUE(s.WaitForTextAnywhere("Zib Succesfully Closed."));
}

}  // namespace
}  // namespace e2e
