#include "console/screen.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "console/backend.h"
#include "console/toolkit_state.h"
#include "platform/system.h"
#include "text/encoding.h"
#include "text/sjis.h"

namespace tovik {

namespace {

// Toolkit state beside the model: what the console service keeps of its own.
struct Toolkit {
  int recordX = 0, recordY = 0;  // cursor record of GetCursor
  int savedX = 0, savedY = 0;
  char numberField[6] = {};
  std::uint16_t currentAttr = 0;
  std::uint16_t serviceAttr = 0;  // the attribute last passed to the service
  bool insertMode = false;
  std::map<std::uint16_t, std::string> keyDefinitions;
  bool breakCheck = true;
};

Toolkit toolkit;

bool Inside(int x, int y) {
  return x >= 0 && x < kScreenColumns && y >= 0 && y < kScreenRows;
}

void Changed() {
  if (ConsoleBackend* backend = CurrentBackend()) backend->Present(Screen());
}

// Before a cell is overwritten: the other half of a double-byte character it belongs to
// becomes a blank, so that the model never shows half a character.
void DetachCell(int x, int y) {
  Cell* row = Screen().cells[y];
  if (row[x].part == 1 && x + 1 < kScreenColumns) row[x + 1] = Cell{' ', row[x + 1].attr, 0};
  if (row[x].part == 2 && x > 0) row[x - 1] = Cell{' ', row[x - 1].attr, 0};
}

void SetSingleCell(int x, int y, unsigned char byte, std::uint16_t attr) {
  if (!Inside(x, y)) return;
  DetachCell(x, y);
  Screen().cells[y][x] = Cell{byte, attr, 0};
}

void SetDoubleCell(int x, int y, unsigned char lead, unsigned char trail, std::uint16_t attr) {
  if (!Inside(x, y) || !Inside(x + 1, y)) return;
  DetachCell(x, y);
  DetachCell(x + 1, y);
  Screen().cells[y][x] = Cell{lead, attr, 1};
  Screen().cells[y][x + 1] = Cell{trail, attr, 2};
}

void ScrollUp() {
  ScreenModel& m = Screen();
  std::memmove(&m.cells[0], &m.cells[1], sizeof(m.cells[0]) * (kScreenRows - 1));
  for (Cell& cell : m.cells[kScreenRows - 1]) cell = Cell{};
}

void LineFeed() {
  ScreenModel& m = Screen();
  if (++m.cursorY == kScreenRows) {
    ScrollUp();
    m.cursorY = kScreenRows - 1;
  }
}

// String output of the console: double-byte characters in two cells. A character that does
// not fit on the row any more (the cursor past column 79, or a double-byte character at
// column 79) goes to the start of the next row; past the last row the screen scrolls.
void WriteText(const unsigned char* text, std::size_t n, std::uint16_t attr) {
  ScreenModel& m = Screen();
  for (std::size_t i = 0; i < n; ++i) {
    const bool pair = IsLeadByte(text[i]) && i + 1 < n;
    const int width = pair ? 2 : 1;
    if (m.cursorX + width > kScreenColumns && m.cursorX >= 0) {
      m.cursorX = 0;
      LineFeed();
    }
    if (pair) {
      SetDoubleCell(m.cursorX, m.cursorY, text[i], text[i + 1], attr);
      ++i;
    } else {
      SetSingleCell(m.cursorX, m.cursorY, text[i], attr);
    }
    m.cursorX += width;
  }
}

std::string DefaultKeyDefinition(std::uint16_t key) {
  // Keys with a one-byte service code produce that byte; the others (ROLL UP, ROLL DOWN,
  // HELP) produce nothing until defined.
  if (key < 0x100) return std::string(1, static_cast<char>(key));
  return {};
}

// "\e[" parameters and final byte of a control sequence starting at text[i] (the ESC).
// Returns the index after the sequence.
std::size_t ControlSequence(const unsigned char* text, std::size_t n, std::size_t i) {
  ScreenModel& m = Screen();
  if (i + 1 >= n || text[i + 1] != '[') return i + 1;  // a lone ESC is dropped
  std::size_t j = i + 2;
  int params[2] = {0, 0};
  int count = 0;
  bool privateForm = false;
  for (; j < n; ++j) {
    unsigned char c = text[j];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      if (count <= 2) params[count - 1] = params[count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      count = count == 0 ? 2 : count + 1;
    } else if (c == '>' || c == '?' || c == '=') {
      privateForm = true;
    } else {
      break;
    }
  }
  if (j >= n) return n;
  const unsigned char final = text[j];
  if (privateForm) return j + 1;
  if (final == 'J' && params[0] == 2) {
    m.Clear();
  } else if (final == 'H' || final == 'f') {
    m.cursorY = (params[0] > 0 ? params[0] : 1) - 1;
    m.cursorX = (params[1] > 0 ? params[1] : 1) - 1;
  } else if (final == 'K' && Inside(0, m.cursorY)) {
    for (int x = std::max(m.cursorX, 0); x < kScreenColumns; ++x)
      SetSingleCell(x, m.cursorY, ' ', toolkit.serviceAttr);
  }
  return j + 1;
}

void ConWriteToModel(const unsigned char* text, std::size_t n) {
  ScreenModel& m = Screen();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = text[i];
    if (c == 0x1B) {
      i = ControlSequence(text, n, i);
    } else if (c == 0x07 || c == 0x08) {
      if (ConsoleBackend* backend = CurrentBackend()) backend->Bell();
      ++i;
    } else if (c == '\r') {
      m.cursorX = 0;
      ++i;
    } else if (c == '\n') {
      LineFeed();
      ++i;
    } else {
      std::size_t end = i;
      while (end < n && text[end] >= 0x20)
        end += IsLeadByte(text[end]) && end + 1 < n && text[end + 1] >= 0x40 ? 2 : 1;
      if (end == i) end = i + 1;  // another control byte: shown as it is
      WriteText(text + i, end - i, toolkit.serviceAttr);
      i = end;
    }
  }
}

void ConWriteToStdout(const std::string& text) {
  std::string bytes = text;
  // The cue on a plain stream is the bell; a 0x08 would erase the last character shown.
  for (char& c : bytes)
    if (c == 0x08) c = 0x07;
  std::string shown = Cp932ToUtf8Lossy(bytes);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

namespace console_internal {
void ResetScreenState() {
  toolkit = Toolkit{};
}
bool BreakCheckOn() {
  return toolkit.breakCheck;
}
}  // namespace console_internal

void GotoXY(int x, int y) {
  Screen().cursorX = x;
  Screen().cursorY = y;
  Changed();
}

void GetCursor() {
  toolkit.recordX = Screen().cursorX;
  toolkit.recordY = Screen().cursorY;
}

int CursorX() {
  return toolkit.recordX;
}
int CursorY() {
  return toolkit.recordY;
}

std::uint16_t CurrentAttr() {
  return toolkit.currentAttr;
}

void SetCurrentAttr(std::uint16_t attr) {
  toolkit.currentAttr = attr;
}

void SetTextAttr(std::uint16_t attr) {
  toolkit.currentAttr = attr;
  toolkit.serviceAttr = attr;
}

bool InsertMode() {
  return toolkit.insertMode;
}

void SetInsertMode(bool on) {
  toolkit.insertMode = on;
}

void PutText(const char* text) {
  SetTextAttr(toolkit.currentAttr);
  WriteText(reinterpret_cast<const unsigned char*>(text), std::strlen(text), toolkit.serviceAttr);
  Changed();
}

void PutText(const std::string& text) {
  PutText(text.c_str());
}

void PutGraphText(const char* text) {
  SetTextAttr(toolkit.currentAttr);
  GetCursor();
  int column = toolkit.recordX;
  for (const char* p = text; *p; ++p, ++column)
    SetSingleCell(column, toolkit.recordY, static_cast<unsigned char>(*p), toolkit.serviceAttr);
  GotoXY(column, toolkit.recordY);
}

void PrintAt(int x, int y, std::uint16_t attr, const char* text) {
  GotoXY(x, y);
  SetTextAttr(attr);
  PutText(text);
}

void PrintAt(int x, int y, std::uint16_t attr, const std::string& text) {
  PrintAt(x, y, attr, text.c_str());
}

void SetCellAttr(int x, int y, std::uint16_t attr) {
  if (!Inside(x, y)) return;
  Screen().cells[y][x].attr = attr;
  Changed();
}

const char* NumberField(unsigned value, int n) {
  char* field = toolkit.numberField;
  // Sixteen bits, as the console service counted: five places always hold the value.
  std::snprintf(field, sizeof toolkit.numberField, "%5u", value & 0xFFFF);
  if (n < 0) n = 0;
  if (n > 5) n = 5;
  return field + 5 - n;
}

const char* NumberText(unsigned value) {
  const char* text = NumberField(value, 5);
  while (*text == ' ') ++text;
  return text;
}

void PutNumber(unsigned value, int n) {
  PutText(NumberField(value, n));
}

// The running counts draw this for every tenth record, so the digits are made here rather than
// by printf; the text is what "%*lu" gave in a 16-byte buffer.
void PutULong(std::uint32_t value, int width) {
  char buffer[16];
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  constexpr int kRoom = int(sizeof buffer) - 1;
  int at = 0;
  for (int pad = width - count; pad > 0 && at < kRoom; --pad) buffer[at++] = ' ';
  while (count > 0 && at < kRoom) buffer[at++] = digits[--count];
  buffer[at] = '\0';
  PutText(buffer);
}

void SaveCursor() {
  GetCursor();
  toolkit.savedX = toolkit.recordX;
  toolkit.savedY = toolkit.recordY;
}

void RestoreCursor() {
  GotoXY(toolkit.savedX, toolkit.savedY);
}

namespace {
void StepCursor(int dx) {
  GetCursor();
  GotoXY(toolkit.recordX + dx, toolkit.recordY);
}
}  // namespace

void CursorLeft1() {
  StepCursor(-1);
}
void CursorLeft2() {
  StepCursor(-2);
}
void CursorRight1() {
  StepCursor(1);
}
void CursorRight2() {
  StepCursor(2);
}

void SetCursorShown(int shown) {
  Screen().insertForm = toolkit.insertMode;
  if (shown == 1) Screen().cursorShown = true;
  if (shown == 0) Screen().cursorShown = false;
  Changed();
}

void SetKeyDefinition(std::uint16_t key, const char* text) {
  std::string definition(text);
  if (definition.size() > 15) definition.resize(15);
  toolkit.keyDefinitions[key] = definition;
}

void GetKeyDefinition(std::uint16_t key, char buffer[16]) {
  auto found = toolkit.keyDefinitions.find(key);
  const std::string definition =
      found != toolkit.keyDefinitions.end() ? found->second : DefaultKeyDefinition(key);
  StrCopyN(buffer, definition.c_str(), 15);
}

void SetBreakCheck(int on) {
  platform::SetBreakCheck(on != 0);
  toolkit.breakCheck = on != 0;
  if (ConsoleBackend* backend = CurrentBackend()) backend->OnBreakCheck(on != 0);
}

char* FillBytes(char* dest, char byte, unsigned n) {
  std::memset(dest, byte, n);
  return dest + n;
}

void ConWrite(const char* text) {
  ConWrite(std::string(text));
}

void ConWrite(const std::string& text) {
  if (!CurrentBackend()) {
    ConWriteToStdout(text);
    return;
  }
  ConWriteToModel(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  Changed();
}

void ConsoleCue() {
  ConWrite("\x08");
}

}  // namespace tovik
