/*
 * Tests EditField, the one-line input field, by feeding it key scripts on a headless console.
 * FieldRun sets the field colours, turns on screen recording and runs EditField inside Run,
 * keeping both the returned text and the exit code. Screens()[k] is the screen as it stood when
 * key k was read, so index 0 shows the freshly drawn field and the last index shows the field when
 * Return was read. CellModel positions and cursors are zero-based, so At(9, 4) is column 10 of row
 * 5. Marked and Finished are the field's attributes while it is edited and after Return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cell_model.h"
#include "headless_backend.h"
#include "zib.h"

using namespace zib;

using platform::Attr;
using platform::ExtendedKey;
using platform::HeadlessConsole;
using platform::ScreenText;

namespace {

// Marked is InputFore on InputBack, as set by UseFieldColours. Finished is BoxText on BoxBack, the
// colours the field is rewritten in once Return is read.
constexpr std::uint8_t Marked = Attr(colour::Red, colour::Green);
constexpr std::uint8_t Finished = Attr(colour::LightGrey, colour::Blue);

// The lockout list manager's field colours: red squares on green, finished light grey on blue.
void UseFieldColours() {
  ColourScheme.InputFore = colour::Red;
  ColourScheme.InputBack = colour::Green;
  // SmallSquare is the blank mark, and it appears as '■' in the expected field texts.
  ColourScheme.InputBlank = glyph::SmallSquare;
  ColourScheme.BoxText = colour::LightGrey;
  ColourScheme.BoxBack = colour::Blue;
}

// Runs one field on a key script and keeps the screen seen at every key.
struct FieldRun {
  explicit FieldRun(const std::string& keys) : console(keys) {
    UseFieldColours();
    console.RecordScreens(true);
  }
  ShortText Edit(int col, int row, int width, bool keep, const ShortText& initial) {
    // A run that ends without EditField returning leaves this text, which then shows up in the
    // failing comparison.
    ShortText result = "<not returned>";
    // Run's return value is kept in exitCode, so -2 means Edit was never called.
    exitCode = console.Run([&] { result = EditField(col, row, width, keep, initial); });
    return result;
  }
  // The field's cells (and one beyond) as they stood when the given key was read.
  std::string FieldAtKey(std::size_t key, int col, int row, int width) const {
    // The range ends at col + width, so it reads width + 1 cells: the field plus the cell to its
    // right.
    return ScreenText(console.Screens().at(key), col, row, col + width, row);
  }
  HeadlessConsole console;
  int exitCode = -2;
};

// Builds the characters with codes first to last inclusive. For example, Range('.', ':') gives
// "./0123456789:".
std::string Range(int first, int last) {
  std::string keys;
  for (int code = first; code <= last; ++code) keys.push_back(static_cast<char>(code));
  return keys;
}

}  // namespace

// Each character is typed alone into an empty 3-wide field at column 10, followed by Return. An
// accepted character is shown and the cursor moves to zero-based 10. A refused one rings once and
// leaves three marks with the cursor at 9.
TEST(EditField, AcceptsItsFixedSetAndRingsForEveryOtherCharacter) {
  const struct {
    const char* name;
    std::string chars;
    bool accepted;
  } cases[] = {
      {"blank", " ", true},
      {"full stop, slash, digits and colon", Range('.', ':'), true},
      {"capitals", Range('A', 'Z'), true},
      {"backslash", "\\", true},
      {"small letters", Range('a', 'z'), true},
      {"control characters", Range(1, 7) + Range(9, 12) + Range(14, 31), false},
      {"punctuation before the full stop", Range('!', '-'), false},
      {"; < = > ? @", Range(';', '@'), false},
      {"[ ] ^ _ `", "[" + Range(']', '`'), false},
      {"{ | } ~ and 127", Range('{', 127), false},
      {"128 to 255", Range(128, 255), false},
  };
  // The ranges leave out codes 0, 8 and 13, and the count at the end proves that every other code
  // was tried once.
  int covered = 0;
  for (const auto& c : cases) {
    for (char ch : c.chars) {
      SCOPED_TRACE(std::string(c.name) + ", code " +
                   std::to_string(static_cast<unsigned char>(ch)));
      ++covered;
      FieldRun run(std::string(1, ch) + "\r");
      ShortText result;
      const int code = run.console.Run([&] {
        // With break checking off, code 3 reaches EditField as a character.
        SetBreakCheck(false);  // Ctrl-C is then an ordinary character, refused like the others
        result = EditField(10, 5, 3, false, "");
      });
      EXPECT_EQ(code, 0);
      EXPECT_EQ(result, c.accepted ? std::string(1, ch) : "");
      EXPECT_EQ(run.console.Bells(), c.accepted ? 0 : 1);
      EXPECT_EQ(run.FieldAtKey(1, 10, 5, 3), c.accepted ? std::string(1, ch) + "■■ " : "■■■ ");
      EXPECT_EQ(run.console.Screens()[1].CursorX(), c.accepted ? 10 : 9);
    }
  }
  EXPECT_EQ(covered, 256 - 3);  // all but 0 (an extended key), 8 (Backspace) and 13 (Return)
}

// Each extended key first gives a zero, which rings, and then its scan code, which is judged as a
// typed character. The arrow and Home codes are accepted as "HKMPG", and F1's ';' is refused: 6
// zeros + 1 = 7 bells.
TEST(EditField, ExtendedKeysRingForTheirZeroAndTheScanCodeIsJudgedAsACharacter) {
  FieldRun run(ExtendedKey(scan::Up) + ExtendedKey(scan::Left) + ExtendedKey(scan::Right) +
               ExtendedKey(scan::Down) + ExtendedKey(scan::Home) + ExtendedKey(scan::F1) + "\r");
  EXPECT_EQ(run.Edit(10, 5, 10, false, ""), "HKMPG");
  EXPECT_EQ(run.console.Bells(), 7);  // six zeros and F1's ';'
}

TEST(EditField, KeepsTheCaseAndTheBlanksAsTyped) {
  // No case folding and no trimming of blanks.
  FieldRun run("joe  Bloggs \r");
  EXPECT_EQ(run.Edit(10, 5, 20, false, ""), "joe  Bloggs ");
  EXPECT_EQ(run.console.Bells(), 0);
}

// The field is drawn as 6 marks and then "ab" is written over its start. The marked attribute ends
// at column 15, and column 16 keeps the console's default light grey on black. Without keep, the
// cursor still starts at column 10.
TEST(EditField, MarksTheFieldThenShowsTheInitialText) {
  FieldRun run("\r");
  run.Edit(10, 5, 6, false, "ab");
  const platform::CellModel& start = run.console.Screens()[0];
  EXPECT_EQ(ScreenText(start, 9, 5, 17, 5), " ab■■■■  ");
  EXPECT_EQ(start.At(9, 4).attribute, Marked);
  EXPECT_EQ(start.At(14, 4).attribute, Marked);
  EXPECT_EQ(start.At(15, 4).attribute, Attr(colour::LightGrey, colour::Black));
  EXPECT_EQ(start.CursorX(), 9);  // typing starts at the first position
  EXPECT_EQ(start.CursorY(), 4);
}

TEST(EditField, ReturnAtOnceGivesAnEmptyTextAndABlankFinishedField) {
  FieldRun run("\r");
  EXPECT_EQ(run.Edit(10, 5, 6, false, ""), "");
  EXPECT_EQ(run.console.Text(10, 5, 15, 5), "      ");
  // All six cells are rewritten as blanks in Finished, while columns 9 and 16 are untouched ('.').
  // Finished also stays the current attribute.
  EXPECT_EQ(run.console.Colours(9, 5, 16, 5, {{'F', Finished}, {'M', Marked}}), ".FFFFFF.");
  EXPECT_EQ(platform::Screen().CurrentAttribute(), Finished);
}

// Without keep, the shown text is not part of the result. "XY" overwrites "ab" and "cd" stays
// visible until Return blanks everything after the typed text. The cursor ends at zero-based 11,
// after "XY".
TEST(EditField, WithoutKeepTypingOverwritesTheShownTextFromTheLeft) {
  FieldRun run("XY\r");
  EXPECT_EQ(run.Edit(10, 5, 6, false, "abcd"), "XY");
  EXPECT_EQ(run.FieldAtKey(2, 10, 5, 6), "XYcd■■ ");
  EXPECT_EQ(run.console.Text(10, 5, 16, 5), "XY     ");
  EXPECT_EQ(run.console.Colours(10, 5, 16, 5, {{'F', Finished}}), "FFFFFF.");
  EXPECT_EQ(platform::Screen().CursorX(), 11);  // behind the written text
}

// With keep, the cursor starts after the text (zero-based 13 for "abcd" at columns 10 to 13). Each
// Backspace replaces the last character with a mark.
TEST(EditField, WithKeepTheInitialTextIsTheStartingContent) {
  FieldRun atOnce("\r");
  EXPECT_EQ(atOnce.Edit(10, 5, 6, true, "abcd"), "abcd");
  EXPECT_EQ(atOnce.console.Screens()[0].CursorX(), 13);

  FieldRun edited("\b\bZ\r");
  EXPECT_EQ(edited.Edit(10, 5, 6, true, "abcd"), "abZ");
  EXPECT_EQ(edited.FieldAtKey(1, 10, 5, 6), "abc■■■ ");
  EXPECT_EQ(edited.FieldAtKey(2, 10, 5, 6), "ab■■■■ ");
  EXPECT_EQ(edited.FieldAtKey(3, 10, 5, 6), "abZ■■■ ");
  EXPECT_EQ(edited.console.Bells(), 0);
}

// The whole 6-character text is shown, but the field counts as full, so 'x' rings. Backspace
// removes the 'c' at the field's last position, so only "ab" is returned. Return then rewrites
// only the 3 field cells, and "def" stays beyond them.
TEST(EditField, WithKeepAnInitialTextLongerThanTheFieldIsCutToItsWidth) {
  FieldRun run("x\b\r");
  EXPECT_EQ(run.Edit(10, 5, 3, true, "abcdef"), "ab");
  EXPECT_EQ(run.FieldAtKey(0, 10, 5, 6), "abcdef ");  // shown in full while edited
  EXPECT_EQ(run.console.Bells(), 1);                  // the field was full
  EXPECT_EQ(run.FieldAtKey(2, 10, 5, 6), "ab■def ");
  EXPECT_EQ(run.console.Text(10, 5, 16, 5), "ab def ");
}

TEST(EditField, AFullFieldRingsAndChangesNothing) {
  FieldRun run("abcd\r");
  EXPECT_EQ(run.Edit(10, 5, 3, false, ""), "abc");
  EXPECT_EQ(run.console.Bells(), 1);
  // Screens()[3] is the screen when the 4th key was read. The cursor is then at zero-based 12,
  // which is column 13, just past the field's last column 12. The refused 'd' leaves it there.
  EXPECT_EQ(run.FieldAtKey(4, 9, 5, 4), " abc ");
  EXPECT_EQ(run.console.Screens()[3].CursorX(), 12);  // one column right of the field
  EXPECT_EQ(run.console.Screens()[4].CursorX(), 12);
}

TEST(EditField, BackspaceOnAnEmptyFieldRingsAndChangesNothing) {
  FieldRun run("\b\r");
  // Without keep, the field starts empty even though "ab" is shown, so Backspace has nothing to
  // remove and rings.
  EXPECT_EQ(run.Edit(10, 5, 4, false, "ab"), "");
  EXPECT_EQ(run.console.Bells(), 1);
  EXPECT_EQ(run.FieldAtKey(1, 10, 5, 4), "ab■■ ");
  EXPECT_EQ(run.console.Screens()[1].CursorX(), 9);
}

TEST(EditField, AFieldOfOnePositionTakesOneCharacter) {
  // Typing 'y' fills the field, so 'n' rings. The first Backspace restores the mark and the second
  // rings on the empty field, making 2 bells, and then 'n' is typed.
  FieldRun run("yn\b\bn\r");
  EXPECT_EQ(run.Edit(37, 12, 1, false, ""), "n");
  EXPECT_EQ(run.FieldAtKey(1, 37, 12, 1), "y ");
  EXPECT_EQ(run.FieldAtKey(2, 37, 12, 1), "y ");  // the second key rang
  EXPECT_EQ(run.FieldAtKey(3, 37, 12, 1), "■ ");  // the mark is back
  EXPECT_EQ(run.FieldAtKey(4, 37, 12, 1), "■ ");  // Backspace on the empty field rang
  EXPECT_EQ(run.console.Bells(), 2);
  EXPECT_EQ(run.console.Text(37, 12, 38, 12), "n ");
}

TEST(EditField, AFieldEndingInTheLastColumnLeavesTheCursorOnTheNextRow) {
  const std::string name(40, 'N');
  FieldRun run(name + "\r");
  ShortText result;
  run.exitCode = run.console.Run([&] {
    // The window starts at row 2, so field row 5 is screen row 6. The field covers columns 41 to
    // 80, and after 40 characters the cursor wraps to zero-based (0, 6), which is column 1 of row
    // 7, without writing there.
    DefineWindow(1, 2, 80, 24);
    result = EditField(41, 5, 40, false, "");
  });
  EXPECT_EQ(result, name);
  EXPECT_EQ(run.console.Text(41, 6, 80, 6), name);
  const platform::CellModel& full = run.console.Screens()[40];
  EXPECT_EQ(full.CursorX(), 0);
  EXPECT_EQ(full.CursorY(), 6);
  EXPECT_EQ(ScreenText(full, 1, 7, 3, 7), "   ");
}

TEST(EditField, OnlyTheLowEightBitsOfPositionsAndColoursCount) {
  FieldRun run("ab\r");
  // The bits above the low eight are dropped from positions and colours: 266 and 517 act as 10 and
  // 5, and no extra attribute bits reach the cells.
  ColourScheme.InputFore = colour::Red | 0x100;
  ColourScheme.InputBack = colour::Green | 0x300;
  ColourScheme.BoxText = colour::LightGrey | 0x200;
  ColourScheme.BoxBack = colour::Blue | 0x400;
  EXPECT_EQ(run.Edit(256 + 10, 512 + 5, 4, false, ""), "ab");
  const platform::CellModel& typed = run.console.Screens()[2];
  EXPECT_EQ(ScreenText(typed, 10, 5, 13, 5), "ab■■");
  EXPECT_EQ(typed.At(9, 4).attribute, Marked);  // no blink from the high bits
  EXPECT_EQ(typed.At(12, 4).attribute, Marked);
  EXPECT_EQ(run.console.Colours(10, 5, 13, 5, {{'F', Finished}}), "FFFF");
}

TEST(EditField, TypedCharactersAndMarksUseTheInputColours) {
  FieldRun run("a\b\r");
  // The mark glyph is read from InputBlank, and typed characters and marks share the Marked
  // attribute across columns 10 to 12.
  ColourScheme.InputBlank = '_';
  run.Edit(10, 5, 3, false, "");
  EXPECT_EQ(run.FieldAtKey(1, 10, 5, 3), "a__ ");
  EXPECT_EQ(run.FieldAtKey(2, 10, 5, 3), "___ ");
  const platform::CellModel& typed = run.console.Screens()[1];
  for (int x = 9; x < 12; ++x) EXPECT_EQ(typed.At(x, 4).attribute, Marked) << "column " << x + 1;
  EXPECT_EQ(run.console.Screens()[2].CursorX(), 9);
}
