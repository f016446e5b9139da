#include "lister/member_names.h"

#include <gtest/gtest.h>

namespace tovik::lister {
namespace {

TEST(BaseName, SeparatorsOnlyWhereTheyAreCharacters) {
  struct Case {
    std::string path, base;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"SUB/DOC/A.TXT", "A.TXT"},
      {"SUB\\A.TXT", "A.TXT"},
      {"SUB\xFF"
       "A.TXT",
       "A.TXT"},                                                         // LZH directory separator
      {"\x83\x5C\x83\x74\x83\x67.DOC", "\x83\x5C\x83\x74\x83\x67.DOC"},  // ソフト: 5C is a trail
      {"SUB\\\x95\x5C", "\x95\x5C"},               // 表 at the end keeps its 5C
      {"\x95\x5C\\\x83\x7C.EXE", "\x83\x7C.EXE"},  // 表\ポ.EXE
      {"\xB1\\\xB2.TXT", "\xB2.TXT"},              // half-width kana are single bytes
      {"\x81/A.TXT", "A.TXT"},                     // '/' is never a trail byte
      {"SUB/", ""},                                // a directory
  };
  for (const auto& c : cases) EXPECT_EQ(BaseName(c.path), c.base) << c.path;
}

TEST(MemberLine, CutToTheLineLengthWithoutSplittingACharacter) {
  EXPECT_EQ(MemberLine("A.TXT"), " -> A.TXT");
  const std::string ascii(100, 'A');
  EXPECT_EQ(MemberLine(ascii).size(), kMaxLineLength);
  // 37 double-byte characters fill 78 columns exactly; one half-width byte first pushes the
  // last one out whole.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\x95\x5C";
  EXPECT_EQ(MemberLine(wide), " -> " + wide.substr(0, 74));
  EXPECT_EQ(MemberLine("A" + wide), " -> A" + wide.substr(0, 72));
}

TEST(MemberLine, ControlBytesCannotBreakTheLine) {
  EXPECT_EQ(MemberLine(std::string("A\r\nB\x1A"
                                   "C\0D",
                                   8)),
            " -> A__B_C_D");
  EXPECT_EQ(MemberLine("\x85\x40\xA0\x81\x7F"), " -> \x85\x40\xA0\x81\x7F");  // kept as stored
}

}  // namespace
}  // namespace tovik::lister
