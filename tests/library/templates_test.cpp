#include "library/templates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "template_builder.h"

namespace tovik {
namespace {

bool Match(const std::string& text, const std::string& templateLine) {
  return MatchTemplateLine(text.c_str(), text.size(), templateLine.c_str(), templateLine.size());
}

TEST(MatchTemplateLine, ClassesBytesAgainstTheStoredLine) {
  struct Case {
    const char* text;
    const char* templ;
    bool match;
  } cases[] = {
      {"FOO.TXT 123\n", "*******", true},
      {"AB\n", "****", false},  // a template line longer than the text never matches
      {"ABC\n", "****", true},  // the newline counts as a byte of the text
      {"12-34", "00-00", true},
      {"1A-34", "00-00", false},
      {"aZ", "AA", true},
      {"a1", "AA", false},
      {"1", "1", false},  // a digit other than 0 never matches
      {"B", "B", false},  // nor a letter other than A
      {"#0001 ", "#0000 ", true},
      {"+x", "-*", false},
      {"\x82\xa0X", "\x82\xa0*", true},  // bytes from 0x80 up stand for themselves
      {"\x82\xa0X", "\x82\xa1*", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Match(c.text, c.templ), c.match) << c.text << " / " << c.templ;
}

// The prepared form the list parser uses must agree with the plain match everywhere.
TEST(CompiledTemplateLine, AgreesWithTheStoredLineMatch) {
  const std::string templates[] = {"*******",   "****", "00-00", "AA",   "#0000 ",
                                   "\x82\xa0*", "",     "**0*",  "*A**0"};
  const std::string texts[] = {"FOO.TXT 123\n",
                               "AB\n",
                               "ABC\n",
                               "12-34",
                               "1A-34",
                               "aZ",
                               "a1",
                               "#0001 ",
                               "\x82\xa0X",
                               "\x82\xa1X",
                               "",
                               "xx7y\n",
                               "?b\xff\xff"
                               "5"};
  for (const std::string& t : templates) {
    const CompiledTemplateLine compiled(t);
    for (const std::string& text : texts)
      EXPECT_EQ(compiled.Matches(text.c_str(), text.size()), Match(text, t)) << text << " / " << t;
  }
}

TEST(MatchTemplateLine, LowerCaseTemplateLettersActAsUpperCase) {
  // The loader upper-cases template lines: "a" is then a letter class and "c" a marker.
  ListTemplate t = testing::MakeTemplate('1', {"aaa F c"});
  EXPECT_EQ(t.lines[0], "AAA * *");
  EXPECT_TRUE(Match("xyZ ? !\n", t.lines[0]));
  EXPECT_FALSE(Match("x1Z ? !\n", t.lines[0]));
}

TEST(FindTemplate, TriesTheLastMatchFirstThenTableOrder) {
  ListTemplate table[3] = {testing::MakeTemplate('1', {"A*"}), testing::MakeTemplate('1', {"0*"}),
                           testing::MakeTemplate('1', {"**"})};
  int current = 0;
  EXPECT_EQ(FindTemplate("7x\n", 3, table, 3, current), 1);
  EXPECT_EQ(current, 1);
  // Template 2 would also match "7x", but the last match is tried first.
  EXPECT_EQ(FindTemplate("8y\n", 3, table, 3, current), 1);
  // "A" lines match template 0 again, which is then current.
  EXPECT_EQ(FindTemplate("zz\n", 3, table, 3, current), 0);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(FindTemplate("\n", 1, table, 3, current), -1);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(FindTemplate("zz\n", 3, table, 0, current), -1);  // no templates
}

TEST(ParseEntryName, TakesTheLastTokenBeforeTheFirstDot) {
  struct Case {
    const char* text;
    const char* name;          // nullptr: no name
    const char* continuation;  // nullptr: none
  } cases[] = {
      {"FOO.TXT desc\n", "FOO      TXT", "desc\n"},
      {"  DIR\\SUB\\FOO.C  x", "FOO      C  ", " x"},
      {"ABCDEFGHIJ.TXT", "ABCDEFGH TXT", nullptr},  // 8 bytes kept; the line ends with the token
      {"FOO.TXT\n", "FOO      TXT", ""},
      {"FOO.TXTDESC more", "FOO      TXT", "DESC"},      // the blank after the token ends it
      {"FOO.AB\x82\xa0X", "FOO      AB ", "\x82\xa0X"},  // no split double-byte character
      {"FOO.  TXT|x", "FOO      TXT", "x"},
      {"[FONT.LZH]\n", "[FONT    LZH", "\n"},     // "[" is no delimiter
      {"README desc.txt\n", "desc     txt", ""},  // a dot in the description names a file
      {"FOO TXT\n", nullptr, nullptr},
      {" .TXT\n", nullptr, nullptr},
      {"FOO. ,\n", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    char buffer[160];
    std::strcpy(buffer, c.text);
    char name[12];
    NameContinuation rest;
    const bool found = ParseEntryName(buffer, name, rest);
    ASSERT_EQ(found, c.name != nullptr) << c.text;
    if (!found) continue;
    EXPECT_EQ(std::string(name, 12), c.name) << c.text;
    const char* cont = rest.Take();
    if (c.continuation == nullptr) {
      EXPECT_EQ(cont, nullptr) << c.text;
    } else {
      ASSERT_NE(cont, nullptr) << c.text;
      EXPECT_STREQ(cont, c.continuation) << c.text;
    }
  }
}

TEST(ParseEntryName, LongExtensionShowsABlankUntilTheContinuationIsTaken) {
  char buffer[] = "A.TXTDESC";
  char name[12];
  NameContinuation rest;
  ASSERT_TRUE(ParseEntryName(buffer, name, rest));
  EXPECT_EQ(buffer[5], ' ');
  EXPECT_STREQ(rest.Take(), "DESC");
  EXPECT_EQ(rest.Take(), nullptr);  // asked for once
}

TEST(BlankControls, BlanksControlsAndBrokenDoubleByteCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\tb\n", "a b "},
      {"\x7f", " "},
      {"\x82\xa0\x82\x0a", "\x82\xa0  "},  // a lead byte before the newline
      {"x\x82", "x "},                     // a lone lead byte at the end
      {"\x82?", " ?"},                     // 0x3F is no second byte
      {"\x82\x7f", "  "},
      {"\xe0\x40\xb1", "\xe0\x40\xb1"},  // half-width katakana stays
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::strcpy(buffer, c.in);
    BlankControls(buffer);
    EXPECT_STREQ(buffer, c.out) << c.in;
  }
}

// The form with a known length skips plain ASCII eight bytes at a time: bytes to change just
// before, inside and after such a run, and characters that straddle a run's edge. The copy
// passes well-formed text over whole: a lead byte at the end or before a bad second byte, a
// lead-valued byte that is really a second byte, a string end inside.
TEST(BlankControls, WithLengthGivesTheSameBytes) {
  const std::string texts[] = {
      "plain ascii text longer than a word",
      "1234567\t89abcdefg\x7f",
      "12345678\x82\xa0"
      "abcdefgh\x82",
      "1234567\x82\xa0"
      "bcdefghij\x01",
      "\x82\x0a"
      "abcdefghijklmnop\x82?",
      "abcdefghijklmno\xe0\x40\xb1xyz~~~~~~~~",
      "ab\x7f"
      "cdefghijklmnopq",
      "abcdefgh\x1f"
      "bcdefghijk",
      "",
      "\x90\xe0\x96\xbe \x83\x51\x81\x5b\x83\x80",
      "\x90\xe0\x96",
      "\x90\xe0\x96\xbe\x7f",
      "\x90\x82 \x82\x82 ",
      "\x82\x82\x82\x20",
      "\x82\xa0\xe0\x40\xfc\xfc",
      "\x82\xfd\x82\xa0",
      std::string("\x82\xa0\0\x01\x82", 5),
      "\x90\xe0 word\n",
      "\x90\xe0\x96\n",
      "\n",
      "a\tb\n",
  };
  for (const std::string& t : texts) {
    std::string bytewise = t, wordwise = t;
    BlankControls(bytewise.data());
    BlankControls(wordwise.data(), wordwise.size());
    EXPECT_EQ(wordwise, bytewise) << t;
    std::string copied(t.size(), '#');
    EXPECT_EQ(CopyBlanked(copied.data(), t.data(), t.size()), copied.data() + t.size());
    EXPECT_EQ(copied, bytewise) << t;
  }
}

TEST(CutIdTextAndColumns, Cuts) {
  struct Case {
    const char* in;
    int n;
    const char* id;   // CutIdText
    const char* cut;  // CutAtColumns
  } cases[] = {
      {"PCS00001 x", 0, "PCS00001", ""},
      {"ABCDEFGH", 4, "ABCD", "ABCD"},
      {"AB", 4, "AB", "AB"},
      {"AB\x82\xa0Z", 3, "AB\x82", "AB"},  // only the column cut keeps characters whole
      {"AB\x82\xa0Z", 4, "AB\x82\xa0", "AB\x82\xa0"},
  };
  for (const Case& c : cases) {
    char id[16], cut[16];
    std::strcpy(id, c.in);
    std::strcpy(cut, c.in);
    CutIdText(id, c.n);
    CutAtColumns(cut, c.n);
    EXPECT_STREQ(id, c.id) << c.in;
    EXPECT_STREQ(cut, c.cut) << c.in;
  }
}

}  // namespace
}  // namespace tovik
