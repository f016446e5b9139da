#include "text/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovik {
namespace {

TEST(Utf8CharAt, EveryLengthAndItsBoundariesComeBackFromUtf8Of) {
  const char32_t codes[] = {0x00,   0x41,    0x7F,    0x80,    0x7FF,    0x800,
                            0x2606, 0xD7FF,  0xE000,  0xFFFD,  0xFFFF,   0x10000,
                            0x1F600, 0x10FFFF};
  for (char32_t code : codes) {
    const std::string bytes = Utf8Of(code);
    const std::optional<Utf8Char> c = Utf8CharAt(bytes);
    ASSERT_TRUE(c) << std::hex << static_cast<unsigned>(code);
    EXPECT_EQ(c->code, code) << std::hex << static_cast<unsigned>(code);
    EXPECT_EQ(c->length, bytes.size()) << std::hex << static_cast<unsigned>(code);
  }
}

TEST(Utf8CharAt, ReadsAtAnOffsetAndOnlyOneCharacter) {
  const std::string text = "a\xE2\x98\x86\xE2\x98\x85";  // a☆★
  const std::optional<Utf8Char> star = Utf8CharAt(text, 1);
  ASSERT_TRUE(star);
  EXPECT_EQ(star->code, U'\u2606');
  EXPECT_EQ(star->length, 3u);
  EXPECT_EQ(Utf8CharAt(text, 4)->code, U'\u2605');
  EXPECT_EQ(Utf8CharAt(text, 2), std::nullopt) << "inside a character";
  EXPECT_EQ(Utf8CharAt(text, 7), std::nullopt) << "past the end";
}

TEST(Utf8CharAt, NoCharacterWhereTheBytesAreNotUtf8) {
  const std::string cases[] = {
      "",
      "\x80",                          // a stray continuation byte
      "\xE2\x98",                      // cut
      "\xE2\x41\x86",                  // a continuation byte missing
      "\xC0\x80",                      // overlong NUL
      "\xC1\xBF",                      // overlong two bytes
      "\xE0\x80\xAF",                  // overlong three bytes
      "\xF0\x8F\xBF\xBF",              // overlong four bytes
      "\xED\xA0\x80",                  // a surrogate
      "\xED\xBF\xBF",                  // the last surrogate
      "\xF4\x90\x80\x80",              // beyond U+10FFFF
      "\xF5\x80\x80\x80",              // a lead byte UTF-8 never uses
      "\xFF",
  };
  for (const std::string& bytes : cases) EXPECT_EQ(Utf8CharAt(bytes), std::nullopt) << bytes;
}

}  // namespace
}  // namespace tovik
