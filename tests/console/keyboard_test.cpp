#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "console/backend.h"
#include "console/sjis_text.h"

namespace tovik {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { headless = &UseHeadlessConsole(); }
  HeadlessBackend* headless = nullptr;
};

TEST_F(KeyboardTest, DoubleByteCharacterArrivesLeadByteFirst) {
  const std::string kanji = testing::Sjis("漢");
  headless->Type(kanji);
  EXPECT_EQ(ReadKey(), static_cast<unsigned char>(kanji[0]));
  EXPECT_EQ(ReadKey(), static_cast<unsigned char>(kanji[1]));
}

TEST_F(KeyboardTest, KeyWaitingTakesNoKey) {
  EXPECT_EQ(KeyWaiting(), 0);
  headless->Type("k");
  EXPECT_EQ(KeyWaiting(), 255);
  EXPECT_EQ(KeyWaiting(), 255);
  EXPECT_EQ(ReadKey(), 'k');
  EXPECT_EQ(KeyWaiting(), 0);
}

TEST_F(KeyboardTest, GetKeyUpperDropsKeysTypedBefore) {
  headless->waiting = {'x', 'z'};
  headless->Type("y");
  EXPECT_EQ(GetKeyUpper(), 0x59);
  headless->Type("1");
  EXPECT_EQ(GetKeyUpper(), '1');
}

TEST_F(KeyboardTest, FlushDropsAKeySeenByAnInputCheck) {
  headless->Type("ab");
  ASSERT_EQ(KeyWaiting(), 255);  // 'a' is now in the keyboard buffer
  EXPECT_EQ(FlushAndGetKey(), 'b');
}

TEST_F(KeyboardTest, EscPressedUsesUpTheKey) {
  EXPECT_EQ(EscPressed(), 0);
  EXPECT_EQ(headless->clock.ms, 0u) << "no key waiting: no wait either";
  headless->Type("a\x1b");
  EXPECT_EQ(EscPressed(), 0);
  EXPECT_EQ(EscPressed(), 1);
  EXPECT_EQ(KeyWaiting(), 0);
}

TEST_F(KeyboardTest, WaitWithoutKeyLastsBetweenSecondsMinusOneAndSeconds) {
  // The clock counts whole seconds, so where in its second the wait starts decides.
  struct Case {
    std::uint64_t startMs;
    int seconds;
    std::uint64_t endMs;
  } cases[] = {
      {0, 10, 10000},
      {999, 10, 10000},                // 9.001 s
      {65535 * 1000ull, 5, 65540000},  // the 16-bit clock wraps inside the wait
      {4000, 0, 4000},
  };
  for (const Case& c : cases) {
    headless->clock.ms = c.startMs;
    WaitKeyOrTimeout(c.seconds);
    EXPECT_GE(headless->clock.ms, c.endMs) << c.startMs;
    EXPECT_LT(headless->clock.ms, c.endMs + 100) << c.startMs;
  }
}

TEST_F(KeyboardTest, KeyEndsTheWaitAndIsNotSeenAfterwards) {
  headless->onIdle = [this] {
    if (headless->clock.ms == 2000) headless->Type("q");
  };
  WaitKeyOrTimeout(10);
  EXPECT_EQ(headless->clock.ms, 2000u);
  EXPECT_EQ(KeyWaiting(), 0);
}

TEST_F(KeyboardTest, ZeroSecondWaitEmptiesTheBuffer) {
  headless->waiting = {'a', 'b'};
  WaitKeyOrTimeout(0);
  EXPECT_EQ(KeyWaiting(), 0);
  EXPECT_EQ(headless->clock.ms, 0u);
}

}  // namespace
}  // namespace tovik
