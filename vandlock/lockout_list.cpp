#include "lockout_list.h"

#include "command_loop.h"

namespace {

// The list is one file whatever the case of its name; these are the names each step uses.
constexpr const char* ListName = "VANDLOCK.LST";
constexpr const char* ListNameLower = "vandlock.lst";
constexpr const char* WorkName = "VANDLOCK.TMP";

constexpr int MaxLine = 255;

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

// "Press Return (◄┘)" in red on the bottom frame line of the message box at 25,10.
void WritePressReturnLabel() {
  SetTextColour(colour::Red);
  MoveCursor(35, 15);
  WriteText("Press Return (");
  WriteChar(glyph::LeftPointer);
  WriteChar(glyph::CornerUpLeft);
  WriteText(")");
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

// Copies every line of `from` that differs from `skip` (every line when skip is null) to `to`.
// A line is read before the first end test, so an empty file gives one empty line.
void CopyLines(TextFile& from, TextFile& to, const ShortText* skip) {
  ShortText line;
  do {
    ReadLine(from, line, MaxLine);
    if (skip == nullptr || line != *skip) WriteLine(to, line);
  } while (!AtEnd(from));
}

// Removes every line equal to the name. The surviving lines go to the work file, and from there
// into a new list that replaces the old one in a single rename once it is complete on disk: the
// list Vandrel reads is always whole, the old one or the new one.
void RemoveName(const ShortText& name) {
  TextFile list(ListName);
  TextFile work(WorkName);
  OpenForReading(list, IoCheck::Unchecked);
  CreateEmpty(work, IoCheck::Unchecked);
  if (LastIoResult() != io::Ok) {
    if (list.CurrentMode() != TextFile::Mode::Closed) CloseFile(list, IoCheck::Unchecked);
    if (work.CurrentMode() != TextFile::Mode::Closed) CloseFile(work, IoCheck::Unchecked);
    LastIoResult();
    return;
  }
  CopyLines(list, work, &name);
  CloseFile(list);
  CreateReplacement(list);
  CloseFile(work);
  OpenForReading(work);
  CopyLines(work, list, nullptr);
  CreateEmpty(work);
  CloseFile(work);
  CloseFile(list);
}

}  // namespace

ShortText UpperCaseText(const ShortText& text) {
  ShortText upper = CutText(text, MaxLine);
  for (char& c : upper) c = static_cast<char>(UpperCase(static_cast<unsigned char>(c)));
  return upper;
}

void ResetList() {
  DialogBox("Resetting VANDLOCK.LST", "", "", "Please Wait", 2, 15);
  TextFile list(ListNameLower);
  CreateEmpty(list, IoCheck::Unchecked);
  CloseFile(list);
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
    TextFile list(ListNameLower);
    OpenForReading(list, IoCheck::Unchecked);
    // Only a list that is not there is made anew. One that exists but cannot be read is appended
    // to, or the append stops the program saying why; it is never emptied.
    if (LastIoResult() == io::FileNotFound) {
      CreateEmpty(list);
    } else {
      OpenForAppend(list);
      // A hand-edited list may end without a line end; the new name must not join its last line.
      if (!EndsWithLineEnd(list)) WriteText(list, "\r\n");
    }
    WriteLine(list, name);
    CloseFile(list);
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
  TextFile list(ListName);
  OpenForReading(list, IoCheck::Unchecked);
  if (LastIoResult() != io::Ok) return false;
  bool found = false;
  ShortText line;
  do {
    ReadLine(list, line, MaxLine);
    if (line == name) found = true;
  } while (!AtEnd(list));
  CloseFile(list);
  return found;
}

std::int32_t ListByteSize() { return FileByteSize(ListName); }
