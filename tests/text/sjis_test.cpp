#include "text/sjis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace tovik {
namespace {

// Double-byte characters used below, as CP932 bytes.
constexpr const char* kA = "\x82\xa0";       // あ
constexpr const char* kI = "\x82\xa2";       // い
constexpr const char* kTrailA = "\x82\x61";  // ａ (full width): its trail byte is the code of 'a'
constexpr const char* kKana = "\xb1\xb2";    // ｱｲ, half-width katakana

std::string S(std::initializer_list<const char*> parts) {
  std::string s;
  for (const char* p : parts) s += p;
  return s;
}

TEST(StrDiffers, ComparesWholeTexts) {
  EXPECT_EQ(StrDiffers("", ""), 0);
  EXPECT_EQ(StrDiffers("A", "AB"), 1);
  EXPECT_EQ(StrDiffers("AB", "A"), 1);
  EXPECT_EQ(StrDiffers("AB", "AB"), 0);
  EXPECT_EQ(StrDiffers("ab", "AB"), 1);
}

TEST(CopyAndAppend, ReturnTheEndAndHonourLimits) {
  char buf[200];
  std::memset(buf, 'x', sizeof buf);
  char* end = CopyChars(buf, "HELLO", 3);
  EXPECT_EQ(end, buf + 3);
  EXPECT_EQ(buf[3], 'x');  // no terminator written

  end = StrCopyN(buf, "HELLO", 0);  // 0 sets no limit
  EXPECT_EQ(end, buf + 5);
  EXPECT_STREQ(buf, "HELLO");

  end = StrAppend(buf, " WORLD");
  EXPECT_STREQ(buf, "HELLO WORLD");
  EXPECT_EQ(end, buf + 11);

  // The card writer's case: an empty line and a 100-byte source keep the first 79 bytes.
  std::string source(100, 'Q');
  source[78] = 'L';
  buf[0] = '\0';
  end = StrAppendN(buf, source.c_str(), 79);
  EXPECT_EQ(end, buf + 79);
  EXPECT_EQ(std::string(buf), source.substr(0, 79));
}

TEST(StrAppendN, StopsAtTheLimit) {
  struct Case {
    const char* dest;
    const char* src;
    std::size_t n;
    const char* expected;
  } cases[] = {
      {"AB", "CDEF", 4, "ABCD"},  {"AB", "C", 4, "ABC"},
      {"ABC", "D", 4, "ABC"},      // terminator is the n-th byte: nothing appended
      {"ABCDEF", "G", 4, "ABCD"},  // longer than n: cut to n bytes
      {"ABCD", "G", 4, "ABCD"},   {"", "XYZ", 1, ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.dest);
    char* end = StrAppendN(buf, c.src, c.n);
    EXPECT_STREQ(buf, c.expected) << c.dest << " + " << c.src << " / " << c.n;
    EXPECT_EQ(end, buf + std::strlen(c.expected));
  }
}

TEST(CaseRoutines, LeaveDoubleByteCharactersAndKanaAlone) {
  std::string text = S({"ab", kTrailA, "cd", kKana, "z"});
  UpperSjis(text);
  EXPECT_EQ(text, S({"AB", kTrailA, "CD", kKana, "Z"}));
  LowerSjis(text);
  EXPECT_EQ(text, S({"ab", kTrailA, "cd", kKana, "z"}));
  // A double-byte character whose trail byte is 'A' survives lower-casing.
  std::string upperTrail = "X\x83\x41Y";  // ア: trail byte 0x41
  LowerSjis(upperTrail);
  EXPECT_EQ(upperTrail, "x\x83\x41y");
}

TEST(CaseRoutines, StopAtALoneLeadByte) {
  // The byte after the terminator must not be touched: a lone lead byte ends the walk.
  char buf[] = {'a', '\x82', '\0', 'b', '\0'};
  UpperSjis(buf);
  EXPECT_EQ(buf[0], 'A');
  EXPECT_EQ(buf[3], 'b');
}

TEST(FitColumns, CountsWhatFits) {
  struct Case {
    std::string text;
    int n;
    int expected;
    std::string after;
  } cases[] = {
      {S({"a", kA, kI}), 3, 3, S({"a", kA, kI})},  // the second character does not fit
      {S({"a", kA, kI}), 5, 5, S({"a", kA, kI})},
      {S({"a", kA, kI}), 2, 1, S({"a", kA, kI})},
      {"abc", 2, 2, "abc"},
      {"ab\ncd", 10, 2, std::string("ab\0cd", 5)},
      {S({kKana, "x"}), 3, 3, S({kKana, "x"})},  // half-width kana: one column each
      {"", 4, 0, ""},
  };
  for (Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(FitColumns(text.data(), c.n), c.expected) << c.text << " / " << c.n;
    EXPECT_EQ(text, c.after);
  }
}

TEST(CutToColumns, NeverSplitsACharacter) {
  struct Case {
    std::string text;
    int n;
    int expected;
    std::string kept;
  } cases[] = {
      // Two single bytes and two double-byte characters into 5: the second becomes a blank.
      {S({"ab", kA, kI}), 5, 5, S({"ab", kA, " "})},
      {S({"ab", kA, kI}), 4, 4, S({"ab", kA})},
      {S({"ab", kA, kI}), 6, 6, S({"ab", kA, kI})},
      {S({"ab", kA, kI}), 10, 6, S({"ab", kA, kI})},
      {"ab\ncdef", 5, 2, "ab"},  // a line end before the limit
      {"abcdef", 3, 3, "abc"},
      {S({kKana, kKana}), 3, 3, "\xb1\xb2\xb1"},
      {"", 3, 0, ""},
  };
  for (Case& c : cases) {
    char buf[64] = {};
    std::memcpy(buf, c.text.data(), c.text.size());
    EXPECT_EQ(CutToColumns(buf, c.n), c.expected) << c.text << " / " << c.n;
    EXPECT_EQ(std::string(buf), c.kept) << c.text << " / " << c.n;
  }
}

TEST(InsideDoubleByte, FindsTheSecondHalf) {
  struct Case {
    std::string text;
    int n;
    int expected;
  } cases[] = {
      {S({kA}), 1, 1},  // also when it is the last character
      {S({kA, "b"}), 1, 1}, {S({kA, "b"}), 2, 0}, {S({kA, "b"}), 0, 0}, {S({"a", kA}), 1, 0},
      {S({"a", kA}), 2, 1}, {S({"a", kA}), 5, 0},  // the text ends before column n
      {S({kKana}), 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InsideDoubleByte(c.text.c_str(), c.n), c.expected) << c.text << " / " << c.n;
  }
}

TEST(Sjis, TrimRightRemovesBlanksOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"word  \n", "word\n"}, {"word  ", "word"}, {"   ", ""},        {"", ""},
      {"  \n", "\n"},         {"a\t ", "a\t"},    {"a\r\n", "a\r\n"}, {"a b", "a b"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s", c.in);
    EXPECT_EQ(TrimRight(buffer), buffer);
    EXPECT_STREQ(buffer, c.out) << '"' << c.in << '"';
  }
}

}  // namespace
}  // namespace tovik
