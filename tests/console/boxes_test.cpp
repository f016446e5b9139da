#include "console/boxes.h"

#include <gtest/gtest.h>


#include "console/backend.h"
#include "console/screen.h"
#include "console/screen_dump.h"
#include "console/sjis_text.h"
#include "support/fixtures.h"

namespace tovik {
namespace {

using testing::Sjis;

class BoxesTest : public ::testing::Test {
 protected:
  void SetUp() override { headless = &UseHeadlessConsole(); }
  const Cell& At(int x, int y) { return Screen().cells[y][x]; }
  HeadlessBackend* headless = nullptr;
};

TEST_F(BoxesTest, TitleAndMainBoxesMatchTheGoldenScreen) {
  DrawBox(5, 0, 73, 3, 5);
  DrawBox(1, 4, 78, 15, 4);
  EXPECT_EQ(DumpScreen(Screen()), testing::ReadFixture("console/title_boxes.txt"));
}

TEST_F(BoxesTest, MainBoxGeometry) {
  DrawBox(1, 4, 78, 15, 4);  // h = 38
  EXPECT_EQ(At(1, 4).byte, 0x98);
  EXPECT_EQ(At(78, 4).byte, 0x99);
  EXPECT_EQ(At(1, 15).byte, 0x9A);
  EXPECT_EQ(At(78, 15).byte, 0x9B);
  for (int y = 5; y < 15; ++y) {
    EXPECT_EQ(At(1, y).byte, 0x96);
    EXPECT_EQ(At(78, y).byte, 0x96);
    EXPECT_EQ(At(40, y).attr, 7) << "interior";
    EXPECT_EQ(At(1, y).part, 0) << "frame bytes never pair up";
  }
  EXPECT_EQ(At(79, 4).attr, 7) << "no shadow beside the top row";
  for (int y = 5; y <= 15; ++y) EXPECT_EQ(At(79, y).attr, 4 + AttrShadowSide) << y;
  EXPECT_EQ(At(2, 15).attr, 4);
  for (int x = 3; x <= 78; ++x) EXPECT_EQ(At(x, 15).attr, 4 + AttrShadowBottom) << x;
  EXPECT_EQ(At(78, 15).byte, 0x9B) << "the bottom shadow keeps the frame";
}

TEST_F(BoxesTest, ShortBoxHasNoMiddleRowAndCoversTwoHPlusTwoColumns) {
  // x2 - x1 odd: the box ends at x2; even: one column past it.
  for (int x2 : {15, 14}) {
    UseHeadlessConsole();
    DrawBox(10, 2, x2, 3, 6);  // h = 2: columns 10-15, shadow 16
    EXPECT_EQ(Screen().RowText(2).substr(10, 7), "\x98\x95\x95\x95\x95\x99 ") << x2;
    EXPECT_EQ(Screen().RowText(3).substr(10, 7), "\x9A\x95\x95\x95\x95\x9B ") << x2;
    EXPECT_EQ(At(16, 2).attr, 7);
    EXPECT_EQ(At(16, 3).attr, 6 + AttrShadowSide);
    EXPECT_EQ(At(11, 3).attr, 6);
    EXPECT_EQ(At(12, 3).attr, 6 + AttrShadowBottom);
    EXPECT_EQ(At(17, 3).attr, 7);
  }
}

TEST_F(BoxesTest, MessageBoxGeometryByTextLength) {
  struct Case {
    int length, textColumn;
  } cases[] = {{20, 30}, {21, 30}};
  for (const Case& c : cases) {
    UseHeadlessConsole();
    const std::string text(c.length, 'M');
    ShowMessage(text.c_str(), 2);
    EXPECT_EQ(At(26, 18).byte, 0x98) << c.length;
    EXPECT_EQ(At(53, 18).byte, 0x99);
    EXPECT_EQ(At(26, 20).byte, 0x9A);
    EXPECT_EQ(At(53, 20).byte, 0x9B);
    EXPECT_EQ(At(54, 18).attr, 7);
    EXPECT_EQ(At(54, 19).attr, 2 + AttrShadowSide);
    EXPECT_EQ(At(54, 20).attr, 2 + AttrShadowSide);
    EXPECT_EQ(At(27, 20).attr, 2);
    for (int x = 28; x <= 53; ++x) EXPECT_EQ(At(x, 20).attr, 2 + AttrShadowBottom) << x;
    EXPECT_EQ(Screen().RowText(19).substr(c.textColumn - 1, c.length + 2), " " + text + " ");
    EXPECT_EQ(At(c.textColumn, 19).attr, 7);
  }
}

TEST_F(BoxesTest, ColourZeroBoxErasesTheSameBox) {
  DrawBox(26, 18, 52, 20, 2);
  PrintAt(30, 19, 7, "inside");
  DrawBox(26, 18, 52, 20, 0);
  for (int y = 18; y <= 20; ++y)
    for (int x = 26; x <= 54; ++x) {
      const Cell& cell = At(x, y);
      EXPECT_TRUE((cell.attr & 7) == 0 || (cell.byte == ' ' && cell.attr == 7)) << x << "," << y;
    }
  EXPECT_EQ(Screen().RowText(19).substr(28, 24), std::string(24, ' '));
}

TEST_F(BoxesTest, ChoiceLineMarksOneOption) {
  const std::string line = Sjis("Y:終了     N:中止");
  DrawChoiceLine(31, 21, 7, line.c_str(), 1);
  const int start = 31 + static_cast<int>(line.find('N'));
  for (int x = 31; x < 31 + static_cast<int>(line.size()); ++x) {
    const bool selected = x >= start && x < start + 6;
    EXPECT_EQ(At(x, 21).attr, selected ? 7 + AttrSelected : 7) << x;
  }
  GetCursor();
  EXPECT_EQ(CursorX(), start);

  DrawChoiceLine(31, 21, 7, line.c_str(), 2);  // no such option
  for (int x = 31; x < 31 + static_cast<int>(line.size()); ++x) EXPECT_EQ(At(x, 21).attr, 7);
}

TEST_F(BoxesTest, ChooseOptionKeys) {
  const std::string two = Sjis("Y:終了     N:中止");
  const std::string three = Sjis("Y:作成開始   N:ﾊﾟﾗﾒｰﾀ再入力   V:ﾎﾞﾘｭｰﾑﾗﾍﾞﾙ設定");
  struct Case {
    const std::string& line;
    std::string keys;
    int chosen;
  } cases[] = {
      {two, "n", 1},      {two, "\x1b", -1},
      {two, "\r", 0},     {two, "\x04\x04\r", 0},      // right twice comes back round
      {two, "\x13\r", 1},                              // left at the first option goes to the last
      {two, "6\r", 1},    {two, "\x1c\x1d\x1d\r", 1},  // the codes without key redefinition
      {two, "x4\r", 1},                                // an unknown key is ignored
      {three, "v", 2},    {three, "\x13\x13\r", 1},
  };
  for (const Case& c : cases) {
    UseHeadlessConsole().Type(c.keys);
    EXPECT_EQ(ChooseOption(10, 12, c.line.c_str()), c.chosen) << c.keys;
  }
}

TEST_F(BoxesTest, ChooseOptionShowsTheLetterPickedOption) {
  const std::string line = Sjis("Y:終了     N:中止");
  headless->Type("n");
  ASSERT_EQ(ChooseOption(31, 21, line.c_str()), 1);
  EXPECT_EQ(At(31, 21).attr, 7);
  EXPECT_EQ(At(31 + static_cast<int>(line.find('N')), 21).attr, 7 + AttrSelected);
}

}  // namespace
}  // namespace tovik
