// The console under any sequence of window, cursor, colour and write operations: after each one
// the cells, the window, the cursor and the colours are those of a plain model of the rules, the
// cursor is inside the window, and only bells ring for the character 7. Click areas and wheel
// keys are declared and forgotten among them, and what the mouse does anywhere gives exactly the
// keys of the model's topmost area under it (or the wheel's), and nothing else.
//
// The input is a list of operations, each a byte choosing the operation and then its arguments.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cell_model.h"
#include "console.h"
#include "fuzz_input.h"
#include "headless_backend.h"

using namespace zib;

namespace {

using platform::Cell;
using platform::MouseEvent;

// --- The model -------------------------------------------------------------------------------
// Screen coordinates from 1; the window is left..right by top..bottom.

struct ModelConsole {
  std::array<Cell, ScreenColumns * ScreenRows> cells{};
  int left = 1, top = 1, right = ScreenColumns, bottom = ScreenRows;
  int col = 1, row = 1;  // the cursor, in screen coordinates
  int foreground = colour::LightGrey, background = colour::Black;
  bool blink = false;
  int bells = 0;

  static std::size_t Index(int c, int r) {
    return static_cast<std::size_t>((r - 1) * ScreenColumns + (c - 1));
  }
  Cell& At(int c, int r) { return cells[Index(c, r)]; }
  const Cell& At(int c, int r) const { return cells[Index(c, r)]; }
  Cell Blank() const { return Cell{glyph::Blank, platform::Attr(foreground, background, blink)}; }

  void DefineWindow(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || x2 < x1 || x2 > ScreenColumns || y1 < 1 || y2 < y1 || y2 > ScreenRows) return;
    left = x1, top = y1, right = x2, bottom = y2;
    col = left, row = top;
  }
  void ClearWindow() {
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) At(c, r) = Blank();
    }
    col = left, row = top;
  }
  void MoveCursor(int c, int r) {
    const long width = right - left + 1, height = bottom - top + 1;
    if (c < 1 || r < 1 || c > width || r > height) return;
    col = left + c - 1, row = top + r - 1;
  }
  void SetTextColour(int value) {
    const int byte = value & 0xFF;  // a colour number is one byte
    foreground = byte & 15;
    blink = byte > 15;
  }
  void SetBackColour(int value) { background = value & 7; }

  // The mouse: click areas (the last on top, at most 256 kept) and the wheel's keys, each a key
  // text as read back through GetKey (a lone 0 at the end is no key).
  struct Area {
    int x1, y1, x2, y2;
    std::string keys;
  };
  std::vector<Area> areas;
  std::string wheelUp, wheelDown;

  static std::string Readable(std::string keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != '\0') continue;
      if (i + 1 == keys.size()) keys.pop_back();
      ++i;
    }
    return keys;
  }
  void AddClickArea(int x1, int y1, int x2, int y2, const std::string& keys) {
    if (x1 > x2 || y1 > y2) return;
    if (areas.size() == 256) areas.erase(areas.begin());
    areas.push_back({x1, y1, x2, y2, Readable(keys)});
  }
  std::string KeysFor(const MouseEvent& m) const {
    if (m.action == MouseEvent::Action::WheelUp) return wheelUp;
    if (m.action == MouseEvent::Action::WheelDown) return wheelDown;
    if (m.action != MouseEvent::Action::Press || m.button != 1) return "";
    for (auto a = areas.rbegin(); a != areas.rend(); ++a) {
      if (m.x >= a->x1 && m.x <= a->x2 && m.y >= a->y1 && m.y <= a->y2) return a->keys;
    }
    return "";
  }

  void LineDown() {
    if (row < bottom) {
      ++row;
      return;
    }
    for (int r = top; r < bottom; ++r) {
      for (int c = left; c <= right; ++c) At(c, r) = At(c, r + 1);
    }
    for (int c = left; c <= right; ++c) At(c, bottom) = Blank();
  }
  void Write(unsigned char ch) {
    switch (ch) {
      case 7: ++bells; return;
      case 8: if (col > left) --col; return;
      case 13: col = left; return;
      case 10: LineDown(); return;
      default:
        At(col, row) = Cell{ch, platform::Attr(foreground, background, blink)};
        if (++col > right) {
          col = left;
          LineDown();
        }
    }
  }
};

// --- Comparing with the console ------------------------------------------------------------

void RequireSame(const ModelConsole& model, const platform::HeadlessConsole& console) {
  const platform::CellModel& screen = platform::Screen();
  fuzz::Require(screen.WindowLeft() == model.left - 1 && screen.WindowRight() == model.right - 1 &&
                    screen.WindowTop() == model.top - 1 && screen.WindowBottom() == model.bottom - 1,
                "the window is the model's");
  fuzz::Require(screen.CursorX() >= screen.WindowLeft() && screen.CursorX() <= screen.WindowRight() &&
                    screen.CursorY() >= screen.WindowTop() && screen.CursorY() <= screen.WindowBottom(),
                "the cursor stays inside the window");
  fuzz::Require(screen.CursorX() == model.col - 1 && screen.CursorY() == model.row - 1,
                "the cursor is the model's");
  fuzz::Require(screen.CurrentAttribute() == platform::Attr(model.foreground, model.background, model.blink),
                "the current colours are the model's");
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      fuzz::Require(screen.At(c - 1, r - 1) == model.At(c, r),
                    "every cell is the model's");
    }
  }
  fuzz::Require(console.Bells() == model.bells, "the bell rings for 7 and nothing else");
}

// Characters to write: mostly the ones with rules of their own, and any other byte.
unsigned char CharacterFrom(std::uint8_t b) {
  constexpr std::array<unsigned char, 8> Special = {7, 8, 10, 13, 'A', glyph::MediumShade, 0, 255};
  return b < 64 ? Special[b % Special.size()] : b;
}

// What the mouse does, then a key of Ctrl-A: the keys read before it are those the model gives.
void CheckMouse(fuzz::FuzzInput& input, const ModelConsole& model, platform::HeadlessConsole& console) {
  const MouseEvent mouse{static_cast<MouseEvent::Action>(1 + input.Byte() % 4),
                         static_cast<unsigned char>(input.Byte() % 4), 1 + input.Byte() % 90,
                         1 + input.Byte() % 30, static_cast<unsigned char>(input.Byte() % 8)};
  const std::string expected = model.KeysFor(mouse);
  console.AddKeys(platform::MouseScript(mouse) + "\x01");
  std::string read;
  try {
    for (std::size_t i = 0; i <= expected.size(); ++i) read.push_back(static_cast<char>(GetKey()));
  } catch (const ProgramEnded&) {
    fuzz::Broken("the mouse gives the keys of the area under it, and no more");
  }
  fuzz::Require(read == expected + "\x01", "the mouse gives the keys of the area under it, and no more");
}

void RunOne(fuzz::FuzzInput& input, ModelConsole& model, platform::HeadlessConsole& console) {
  switch (input.Byte() % 12) {
    case 0: {
      const int x1 = input.Number(), y1 = input.Number(), x2 = input.Number(), y2 = input.Number();
      DefineWindow(x1, y1, x2, y2);
      model.DefineWindow(x1, y1, x2, y2);
      break;
    }
    case 1: ClearWindow(); model.ClearWindow(); break;
    case 2: {
      const int c = input.Number(), r = input.Number();
      MoveCursor(c, r);
      model.MoveCursor(c, r);
      break;
    }
    case 3: { const int v = input.Number(); SetTextColour(v); model.SetTextColour(v); break; }
    case 4: { const int v = input.Number(); SetBackColour(v); model.SetBackColour(v); break; }
    case 5: { const unsigned char ch = CharacterFrom(input.Byte()); WriteChar(ch); model.Write(ch); break; }
    case 6: {
      std::string text = input.Bytes(input.Byte() % 200);
      for (char& c : text) c = static_cast<char>(CharacterFrom(static_cast<std::uint8_t>(c)));
      WriteText(text);
      for (char c : text) model.Write(static_cast<unsigned char>(c));
      break;
    }
    case 8: {
      const int x1 = input.Number(), y1 = input.Number(), x2 = input.Number(), y2 = input.Number();
      const std::string keys = input.Bytes(input.Byte() % 4);
      AddClickArea(x1, y1, x2, y2, keys);
      model.AddClickArea(x1, y1, x2, y2, keys);
      break;
    }
    case 9: {
      const std::string up = input.Bytes(input.Byte() % 3), down = input.Bytes(input.Byte() % 3);
      SetWheelKeys(up, down);
      model.wheelUp = ModelConsole::Readable(up);
      model.wheelDown = ModelConsole::Readable(down);
      break;
    }
    case 10:
      if (input.Byte() % 4 == 0) {
        ForgetMouseAreas();
        model.areas.clear();
        model.wheelUp.clear();
        model.wheelDown.clear();
      }
      break;
    case 11: CheckMouse(input, model, console); break;
    default: {
      const std::string text(input.Byte(), static_cast<char>(CharacterFrom(input.Byte())));
      WriteLine(text);
      for (char c : text + "\r\n") model.Write(static_cast<unsigned char>(c));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::HeadlessConsole console;
  ModelConsole model;
  fuzz::FuzzInput input(data, size);
  while (!input.Empty()) {
    RunOne(input, model, console);
    RequireSame(model, console);
  }
  return 0;
}
