#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/backend.h"
#include "console/sjis_text.h"

namespace tovik {
namespace {

using testing::Sjis;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { headless = &UseHeadlessConsole(); }
  const Cell& At(int x, int y) { return Screen().cells[y][x]; }
  HeadlessBackend* headless = nullptr;
};

TEST_F(ScreenTest, NumberFieldKeepsTheLastDigitsOfFive) {
  struct Case {
    unsigned value;
    int n;
    const char* shown;
  } cases[] = {
      {0, 5, "    0"},   {7, 5, "    7"},   {65535, 5, "65535"},
      {65535, 3, "535"}, {100, 5, "  100"}, {65536, 5, "    0"},  // 16-bit: 65536 wraps to 0
      {65536 + 42, 5, "   42"}, {0xFFFFFFFFu, 5, "65535"}, {10, 1, "0"}, {9, 1, "9"},
      {12, 0, ""},       {12, -1, ""},      {12, 7, "   12"},  // widths beyond 0-5 clamp
  };
  for (const Case& c : cases) EXPECT_STREQ(NumberField(c.value, c.n), c.shown) << c.value;
  EXPECT_STREQ(NumberText(0), "0");
  EXPECT_STREQ(NumberText(4096), "4096");
}

TEST_F(ScreenTest, NumberTextSharesOneBuffer) {
  const char* first = NumberText(12);  // points at the last two places of the field
  NumberText(345);
  EXPECT_STREQ(first, "45") << "a second call overwrites the first result";
}

TEST_F(ScreenTest, GraphTextIsOneCellPerByteWhereTextPairsALeadByte) {
  PrintAt(10, 3, 5, "\x95\x95");
  EXPECT_EQ(At(10, 3).part, 1);
  EXPECT_EQ(At(11, 3).part, 2);

  GotoXY(10, 4);
  SetTextAttr(5);
  PutGraphText("\x95\x95");
  EXPECT_EQ(At(10, 4).part, 0);
  EXPECT_EQ(At(11, 4).part, 0);
  EXPECT_EQ(At(10, 4).byte, 0x95);
  EXPECT_EQ(At(11, 4).attr, 5);
  GetCursor();
  EXPECT_EQ(CursorX(), 12);
  EXPECT_EQ(CursorY(), 4);
}

TEST_F(ScreenTest, GraphTextDoesNotWrapPastTheRow) {
  GotoXY(78, 2);
  PutGraphText("abcd");
  EXPECT_EQ(Screen().RowText(2).substr(78), "ab");
  EXPECT_EQ(Screen().RowText(3), std::string(80, ' '));
  GetCursor();
  EXPECT_EQ(CursorX(), 82);
}

TEST_F(ScreenTest, TextWrapsToTheNextRowAndScrollsAtTheBottom) {
  // A row filled to column 79 leaves the cursor past it without wrapping yet.
  PrintAt(0, 5, 7, std::string(80, 'x'));
  EXPECT_EQ(Screen().RowText(6), std::string(80, ' '));
  PutText("y");
  EXPECT_EQ(At(0, 6).byte, 'y');

  // A double-byte character never straddles two rows.
  const std::string kanji = Sjis("漢");
  PrintAt(79, 8, 7, kanji);
  EXPECT_EQ(At(79, 8).byte, ' ');
  EXPECT_EQ(At(0, 9).part, 1);
  EXPECT_EQ(At(1, 9).part, 2);

  PrintAt(0, 0, 7, "top");
  PrintAt(79, 24, 7, "ab");
  EXPECT_EQ(Screen().RowText(23).back(), 'a');
  EXPECT_EQ(Screen().RowText(24).substr(0, 2), "b ");
  EXPECT_EQ(Screen().RowText(0), std::string(80, ' ')) << "the top row scrolled away";
}

TEST_F(ScreenTest, OverwritingHalfADoubleByteCharacterBlanksTheOtherHalf) {
  const std::string two = Sjis("漢字");
  PrintAt(10, 1, 7, two);
  GotoXY(11, 1);
  PutGraphText("\x96");  // the trail half of 漢
  EXPECT_EQ(At(10, 1).byte, ' ');
  EXPECT_EQ(At(10, 1).part, 0);
  PrintAt(13, 1, 7, "a");  // the trail half of 字
  EXPECT_EQ(At(12, 1).byte, ' ');
  EXPECT_EQ(At(12, 1).part, 0);
}

TEST_F(ScreenTest, SetCellAttrKeepsCharacterCursorAndCurrentAttr) {
  PrintAt(3, 3, 6, "Q");
  SetCellAttr(3, 3, 2 + AttrSelected);
  EXPECT_EQ(At(3, 3).byte, 'Q');
  EXPECT_EQ(At(3, 3).attr, 2 + AttrSelected);
  EXPECT_EQ(CurrentAttr(), 6);
  GetCursor();
  EXPECT_EQ(CursorX(), 4);
}

TEST_F(ScreenTest, ConWriteKeepsTheServiceAttributeUntilTextIsPut) {
  // The shadow of a box leaves the two apart; what ConWrite writes next depends on it.
  SetTextAttr(6);
  SetCurrentAttr(3);
  EXPECT_EQ(CurrentAttr(), 3);
  ConWrite("\x1b[1;1Ha");
  PutText("b");
  ConWrite("c");
  EXPECT_EQ(At(0, 0).attr, 6);
  EXPECT_EQ(At(1, 0).attr, 3);
  EXPECT_EQ(At(2, 0).attr, 3) << "PutText passed the current attribute to the service";
}

TEST_F(ScreenTest, PutULongWidths) {
  GotoXY(0, 0);
  SetTextAttr(7);
  PutULong(123, 6);
  PutText("|");
  PutULong(1234567, 6);
  PutText("|");
  PutNumber(42, 5);
  EXPECT_EQ(Screen().RowText(0).substr(0, 20), "   123|1234567|   42");
}

TEST_F(ScreenTest, PutNumberAndPutULongAtTheirLimits) {
  struct Case {
    bool wide;  // PutULong, else PutNumber
    std::uint32_t value;
    int width;
    const char* shown;
  } cases[] = {
      {true, 0, 0, "0"},
      {true, 0, 3, "  0"},
      {true, 0xFFFFFFFFu, 0, "4294967295"},
      {true, 0xFFFFFFFFu, 12, "  4294967295"},
      {true, 99999, 5, "99999"},
      {true, 100000, 5, "100000"},  // a wider value widens the field
      {true, 7, 20, "               "},  // a 16-byte field: the padding alone fits
      {false, 0, 5, "    0"},
      {false, 65535, 5, "65535"},
      {false, 123456, 5, "57920"},  // sixteen bits, then the last places
      {false, 123456, 2, "20"},
  };
  for (const Case& c : cases) {
    GotoXY(0, 0);
    SetTextAttr(7);
    PutText(std::string(20, '.'));
    GotoXY(0, 0);
    if (c.wide)
      PutULong(c.value, c.width);
    else
      PutNumber(c.value, c.width);
    const std::string shown(c.shown);
    EXPECT_EQ(Screen().RowText(0).substr(0, shown.size() + 1), shown + ".") << c.value;
  }
}

TEST_F(ScreenTest, CursorStepsAndOneSavedPosition) {
  GotoXY(10, 7);
  CursorRight2();
  CursorLeft1();
  GetCursor();
  EXPECT_EQ(CursorX(), 11);
  SaveCursor();
  GotoXY(2, 2);
  SaveCursor();  // replaces the first
  GotoXY(40, 20);
  RestoreCursor();
  EXPECT_EQ(Screen().cursorX, 2);
  EXPECT_EQ(Screen().cursorY, 2);
}

TEST_F(ScreenTest, CursorFormFollowsInsertModeAtEveryCall) {
  SetInsertMode(true);
  SetCursorShown(0);
  EXPECT_FALSE(Screen().cursorShown);
  EXPECT_TRUE(Screen().insertForm);
  SetInsertMode(false);
  SetCursorShown(2);  // form only
  EXPECT_FALSE(Screen().cursorShown);
  EXPECT_FALSE(Screen().insertForm);
  SetInsertMode(true);
  SetCursorShown(1);
  EXPECT_TRUE(Screen().cursorShown);
  EXPECT_TRUE(Screen().insertForm);
  SetInsertMode(false);
}

TEST_F(ScreenTest, KeyDefinitionsRoundTrip) {
  char buffer[16];
  GetKeyDefinition(0x001E, buffer);
  EXPECT_STREQ(buffer, "\x1E") << "an undefined cursor key produces its own code";
  GetKeyDefinition(0x8017, buffer);
  EXPECT_STREQ(buffer, "");

  const char fifteen[] = "ABCDEFGHIJKLMNO";
  SetKeyDefinition(0x8016, fifteen);
  std::memset(buffer, 'z', sizeof buffer);
  GetKeyDefinition(0x8016, buffer);
  EXPECT_STREQ(buffer, fifteen);

  SetKeyDefinition(0x001D, "\x13");
  GetKeyDefinition(0x001D, buffer);
  EXPECT_STREQ(buffer, "\x13");
}

TEST_F(ScreenTest, FillBytesReturnsTheEnd) {
  char buffer[8] = "abcdefg";
  char* end = FillBytes(buffer, ' ', 3);
  *end = '\0';
  EXPECT_EQ(end, buffer + 3);
  EXPECT_STREQ(buffer, "   ");
}

TEST_F(ScreenTest, ConWriteActsOnTheModel) {
  PrintAt(0, 0, 7, "old text");
  SetTextAttr(6);
  ConWrite("\x1b[2J");
  EXPECT_EQ(Screen().RowText(0), std::string(80, ' '));
  EXPECT_EQ(Screen().cursorX, 0);
  EXPECT_EQ(Screen().cursorY, 0);

  ConWrite("\x1b[3;5Hhi\r\nX");
  EXPECT_EQ(Screen().RowText(2).substr(4, 2), "hi");
  EXPECT_EQ(At(4, 2).attr, 6);
  EXPECT_EQ(At(0, 3).byte, 'X');

  ConWrite("\x1b[H" + Sjis("漢"));
  EXPECT_EQ(At(0, 0).part, 1);

  // Sequences of other consoles are dropped whole; "\e[K" clears to the end of the row.
  ConWrite("\x1b[3;1H\x1b[>5h\x1b[?25lab\x1b[K");
  EXPECT_EQ(Screen().RowText(2), "ab" + std::string(78, ' '));

  const int bells = headless->bells;
  ConsoleCue();
  EXPECT_EQ(headless->bells, bells + 1);
  EXPECT_EQ(Screen().cursorX, 2) << "the cue moves nothing";
}

TEST_F(ScreenTest, ConWriteWithoutBackendGoesToStandardOutput) {
  auto saved = InstallBackend(nullptr);
  ::testing::internal::CaptureStdout();
  ConWrite(Sjis("tovik.cfg(3) 構文エラー\n"));
  ConsoleCue();
  const std::string out = ::testing::internal::GetCapturedStdout();
  InstallBackend(std::move(saved));
  EXPECT_EQ(out, "tovik.cfg(3) 構文エラー\n\a");
}

}  // namespace
}  // namespace tovik
