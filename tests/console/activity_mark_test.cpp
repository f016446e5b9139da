#include "console/activity_mark.h"

#include <gtest/gtest.h>

#include "console/backend.h"
#include "console/screen.h"

namespace tovik {
namespace {

TEST(ActivityMark, HollowOrSolidStarInColourSixAtColumnTwelveOfRowOne) {
  UseHeadlessConsole();
  PrintAt(10, 1, 7, "abcdef");
  const struct {
    bool hollow;
    unsigned char trail;
  } cases[] = {{true, 0x99}, {false, 0x9A}, {true, 0x99}};
  for (const auto& c : cases) {
    ShowActivityMark(c.hollow);
    const Cell* row = Screen().cells[1];
    EXPECT_EQ(row[12].byte, 0x81) << c.hollow;
    EXPECT_EQ(row[13].byte, c.trail) << c.hollow;
    EXPECT_EQ(row[12].part, 1);
    EXPECT_EQ(row[13].part, 2);
    EXPECT_EQ(row[12].attr, 6);
    EXPECT_EQ(row[13].attr, 6);
  }
  EXPECT_EQ(Screen().RowText(1).substr(10, 2), "ab");
  EXPECT_EQ(Screen().RowText(1).substr(14, 2), "ef") << "the mark takes two cells, no more";
  EXPECT_EQ(CurrentAttr(), 6);
  EXPECT_EQ(Screen().cursorX, 14);
}

}  // namespace
}  // namespace tovik
