#include "text/encoding.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(Encoding, Cp932AndUtf8BothWays) {
  struct Case {
    const char* utf8;
    const char* cp932;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"\\~", "\\~"},  // ASCII stays ASCII: the path separator survives
      {"\xE3\x83\x88\xE3\x83\xB4\xE3\x82\xA3\xE3\x82\xAF", "\x83\x67\x83\x94\x83\x42\x83\x4E"},
      {"\xE3\x82\xBD", "\x83\x5C"},                      // ソ: trail byte 0x5C
      {"\xEF\xBD\xB1", "\xB1"},                          // half-width katakana
      {"\xE2\x98\x86\xE2\x98\x85", "\x81\x99\x81\x9A"},  // ☆★
      {"\xEF\xBD\x9E", "\x81\x60"},                      // the CP932 form of the wave dash
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932) << c.utf8;
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
  }
  EXPECT_EQ(Utf8ToCp932("\xE2\x98\x83"), std::nullopt);  // U+2603 has no CP932 form
  EXPECT_EQ(Utf8ToCp932("\xC3"), std::nullopt);          // not UTF-8
  EXPECT_EQ(Cp932ToUtf8("\x83"), std::nullopt);          // a cut double-byte character
  EXPECT_EQ(Cp932ToUtf8("a\xFF"), std::nullopt);
  EXPECT_EQ(Cp932ToUtf8Lossy("a\xFF"
                             "b\x83"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  std::string big(100000, 'x');
  big += "\x93\xFA";
  EXPECT_EQ(Cp932ToUtf8(big)->size(), 100003u);  // more than one conversion chunk
}

TEST(Encoding, NamesInCp932WithOneUnderscorePerCharacterItCannotHold) {
  struct Case {
    std::string utf8, cp932;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"\xF0\x9F\x98\x80.txt", "_.txt"},                // 😀: four bytes, one "_"
      {"表😀ソ\xC3\xA9.txt", "\x95\x5C_\x83\x5C_.txt"},  // é has no CP932 form
      {"ｱ€Ω", "\xB1_\x83\xB6"},                         // half-width kana, Greek
      {"\xE2\x80", "__"},                               // a cut sequence: stray bytes
  };
  for (const auto& c : cases) {
    bool exact = true;
    EXPECT_EQ(Utf8ToCp932Replacing(c.utf8, &exact), c.cp932) << c.utf8;
    EXPECT_EQ(exact, c.utf8 == c.cp932) << c.utf8;
    EXPECT_EQ(IsUtf8(c.utf8), c.utf8 != "\xE2\x80") << c.utf8;
  }
}

}  // namespace
}  // namespace tovik
