/*
 * Drives the field editor with scripted keys on a headless console and checks the buffer, the
 * screen and the cursor it leaves behind. A table of cases covers one-byte and two-byte Shift_JIS
 * characters in fields of fixed width; a second test follows the insert mode from one field to the
 * next. Keys are queued before EditField is called, since the call returns when a key ends the
 * field. The insert mode outlives a call, so the tests set it before editing and clear it at the
 * end.
 */
#include "console/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/backend.h"
#include "console/screen.h"

namespace tovik {
namespace {

// An origin away from zero keeps screen and field columns apart: offset 2 in the field must show
// up as cursorX 12.
constexpr int kX = 10;
constexpr int kY = 5;

// Keys as they arrive after the special-key redefinition.
const std::string kEnter = "\r", kEsc = "\x1b", kLeft = "\x13", kRight = "\x04";
const std::string kIns = "\x16", kDel = "\x07", kBs = "\x08";
const std::string kA = "\x82\xA0";   // あ
const std::string kI = "\x82\xA2";   // い
const std::string kKa = "\x83\x41";  // ア: its trail byte is the letter A

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// One run of the editor. pos and cursor are byte offsets from the start of the field and may equal
// width, the position just past the last cell. result is 0 for Enter, 1 for ESC, 2 for up and 3
// for down.
struct Case {
  const char* what;
  std::string text;  // blank-padded to width
  int width;
  int pos;
  int insert;
  std::string keys;
  int result;
  std::string edited;
  int cursor;  // column offset of the cursor when the editor returned
};

// The first row traced: twelve moves right in an 11-cell field stop at offset 11, Z has no cell to
// go to, and backspace steps to offset 10, removes K and leaves a blank there.
const std::vector<Case> kCases = {
    {"cursor goes one cell past a full field; typing there does nothing, backspace deletes",
     "ABCDEFGHIJK", 11, 0, 0, Repeat(kRight, 12) + "Z" + kBs + kEnter, 0, "ABCDEFGHIJ ", 10},
    {"right over a double-byte character moves two cells", kA + "BC  ", 6, 0, 0, kRight + kEnter, 0,
     kA + "BC  ", 2},
    {"left over a double-byte character moves two cells", "B" + kA + "C ", 5, 3, 0, kLeft + kEnter,
     0, "B" + kA + "C ", 1},
    {"the unredefined arrows move too", "ABC", 3, 0, 0, "\x1c\x1c\x1d" + kEnter, 0, "ABC", 1},
    {"a start on a trail byte moves back to the lead byte", "B" + kA + "C ", 5, 2, 0, kEnter, 0,
     "B" + kA + "C ", 1},
    {"left at the start stays", "AB", 2, 0, 0, kLeft + kEnter, 0, "AB", 0},
    {"insert into a full field: the last byte falls off", "ABCDE", 5, 1, 1, "Z" + kEnter, 0,
     "AZBCD", 2},
    {"insert into a full field splitting a double-byte end: its lead becomes a blank", "ABC" + kA,
     5, 0, 1, "Z" + kEnter, 0, "ZABC ", 1},
    {"insert a double-byte character: two bytes fall off", "ABCDE", 5, 0, 1, kA + kEnter, 0,
     kA + "ABC", 2},
    {"insert a double-byte character that pushes one half out", "AB" + kA + "C", 5, 0, 1,
     kI + kEnter, 0, kI + "AB ", 2},
    {"overwrite a one-byte character with a double-byte one: the rest moves right", "ABC  ", 5, 0,
     0, kA + kEnter, 0, kA + "BC ", 2},
    {"overwrite a double-byte character with a double-byte one: nothing moves", kA + "BC", 4, 0, 0,
     kI + kEnter, 0, kI + "BC", 2},
    {"overwrite a double-byte character with a one-byte one: the rest moves left", kA + "BC  ", 6,
     0, 0, "Z" + kEnter, 0, "ZBC   ", 1},
    {"overwrite a one-byte character: nothing moves", "ABC", 3, 1, 0, "Z" + kEnter, 0, "AZC", 2},
    {"overwrite a lead byte left alone in the last cell", "ABCD\x82", 5, 4, 0, "Z" + kEnter, 0,
     "ABCDZ", 5},
    {"a double-byte character on the last cell is swallowed whole", "ABCD ", 5, 0, 0,
     Repeat(kRight, 4) + kKa + kEnter, 0, "ABCD ", 4},
    {"a double-byte character past the field is swallowed whole", "ABCDE", 5, 5, 0, kKa + kEnter, 0,
     "ABCDE", 5},
    {"delete past the last cell changes nothing", "ABCDE", 5, 5, 0, kDel + kEnter, 0, "ABCDE", 5},
    {"delete a double-byte character", kA + "BC  ", 6, 0, 0, kDel + kEnter, 0, "BC    ", 0},
    {"delete a lead byte left alone in the last cell", "ABCD\x82", 5, 4, 0, kDel + kEnter, 0,
     "ABCD ", 4},
    {"delete a one-byte character", "ABC", 3, 1, 0, kDel + kEnter, 0, "AC ", 1},
    {"backspace a double-byte character", "B" + kA + "C", 4, 3, 0, kBs + kEnter, 0, "BC  ", 1},
    {"backspace at the start does nothing", "AB", 2, 0, 0, kBs + kEnter, 0, "AB", 0},
    {"other control codes are ignored", "AB", 2, 0, 0, "\x01\x0a\x1a" + kEnter, 0, "AB", 0},
    {"ESC keeps the edited text", "ABC", 3, 0, 0, "XY" + kEsc, 1, "XYC", 2},
    {"cursor up ends the field", "A", 1, 0, 0, "\x05", 2, "A", 0},
    {"cursor up, unredefined", "A", 1, 0, 0, "\x1e", 2, "A", 0},
    {"cursor down ends the field", "A", 1, 0, 0, "\x18", 3, "A", 0},
    {"cursor down, unredefined", "A", 1, 0, 0, "\x1f", 3, "A", 0},
    {"half-width katakana is a one-byte character", "ABC", 3, 0, 0, "\xB1" + kEnter, 0,
     "\xB1"
     "BC",
     1},
};

TEST(FieldEditor, EditsByTheByteRules) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    HeadlessBackend& console = UseHeadlessConsole();
    console.Type(c.keys);
    SetInsertMode(c.insert != 0);
    std::string buffer = c.text;
    // The terminator sits at index width, so the comparison as a C string below also catches an
    // edit that overwrites it or puts a zero inside the field.
    buffer.push_back('\0');
    const int result = EditField(buffer.data(), c.width, c.pos, kX, kY);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(buffer.c_str()), c.edited);
    EXPECT_EQ(Screen().cursorX, kX + c.cursor);
    EXPECT_EQ(Screen().cursorY, kY);
    // The screen shows what the buffer holds.
    EXPECT_EQ(Screen().RowText(kY).substr(kX, c.width), c.edited);
    EXPECT_TRUE(console.keys.empty()) << "keys left unread";
  }
  // Leaves overwrite mode behind for tests that run later in the same process.
  SetInsertMode(false);
}

TEST(FieldEditor, InsertKeyChangesTheCursorFormAtOnceAndTheModeLasts) {
  HeadlessBackend& console = UseHeadlessConsole();
  // Starting in overwrite mode with the cursor shown means that the change of form comes from the
  // insert key alone.
  SetInsertMode(false);
  SetCursorShown(1);
  ASSERT_FALSE(Screen().insertForm);
  console.Type(kIns + kEnter);
  std::string first = "ABC";
  EXPECT_EQ(EditField(first.data(), 3, 0, kX, kY), 0);
  EXPECT_TRUE(Screen().insertForm);
  EXPECT_TRUE(Screen().cursorShown);

  // The next field starts in insert mode.
  console.Type("Z" + kEnter);
  // In insert mode Z pushes C out of the full field and gives ZAB; overwriting would have given
  // ZBC.
  std::string second = "ABC";
  EditField(second.data(), 3, 0, kX, kY + 1);
  EXPECT_EQ(second, "ZAB");
  SetInsertMode(false);
}

}  // namespace
}  // namespace tovik
