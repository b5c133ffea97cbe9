#include "command_loop.h"

#include <syslog.h>

#include "lockout_list.h"
#include "vandlock.h"

using namespace zib;

namespace {

const ShortText Bar(1, static_cast<char>(glyph::SingleVertical));

constexpr const char* HelpFileName = "VANDLOCK.HLP";

const ShortText StatusText =
    "ESC Exit  Ctrl-H Help " + Bar + " Select an option from the small box (above).";

// Every command but R covers the main screen; the full repaint draws it again as at start.
void RepaintMainScreen() {
  DrawMainDesktop();
  DrawInfoBox();
  DrawAboutBox();
  DrawCommandBox();
}

// True when the help file can be opened; otherwise the help command only writes its message on
// the status row.
bool HelpFileOpens() {
  TextFile help(HelpFileName);
  OpenForReading(help, IoCheck::Unchecked);
  const bool opens = LastIoResult() == io::Ok;
  if (opens) CloseFile(help, IoCheck::Unchecked);
  LastIoResult();
  return opens;
}

// A click anywhere on a line of the command box runs its command, as its letter does.
void DeclareCommandClicks() {
  ForgetMouseAreas();
  const char letters[] = {'R', 'A', 'L', 'D'};
  for (int line = 0; line < 4; ++line) AddClickArea(41, 8 + line, 69, 8 + line, ShortText(1, letters[line]));
}

void WriteLabel(int col, int row, const ShortText& label) {
  MoveCursor(col, row);
  WriteText(label);
}

}  // namespace

const ShortText TitleText =
    PadText("Vandrel Bad User v2.5 " + Bar + " Lockout list manager " + Bar +
                " built on the Zib toolkit",
            ScreenColumns);

void DrawMainDesktop() {
  ColourScheme.DesktopFore = colour::Blue;
  ColourScheme.DesktopBack = colour::LightGrey;
  ColourScheme.BarFore = colour::Red;
  ColourScheme.BoxText = colour::LightGrey;
  ColourScheme.BoxBack = colour::Blue;
  ColourScheme.BoxFrame = colour::Cyan;
  ColourScheme.InputFore = colour::Red;
  ColourScheme.InputBack = colour::Green;
  ColourScheme.InputBlank = glyph::SmallSquare;
  DrawDesktop(TitleText, StatusText, glyph::MediumShade, ColourScheme.DesktopFore,
              ColourScheme.DesktopBack, ColourScheme.BarFore);
}

void DrawInfoBox() {
  FourLineBox(" Press a letter from the box ", " (below+right).  The letters ",
              " that can be used are in bra-", " ckets. ESCape equals exit!", colour::Green,
              colour::Brown, colour::LightBlue, 3, 4);
  WriteLabel(7, 4, " Info ");
}

void DrawAboutBox() {
  SixLineBox(" The Vandrel Bad User System (VANDLOCK)", " is a \"lockout\" utility.  If you have a",
             " user you are not happy about using Vandrel,", " then enter their name in to this",
             " program.  They will be locked out from", " using Vandrel. ", colour::DarkGrey,
             colour::Green, colour::LightGrey, 15, 15);
  WriteLabel(18, 15, " Info ");
}

void DrawCommandBox() {
  FourLineBox(" [R]eset list", " [A]dd a name to list", " [L]ist Names on List",
              " [D]elete a name from List", ColourScheme.BoxText, ColourScheme.BoxBack,
              ColourScheme.BoxFrame, 40, 7);
  WriteLabel(43, 7, " Menu ");
}

void RunCommandLoop() {
  // The missing help file's message stays on the status row until the next key, which then
  // repaints the main screen and is taken as a command.
  bool repaintFirst = false;
  for (;;) {
    DeclareCommandClicks();
    unsigned char command = GetKey();
    ForgetMouseAreas();  // the command's own screens say what the mouse does there
    if (repaintFirst) {
      RepaintMainScreen();
      repaintFirst = false;
    }
    if (command == key::Extended) {
      GetKey();  // an extended key is no command: its scan code goes with it
      continue;
    }
    switch (UpperCase(command)) {
      case 'R':
        ResetList();
        DrawInfoBox();
        DrawAboutBox();
        break;
      case 'A':
        AddName();
        RepaintMainScreen();
        break;
      case 'L':
        ShowList();
        RepaintMainScreen();
        break;
      case 'D':
        DeleteName();
        RepaintMainScreen();
        break;
      case key::Backspace:
        if (!HelpFileOpens()) {
          repaintFirst = true;
        }
        ShowHelpFile(HelpFileName, " Help ", ColourScheme.BoxText, ColourScheme.BoxBack,
                     ColourScheme.BoxFrame);
        if (!repaintFirst) RepaintMainScreen();
        break;
      case key::Escape:
        CloseScreen();
      default:
        break;
    }
  }
}

void RunVandlock() {
  // Every change to the list is logged under the program's name (see list_log.h).
  ::openlog("vandlock", LOG_PID, LOG_AUTHPRIV);
  // Ctrl-C must not end the program: it reads as the character 3, which no command uses.
  SetBreakCheck(false);
  SetRetraceWait(true);
  RepaintMainScreen();
  RunCommandLoop();
}
