#include "lockout_list.h"

#include "backend.h"
#include "command_loop.h"
#include "list_store.h"

using namespace zib;

namespace {

// The list is one file whatever the case of its name; these are the names each step uses.
constexpr const char* ListName = "VANDLOCK.LST";

constexpr int MaxLine = 255;

// The place a run-time error names when the list's own file work fails.
constexpr int ListWorkPlace = 0x00A0;

// The list lives in the current directory.
const std::string Here;

// Dialog boxes use the scheme's box colours; erasing paints the desktop pattern back.
void DialogBox(const ShortText& line1, const ShortText& line2, const ShortText& line3,
               const ShortText& line4, int col, int row) {
  FourLineBox(line1, line2, line3, line4, ColourScheme.BoxText, ColourScheme.BoxBack,
              ColourScheme.BoxFrame, col, row);
}

void EraseFour(int col, int row) {
  EraseFourLineBox(col, row, ColourScheme.DesktopFore, ColourScheme.DesktopBack);
}

void EraseSix(int col, int row) {
  EraseSixLineBox(col, row, ColourScheme.DesktopFore, ColourScheme.DesktopBack);
}

// "Press Return (◄┘)" in red on the bottom frame line of the message box at 25,10; a click on it
// is Return.
void WritePressReturnLabel() {
  SetTextColour(colour::Red);
  MoveCursor(35, 15);
  WriteText("Press Return (");
  WriteChar(glyph::LeftPointer);
  WriteChar(glyph::CornerUpLeft);
  WriteText(")");
  ForgetMouseAreas();
  AddClickArea(35, 15, 51, 15, "\r");
}

void ShowUserNotFound() {
  EraseSix(20, 8);
  DialogBox("Error: User Not Found", "       in list!", " That username is not in ",
            " the bad user list.", 25, 10);
  WritePressReturnLabel();
  WaitForReturn();
  EraseFour(25, 10);
}

void ShowDeleteAborted() {
  EraseSix(20, 8);
  DialogBox(" Delete Aborted ", "", "", "", 25, 10);
  WritePressReturnLabel();
  WaitForReturn();
  EraseSix(25, 10);  // the six-line area, although the box has four lines
}

// While another program holds the list's lock, or has the list open for writing when a deletion
// wants to replace it, vandlock waits; after a second it says so in a box over the message-box
// place, naming the program where the system tells, which the caller takes away once the wait is
// over. Escape, once the box shows, gives the wait up: nothing is changed. Other keys stay where
// they are, for the commands after the wait.
class BusyBox {
 public:
  LockWaitHook Hook() {
    return [this](const ListWait& wait) {
      if (wait.seconds < 1.0) return true;
      Show(wait);
      unsigned char next = 0;
      if (platform::PeekKey(&next) && next == key::Escape) {
        GetKey();
        return false;
      }
      return true;
    };
  }
  bool Shown() const { return shown_; }

 private:
  void Show(const ListWait& wait) {
    ShortText line3;
    ShortText line4;
    if (!wait.holder.empty()) {
      line3 = wait.forWriters ? " Open for writing in" : " Being changed by";
      line4 = " " + CutText(wait.holder, 27);
    } else if (wait.forWriters) {
      line3 = " A program is writing to it.";
      line4 = " Please Wait";
    } else {
      line3 = " Another program is changing";
      line4 = " it.  Please Wait";
    }
    if (shown_ && line3 == line3_ && line4 == line4_) return;
    DialogBox("VANDLOCK.LST Is Busy", "", line3, line4, 25, 10);
    SetTextColour(colour::Red);
    MoveCursor(33, 15);
    WriteText("Escape Cancels");
    Pause(0);  // shows the box now: the wait reads no other key
    shown_ = true;
    line3_ = line3;
    line4_ = line4;
  }

  bool shown_ = false;
  ShortText line3_;
  ShortText line4_;
};

// A failure of the list's file work ends the program with a run-time error, its code the cause.
[[noreturn]] void StopWith(const ListResult& result) {
  StopWithRuntimeError(result.code != io::Ok ? result.code : io::AccessDenied, ListWorkPlace);
}

// The reason in two lines of at most 27 characters, broken between words.
void WrapReason(const std::string& reason, ShortText& first, ShortText& second) {
  constexpr std::size_t Width = 27;
  first.clear();
  second.clear();
  std::size_t pos = 0;
  for (ShortText* line : {&first, &second}) {
    while (pos < reason.size()) {
      std::size_t end = reason.find(' ', pos);
      if (end == std::string::npos) end = reason.size();
      const std::string word = reason.substr(pos, end - pos);
      const std::size_t room = line->empty() ? Width : Width - std::min(Width, line->size() + 1);
      if (word.size() > room) {
        if (!line->empty()) break;
        *line = word.substr(0, Width);
      } else {
        if (!line->empty()) *line += ' ';
        *line += word;
      }
      pos = end + 1;
    }
  }
  first = " " + first;
  second = " " + second;
}

// A change that could not be done says so, and why, until Return.
void ShowNotDone(const ShortText& title, const std::string& reason) {
  ShortText first;
  ShortText second;
  WrapReason(reason, first, second);
  DialogBox(title, "", first, second, 25, 10);
  WritePressReturnLabel();
  WaitForReturn();
  EraseFour(25, 10);
}

// Removes every line equal to the name: the surviving lines go to the work file and from there
// into a new list that replaces the old one in a single rename once it is complete on disk, so
// the list Vandrel reads is always whole, the old one or the new one.
void RemoveName(const ShortText& name) {
  BusyBox busy;
  const ListResult result = DeleteNameFromList(Here, name, nullptr, busy.Hook());
  if (busy.Shown()) EraseFour(25, 10);
  switch (result.outcome) {
    case ListOutcome::kDone:
    case ListOutcome::kNameAbsent:  // another program deleted it meanwhile
    case ListOutcome::kGaveUp:      // the operator left the wait: nothing changed
      return;
    case ListOutcome::kNoList:
    case ListOutcome::kRefused:
    case ListOutcome::kFailed:
      if (result.late) StopWith(result);
      ShowNotDone("Nothing Was Deleted!", result.reason);
      return;
  }
}

}  // namespace

ShortText UpperCaseText(const ShortText& text) {
  ShortText upper = CutText(text, MaxLine);
  for (char& c : upper) c = static_cast<char>(UpperCase(static_cast<unsigned char>(c)));
  return upper;
}

void ResetList() {
  DialogBox("Resetting VANDLOCK.LST", "", "", "Please Wait", 2, 15);
  BusyBox busy;
  const ListResult result = EmptyList(Here, busy.Hook());
  if (busy.Shown()) EraseFour(25, 10);
  if (result.outcome == ListOutcome::kGaveUp) {
    EraseFour(2, 15);
    return;
  }
  if (result.explain) {
    ShowNotDone("The List Was Not Emptied!", result.reason);
    DrawCommandBox();
    EraseFour(2, 15);
    return;
  }
  // A list that cannot be emptied stops the program as closing a file that never opened does.
  if (result.outcome != ListOutcome::kDone) StopWithRuntimeError(io::FileNotOpen, ListWorkPlace);
  if (busy.Shown()) {
    DrawCommandBox();
    DialogBox("Resetting VANDLOCK.LST", "", "", "Please Wait", 2, 15);
  }
  Pause(1000);
  EraseFour(2, 15);
}

void AddName() {
  MoveCursor(1, 25);
  SetTextColour(colour::Red);
  SetBackColour(colour::LightGrey);
  WriteText(PadText("Enter the name of the person you want LOCKED out of Vandrel.", 70));

  DefineWindow(1, 2, 80, 24);
  SetBackColour(colour::Blue);
  ClearWindow();
  SetTextColour(colour::Yellow);
  WriteLine("Enter the name of a person to \"LOCK OUT\" of Vandrel.  If you want to");
  WriteLine("temporarily shut Vandrel down, type \"ALL.\" (Without the quoation marks");
  WriteLine("and the period).");
  WriteLine("");
  WriteLine("Name of user to lock out of Vandrel: ");

  const ShortText name = UpperCaseText(EditField(41, 5, 40, false, ""));
  if (name.empty()) {
    DialogBox("Name Is Not Valid!", "", "", "", 25, 8);
    WaitForReturn();
    EraseFour(25, 8);
  } else {
    // Only a list that is not there is made anew; one that cannot be read or written stops the
    // program saying why, and is never emptied.
    DefineWindow(1, 1, 80, 25);  // the busy box stands where it does for the other commands
    BusyBox busy;
    const ListResult result = AppendNameToList(Here, name, busy.Hook());
    if (busy.Shown()) EraseFour(25, 10);
    if (result.explain) {
      ShowNotDone("Nothing Was Added!", result.reason);
    } else if (result.outcome != ListOutcome::kDone && result.outcome != ListOutcome::kGaveUp) {
      StopWith(result);
    }
  }
  DefineWindow(1, 1, 80, 25);
}

void ShowList() {
  SetTextColour(colour::Green);
  SetBackColour(colour::Blue);
  ClearWindow();
  DrawBars(TitleText + " ", PadText("This is a list of the locked out users in VANDLOCK.LST", 79),
           ColourScheme.DesktopBack, ColourScheme.BarFore);
  DefineWindow(1, 2, 80, 24);
  SetBackColour(colour::Blue);
  SetTextColour(colour::White);
  ClearWindow();

  TextFile list(ListName);
  OpenForReading(list, IoCheck::Unchecked);
  if (LastIoResult() == io::Ok) {
    CloseFile(list);
    if (ListByteSize() != 0) {
      ViewTextFile(ListName);
      return;
    }
  }
  FourLineBox("File Missing\\Empty!", "", "Add a name before", "trying to view the list!",
              colour::Red, colour::Green, colour::LightGrey, 20, 5);
  WaitForReturn();
  DefineWindow(1, 1, 80, 25);
}

void DeleteName() {
  SixLineBox(" Delete A User ", "", " Username [" + ShortText(30, ' ') + "]", " Are You Sure? [ ]", "",
             " ** Be Carefull **", ColourScheme.BoxText, ColourScheme.BoxBack,
             ColourScheme.BoxFrame, 20, 8);
  const ShortText name = UpperCaseText(EditField(32, 11, 30, false, ""));
  const ShortText answer = EditField(37, 12, 1, false, "");
  EraseSix(20, 8);

  bool confirmed = !answer.empty() && UpperCase(static_cast<unsigned char>(answer[0])) == 'Y';
  if (!NameInList(name)) {
    confirmed = false;
    ShowUserNotFound();
  }
  if (confirmed) {
    RemoveName(name);
  } else {
    ShowDeleteAborted();
  }
}

bool NameInList(const ShortText& name) {
  const ListResult result = FindNameInList(Here, name);
  // A list that cannot be opened holds no name; one that fails while it is read stops the program.
  if (result.outcome == ListOutcome::kFailed && result.late) StopWith(result);
  return result.outcome == ListOutcome::kDone;
}

std::int32_t ListByteSize() { return FileByteSize(ListName); }
