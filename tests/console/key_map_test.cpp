#include "console/key_map.h"

#include <curses.h>
#include <gtest/gtest.h>

#include "console/backend.h"
#include "console/screen.h"
#include "console/sjis_text.h"

namespace tovik {
namespace {

struct KeyCase {
  int cursesKey;
  std::uint16_t serviceKey;
  std::string redefined;  // what it produces after the start-up redefinition
};

const KeyCase kSpecialKeyCases[] = {
    {KEY_PPAGE, 0x8017, "\x17"}, {KEY_NPAGE, 0x8016, "\x1a"}, {KEY_IC, 0x0012, "\x16"},
    {KEY_DC, 0x007F, "\x07"},    {KEY_UP, 0x001E, "\x05"},    {KEY_LEFT, 0x001D, "\x13"},
    {KEY_RIGHT, 0x001C, "\x04"}, {KEY_DOWN, 0x001F, "\x18"},  {KEY_HOME, 0x000C, "\x11"},
    {KEY_F(1), 0x801D, "?"},     {KEY_SHOME, 0x000B, "\x11"},
};

TEST(KeyMapTest, SpecialKeysProduceTheirCurrentDefinition) {
  UseHeadlessConsole();
  for (const KeyCase& c : kSpecialKeyCases) {
    ASSERT_EQ(ServiceKeyOf(c.cursesKey), c.serviceKey) << c.cursesKey;
    SetKeyDefinition(c.serviceKey, c.redefined.c_str());
  }
  for (const KeyCase& c : kSpecialKeyCases)
    EXPECT_EQ(BytesOfFunctionKey(c.cursesKey), c.redefined) << c.cursesKey;
}

TEST(KeyMapTest, WithoutRedefinitionCursorKeysGiveTheServiceCodes) {
  UseHeadlessConsole();
  EXPECT_EQ(BytesOfFunctionKey(KEY_UP), "\x1e");
  EXPECT_EQ(BytesOfFunctionKey(KEY_LEFT), "\x1d");
  EXPECT_EQ(BytesOfFunctionKey(KEY_RIGHT), "\x1c");
  EXPECT_EQ(BytesOfFunctionKey(KEY_DOWN), "\x1f");
  EXPECT_EQ(BytesOfFunctionKey(KEY_PPAGE), "");
  EXPECT_EQ(BytesOfFunctionKey(KEY_BACKSPACE), "\x08");
  EXPECT_EQ(BytesOfFunctionKey(KEY_ENTER), "\r");
  EXPECT_EQ(BytesOfFunctionKey(KEY_F(5)), "");
}

TEST(KeyMapTest, TypedCharactersArriveAsCp932) {
  EXPECT_EQ(BytesOfTypedChar(U'a'), "a");
  EXPECT_EQ(BytesOfTypedChar(0x03), "\x03") << "Ctrl-C is a key";
  EXPECT_EQ(BytesOfTypedChar(0x7F), "\x08");
  EXPECT_EQ(BytesOfTypedChar(U'漢'), testing::Sjis("漢"));
  EXPECT_EQ(BytesOfTypedChar(U'ｱ'), "\xb1");
  EXPECT_EQ(BytesOfTypedChar(U'\U0001F600'), "") << "no CP932 form";
}

}  // namespace
}  // namespace tovik
