#include "console/field_editor.h"

#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "text/sjis.h"

namespace tovik {

namespace {

enum Key : int {
  kEnter = 0x0D,
  kEsc = 0x1B,
  kUp = 0x05,
  kUpPlain = 0x1E,
  kDown = 0x18,
  kDownPlain = 0x1F,
  kLeft = 0x13,
  kLeftPlain = 0x1D,
  kRight = 0x04,
  kRightPlain = 0x1C,
  kInsert = 0x16,
  kDelete = 0x07,
  kBackspace = 0x08,
};

bool IsLead(char c) {
  return IsLeadByte(static_cast<unsigned char>(c));
}

// True when a double-byte character starts at byte index i (and so i is not a trail byte).
bool StartsDoubleByte(const char* buffer, int i) {
  for (int p = 0; p <= i;) {
    if (buffer[p] == '\0') return false;
    if (p == i) return IsLead(buffer[p]);
    p += IsLead(buffer[p]) && buffer[p + 1] != '\0' ? 2 : 1;
  }
  return false;
}

// Keeps the text exactly width cells: a double-byte character pushed half past the end loses
// its trail byte, and its lead byte left alone at the last cell becomes a blank.
void CutField(char* buffer, int width) {
  if (width > 0 && StartsDoubleByte(buffer, width - 1)) buffer[width - 1] = ' ';
  CutToColumns(buffer, width);
}

// Deletes n bytes at pos, pulling the rest of the field down and refilling its end with blanks.
void RemoveBytes(char* buffer, int width, int pos, int n) {
  std::memmove(buffer + pos, buffer + pos + n, static_cast<std::size_t>(width - pos - n));
  std::memset(buffer + width - n, ' ', static_cast<std::size_t>(n));
}

// Opens n bytes at pos by pushing the rest of the field up; what passes the end is lost.
void OpenBytes(char* buffer, int width, int pos, int n) {
  std::memmove(buffer + pos + n, buffer + pos, static_cast<std::size_t>(width - pos - n));
}

// The text from pos on, drawn without moving the cursor.
void RedrawFrom(const char* buffer, int pos) {
  SaveCursor();
  PutText(buffer + pos);
  RestoreCursor();
}

void PlaceCursor(int x, int y) {
  std::string sequence = "\x1b[";
  sequence += NumberText(static_cast<unsigned>(y + 1));
  sequence += ';';
  sequence += NumberText(static_cast<unsigned>(x + 1));
  sequence += 'H';
  ConWrite(sequence);
  GotoXY(x, y);
}

}  // namespace

int EditField(char* buffer, int width, int pos, int x, int y) {
  if (pos < 0) pos = 0;
  if (pos > width) pos = width;
  GotoXY(x, y);
  PutText(buffer);
  if (pos > 0 && InsideDoubleByte(buffer, pos)) --pos;
  PlaceCursor(x + pos, y);

  for (;;) {
    const int key = ReadKey();
    buffer[width] = '\0';
    switch (key) {
      case kEnter:
        return kFieldAccept;
      case kEsc:
        return kFieldCancel;
      case kUp:
      case kUpPlain:
        return kFieldUp;
      case kDown:
      case kDownPlain:
        return kFieldDown;
      case kLeft:
      case kLeftPlain:
        if (pos == 0) break;
        if (InsideDoubleByte(buffer, pos - 1)) {
          pos -= 2;
          CursorLeft2();
        } else {
          pos -= 1;
          CursorLeft1();
        }
        break;
      case kRight:
      case kRightPlain:
        if (pos < width && StartsDoubleByte(buffer, pos)) {
          if (pos <= width - 2) {
            pos += 2;
            CursorRight2();
          }
        } else if (pos <= width - 1) {
          pos += 1;
          CursorRight1();
        }
        break;
      case kInsert:
        SetInsertMode(!InsertMode());
        SetCursorShown(1);
        break;
      case kDelete:
        if (pos == width) break;
        // A lead byte alone in the last cell is deleted as the single byte it is.
        RemoveBytes(buffer, width, pos, StartsDoubleByte(buffer, pos) && pos <= width - 2 ? 2 : 1);
        RedrawFrom(buffer, pos);
        break;
      case kBackspace:
        if (pos == 0) break;
        if (InsideDoubleByte(buffer, pos - 1)) {
          RemoveBytes(buffer, width, pos - 2, 2);
          CursorLeft2();
          pos -= 2;
        } else {
          RemoveBytes(buffer, width, pos - 1, 1);
          CursorLeft1();
          pos -= 1;
        }
        RedrawFrom(buffer, pos);
        break;
      default:
        if (key < 0x20) break;
        if (IsLeadByte(static_cast<unsigned char>(key))) {
          if (pos > width - 2) {
            ReadKey();  // the trail byte of a character that does not fit
            break;
          }
          if (InsertMode()) {
            OpenBytes(buffer, width, pos, 2);
          } else if (!StartsDoubleByte(buffer, pos)) {
            OpenBytes(buffer, width, pos, 1);
          }
          buffer[pos] = static_cast<char>(key);
          buffer[pos + 1] = static_cast<char>(ReadKey());
          CutField(buffer, width);
          RedrawFrom(buffer, pos);
          CursorRight2();
          pos += 2;
        } else {
          if (pos >= width) break;
          if (InsertMode()) {
            OpenBytes(buffer, width, pos, 1);
          } else if (StartsDoubleByte(buffer, pos) && pos <= width - 2) {
            // Both halves give way to one byte; a lead byte alone in the last cell has no
            // trail byte to pull the rest over.
            RemoveBytes(buffer, width, pos + 1, 1);
          }
          buffer[pos] = static_cast<char>(key);
          CutField(buffer, width);
          RedrawFrom(buffer, pos);
          CursorRight1();
          pos += 1;
        }
        break;
    }
  }
}

}  // namespace tovik
