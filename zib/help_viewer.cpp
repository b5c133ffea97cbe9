#include <array>

#include "draw_helpers.h"

namespace zib {

namespace {

constexpr int HelpLines = 9;
constexpr int HelpWidth = 42;  // characters of a help line; the box is two columns wider
constexpr int BoxCol = 20;
constexpr int BoxRow = 6;
constexpr int TitleCol = 24;
constexpr int LabelCol = 45;
constexpr int PauseMs = 500;

// The erased area covers the box, its shadow and five more columns.
constexpr int ErasedWidth = 51;
constexpr int ErasedRows = 12;

constexpr char MissingMessage[] = "Error #5: Help File Is Missing (Can't Be Found)!          ";
static_assert(sizeof MissingMessage - 1 == 58);
const ShortText ReturnLabel =
    ShortText(" Press Return (") + char(glyph::LeftPointer) + char(glyph::CornerUpLeft) + ")";

using HelpText = std::array<ShortText, HelpLines>;

// The frame: a top border whose gap (columns 23 to 34) holds the title, nine side rows and a
// bottom border that the return label is written over.
void DrawFrame() {
  MoveCursor(BoxCol, BoxRow);
  WriteChar(glyph::DoubleTopLeft);
  WriteChar(glyph::DoubleHorizontal);
  WriteChar(glyph::DoubleTeeLeft);
  zib::WriteRun(glyph::Blank, 12);
  WriteChar(glyph::DoubleTeeRight);
  zib::WriteRun(glyph::DoubleHorizontal, 27);
  WriteChar(glyph::DoubleTopRight);
  for (int k = 1; k <= HelpLines; ++k) {
    MoveCursor(BoxCol, BoxRow + k);
    zib::WriteFrameRow(glyph::DoubleVertical, glyph::Blank, glyph::DoubleVertical, HelpWidth + 2);
  }
  MoveCursor(BoxCol, BoxRow + HelpLines + 1);
  zib::WriteFrameRow(glyph::DoubleBottomLeft, glyph::DoubleHorizontal, glyph::DoubleBottomRight,
                     HelpWidth + 2);
}

void DrawShadow() {
  const int rightCol = BoxCol + HelpWidth + 2;
  const int bottomRow = BoxRow + HelpLines + 2;
  for (int r = BoxRow + 1; r <= bottomRow; ++r) {
    MoveCursor(rightCol, r);
    zib::WriteRun(glyph::LightShade, 2);
  }
  MoveCursor(BoxCol + 2, bottomRow);
  zib::WriteRun(glyph::LightShade, HelpWidth + 2);
}

void DrawHelpBox(const HelpText& lines, const ShortText& title, int textColour, int backColour,
                 int frameColour) {
  SetTextColour(frameColour);
  SetBackColour(backColour);
  DrawFrame();
  SetTextColour(colour::LightGrey);
  SetBackColour(colour::Black);
  DrawShadow();
  SetBackColour(backColour);
  SetTextColour(textColour);
  for (int k = 1; k <= HelpLines; ++k) {
    MoveCursor(BoxCol + 1, BoxRow + k);
    WriteText(lines[static_cast<std::size_t>(k - 1)]);
  }
  SetTextColour(colour::Red);
  MoveCursor(LabelCol, BoxRow + HelpLines + 1);
  WriteText(ReturnLabel);
  MoveCursor(TitleCol, BoxRow);
  WriteText(title);
}

// Paints the desktop pattern of the lockout list manager over the box and its surroundings.
void EraseHelpBox() {
  zib::PaintPattern(BoxCol, BoxRow, ErasedWidth, ErasedRows, colour::Blue, colour::LightGrey);
}

}  // namespace

void ShowHelpFile(const ShortText& fileName, const ShortText& title, int textColour, int backColour,
                  int frameColour) {
  const ShortText heading = CutText(title, zib::MaxText);
  TextFile file(CutText(fileName, zib::MaxText));
  OpenForReading(file, IoCheck::Unchecked);
  if (LastIoResult() != io::Ok) {
    MoveCursor(1, ScreenRows);
    WriteText(MissingMessage);
    return;
  }
  // The whole text is read and the file closed before anything is drawn.
  HelpText lines;
  for (ShortText& line : lines) ReadLine(file, line, HelpWidth);
  CloseFile(file);

  DrawHelpBox(lines, heading, textColour & 0xFF, backColour & 0xFF, frameColour & 0xFF);
  // Keys typed during the pause are kept, so a Return typed then closes the box at once.
  ForgetMouseAreas();
  zib::AddClickCells(LabelCol, BoxRow + HelpLines + 1, static_cast<int>(ReturnLabel.size()),
                     ShortText(1, key::Return));
  Pause(PauseMs);
  WaitForReturn();
  ForgetMouseAreas();
  EraseHelpBox();
}

}  // namespace zib
