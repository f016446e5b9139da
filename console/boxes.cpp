#include "console/boxes.h"

#include <cstring>

#include "console/keyboard.h"
#include "console/screen.h"
#include "text/sjis.h"

namespace tovik {

namespace {

// Two-cell frame pieces of the semigraphic set.
constexpr char kTopLeft[] = "\x98\x95";
constexpr char kHorizontal[] = "\x95\x95";
constexpr char kTopRight[] = "\x95\x99";
constexpr char kLeftEdge[] = "\x96\x20";
constexpr char kInterior[] = "\x20\x20";
constexpr char kRightEdge[] = "\x20\x96";
constexpr char kBottomLeft[] = "\x9A\x95";
constexpr char kBottomRight[] = "\x95\x9B";

constexpr std::uint16_t kInteriorColour = 7;
constexpr int kMaxOptions = 10;

void BlankPair(int x, int y) {
  GotoXY(x, y);
  PutText("  ");
}

void PieceAt(int x, int y, const char* piece) {
  GotoXY(x, y);
  PutGraphText(piece);
}

void Repeat(const char* piece, int times) {
  for (int i = 0; i < times; ++i) PutGraphText(piece);
}

// Byte offsets of the options of a choice line: each run of blanks separates two options.
int OptionStarts(const char* text, int starts[], int capacity) {
  int count = 0;
  bool afterBlank = true;  // the position before the text counts as a blank
  for (int i = 0; text[i]; ++i) {
    if (text[i] == ' ') {
      afterBlank = true;
    } else {
      if (afterBlank && count < capacity) starts[count++] = i;
      afterBlank = false;
    }
  }
  return count;
}

}  // namespace

void DrawBox(int x1, int y1, int x2, int y2, std::uint16_t attr) {
  const int h = (x2 - x1) / 2;
  const std::uint16_t remembered = CurrentAttr();
  SetCurrentAttr(attr);

  BlankPair(x1, y1);
  BlankPair(x1 + 2 * h, y1);
  PieceAt(x1, y1, kTopLeft);
  Repeat(kHorizontal, h - 1);
  PieceAt(x1 + 2 * h, y1, kTopRight);

  for (int y = y1 + 1; y < y2; ++y) {
    SetCurrentAttr(attr);
    BlankPair(x1, y);
    BlankPair(x1 + 2 * h + 1, y);
    PieceAt(x1, y, kLeftEdge);
    SetCurrentAttr(kInteriorColour);
    Repeat(kInterior, h - 1);
    SetCurrentAttr(attr);
    PieceAt(x1 + 2 * h, y, kRightEdge);
  }

  SetCurrentAttr(attr);
  BlankPair(x1, y2);
  BlankPair(x1 + 2 * h + 1, y2);
  PieceAt(x1, y2, kBottomLeft);
  Repeat(kHorizontal, h - 1);
  PieceAt(x1 + 2 * h, y2, kBottomRight);

  SetCurrentAttr(remembered);
  DrawShadow(x1, y1, x2, y2, attr);
}

void DrawShadow(int x1, int y1, int x2, int y2, std::uint16_t attr) {
  const int h = (x2 - x1) / 2;
  const int c = x1 + 2 * h + 2;
  const std::uint16_t colour = attr & 7;
  SetTextAttr(colour);
  SetCurrentAttr(colour + AttrShadowSide);
  for (int y = y1 + 1; y <= y2; ++y) PieceAt(c, y, " ");
  SetCurrentAttr(colour + AttrShadowBottom);
  for (int x = x1 + 2; x <= c - 1; ++x) SetCellAttr(x, y2, CurrentAttr());
}

void ShowMessageAt(const char* text, int row, std::uint16_t attr) {
  const int h = static_cast<int>(std::strlen(text)) / 2;
  DrawBox(36 - h, row - 1, 42 + h, row + 1, attr);
  PrintAt(40 - h, row, 7, text);
}

void ShowMessage(const char* text, std::uint16_t attr) {
  ShowMessageAt(text, 19, attr);
}

void DrawChoiceLine(int x, int y, std::uint16_t attr, const char* text, int sel) {
  char line[80];
  StrCopyN(line, text, sizeof line - 1);
  GotoXY(x, y);
  SetTextAttr(attr);
  PutText(line);

  int starts[80];
  const int count = OptionStarts(line, starts, 80);
  if (sel < 0 || sel >= count) return;
  const int start = starts[sel];
  GotoXY(x + start, y);
  SetCurrentAttr(CurrentAttr() + AttrSelected);
  for (int i = start; line[i] && line[i] != ' '; ++i) SetCellAttr(x + i, y, CurrentAttr());
}

int ChooseOption(int x, int y, const char* text) {
  int starts[kMaxOptions];
  const int count = OptionStarts(text, starts, kMaxOptions);
  int sel = 0;
  for (;;) {
    DrawChoiceLine(x, y, 7, text, sel);
    const int key = GetKeyUpper();
    if (key == 0x0D) return sel;
    if (key == 0x1B) return -1;
    if (key == 0x13 || key == 0x1D || key == '4') {
      if (--sel < 0) sel = count > 0 ? count - 1 : 0;
    } else if (key == 0x04 || key == 0x1C || key == '6') {
      if (++sel >= count) sel = 0;
    } else {
      for (int i = 0; i < count; ++i) {
        if (static_cast<unsigned char>(text[starts[i]]) == key) {
          DrawChoiceLine(x, y, 7, text, i);
          return i;
        }
      }
    }
  }
}

}  // namespace tovik
