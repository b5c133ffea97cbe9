#include "draw_helpers.h"

namespace zib {

namespace {

// The characters a field takes: blank, '.', '/', digits, ':', letters and '\'.
bool IsAccepted(unsigned char ch) {
  return ch == ' ' || ch == '.' || ch == '/' || (ch >= '0' && ch <= ':') ||
         (ch >= 'A' && ch <= 'Z') || ch == '\\' || (ch >= 'a' && ch <= 'z');
}

// The field's geometry and its working text. The counter always equals the text's length.
struct Field {
  int col;
  int row;
  int width;
  ShortText text;
  int counter = 0;
};

// Only the low 8 bits of a position reach the cursor.
void MoveToPosition(const Field& field, int offset) {
  MoveCursor((field.col + offset) & 0xFF, field.row & 0xFF);
}

void Bell() { WriteChar(key::Bell); }

void Append(Field& field, unsigned char ch) {
  if (field.counter == field.width) {
    Bell();
    return;
  }
  MoveToPosition(field, field.counter);
  WriteChar(ch);
  ++field.counter;
  field.text.push_back(static_cast<char>(ch));
}

void DropLast(Field& field) {
  if (field.counter < 1) {
    Bell();
    return;
  }
  --field.counter;
  field.text.pop_back();
  MoveToPosition(field, field.counter);
  WriteChar(ColourScheme.InputBlank);
  MoveToPosition(field, field.counter);
}

}  // namespace

ShortText EditField(int col, int row, int width, bool keep, const ShortText& initial) {
  const ShortText shown = CutText(initial, zib::MaxText);
  Field field{col, row, width, {}, 0};
  SetBackColour(ColourScheme.InputBack & 0xFF);
  SetTextColour(ColourScheme.InputFore & 0xFF);
  MoveToPosition(field, 0);
  zib::WriteRun(ColourScheme.InputBlank, width);
  // The whole initial text is shown, even when keep takes only its first width characters.
  MoveToPosition(field, 0);
  WriteText(shown);
  if (keep) {
    field.text = CutText(shown, width);
    field.counter = static_cast<int>(field.text.size());
  }
  MoveToPosition(field, field.counter);

  ForgetMouseAreas();
  BeginTextEntry();
  for (unsigned char ch = GetKey(); ch != key::Return; ch = GetKey()) {
    if (IsAccepted(ch)) {
      Append(field, ch);
    } else if (ch == key::Backspace) {
      DropLast(field);
    } else {
      Bell();
    }
  }
  EndTextEntry();

  SetBackColour(ColourScheme.BoxBack & 0xFF);
  SetTextColour(ColourScheme.BoxText & 0xFF);
  MoveToPosition(field, 0);
  zib::WriteRun(glyph::Blank, width);
  MoveToPosition(field, 0);
  WriteText(field.text);
  return field.text;
}

}  // namespace zib
