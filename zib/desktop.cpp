/*
 * Draws the desktop (a pattern fill plus title and status bars), writes plain or highlighted text,
 * waits for Return and closes the screen. Each overload without colour arguments reads its colours
 * from ColourScheme, masked to the low byte.
 */
#include "draw_helpers.h"

namespace zib {

using zib::MaxText;
using zib::WriteTextAt;

void DrawDesktop(const ShortText& title, const ShortText& status, unsigned char fillChar,
                 int patternFore, int patternBack, int barColour) {
  // The window is cleared before the pattern's back colour is set, so the clear uses the back
  // colour set earlier.
  SetTextColour(patternFore);
  ClearWindow();
  SetBackColour(patternBack);
  // The 2000th character lands in the bottom-right cell and scrolls the screen up once, leaving
  // row 25 blank in the pattern colours.
  zib::WriteRun(fillChar, ScreenColumns * ScreenRows);
  MoveCursor(1, 1);
  SetTextColour(barColour);
  WriteText(CutText(title, MaxText));
  MoveCursor(1, ScreenRows);
  SetTextColour(barColour);
  WriteText(CutText(status, MaxText));
}

void DrawDesktop(const ShortText& title, const ShortText& status) {
  DrawDesktop(title, status, ColourScheme.FillChar, ColourScheme.DesktopFore & 0xFF,
              ColourScheme.DesktopBack & 0xFF, ColourScheme.BarFore & 0xFF);
}

void DrawBars(const ShortText& title, const ShortText& status, int back, int barColour) {
  // Only the bars are redrawn, status first and then title, in barColour on back; the pattern is
  // left untouched.
  MoveCursor(1, ScreenRows);
  SetTextColour(barColour);
  SetBackColour(back);
  WriteText(CutText(status, MaxText));
  WriteTextAt(1, 1, title);
}

void DrawBars(const ShortText& title, const ShortText& status) {
  DrawBars(title, status, ColourScheme.DesktopBack & 0xFF, ColourScheme.BarFore & 0xFF);
}

void WriteAt(int col, int row, const ShortText& text) { WriteTextAt(col, row, text); }

void WriteHighlightedAt(int col, int row, const ShortText& text) {
  MoveCursor(col, row);
  SetBackColour(ColourScheme.HighlightBack & 0xFF);
  SetTextColour(ColourScheme.BoxText & 0xFF);
  WriteText(CutText(text, MaxText));
  SetTextColour(ColourScheme.BoxText & 0xFF);
  SetBackColour(ColourScheme.BoxBack & 0xFF);
}

// Every key other than Return is read and discarded.
void WaitForReturn() {
  while (GetKey() != key::Return) {
  }
}

namespace {

void ClearToLightGreyOnBlack() {
  SetTextColour(colour::LightGrey);
  SetBackColour(colour::Black);
  ClearWindow();
}

}  // namespace

// Both closers clear the screen to light grey on black and end the program with status 0; only
// this one writes a line first.
void CloseToolkit() {
  ClearToLightGreyOnBlack();
  WriteLine("Zib Succesfully Closed.");
  Terminate(0);
}

void CloseScreen() {
  ClearToLightGreyOnBlack();
  Terminate(0);
}

}  // namespace zib
