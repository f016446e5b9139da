#include "library/entry_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/list_parser.h"
#include "template_builder.h"

namespace tovik {
namespace {

using testing::MakeTemplate;

struct Parsed {
  std::vector<std::string> records;  // "NAME     EXT@link"
  std::string entries;
};

struct Fields {
  bool e = false, id = false, listNumber = false;
};

Parsed ParseList(const std::vector<ListTemplate>& templates, const std::string& list,
                 Fields fields = {}, const char* listNumber = "1") {
  EntryWriter out;
  EntryContext ctx{out, fields.e, fields.id, fields.listNumber, listNumber};
  TemplateSet set{templates.data(), static_cast<int>(templates.size()), 80};
  for (const ListTemplate& t : templates)
    for (int i = 0; i < 3; ++i)
      if (!t.lines[i].empty() || i == 0)
        set.shortestLine = std::min<int>(set.shortestLine, static_cast<int>(t.lines[i].size()));
  ListLineReader reader(list);
  Parsed parsed;
  int current = 0;
  ParseListLines(reader, set, current, ctx, [&](const LibraryRecord& r) {
    parsed.records.push_back(std::string(r.name, 12) + "@" + std::to_string(r.link));
  });
  parsed.entries = out.bytes();
  return parsed;
}

using Records = std::vector<std::string>;

const ListTemplate kOneLine = MakeTemplate('1', {"F*******************00-00-00 IIIIIIII C"});

TEST(OneLineEntry, FieldsInTheirOrderAndLinksAsOffsets) {
  const std::string list =
      "; comment line that matches nothing at all, long enough to be tried\r\n"
      "GAME.LZH        264 93-04-01 PCS00001 \x83\x51\x81\x5b\x83\x80\r\n"
      "TOOLS.ZIP       367 93-04-01 PCS00002 tools (UTIL.COM)\r\n";
  Parsed p = ParseList({kOneLine}, list, {false, true, true}, "12");
  EXPECT_EQ(p.records, (Records{"GAME     LZH@0", "TOOLS    ZIP@21"}));
  EXPECT_EQ(p.entries,
            "\x03PCS00001\x04"
            "12\x01\x83\x51\x81\x5b\x83\x80\r\n"
            "\x03PCS00002\x04"
            "12\x01tools (UTIL.COM)\r\n");
  // Without IDLINE and LIBLINE only the description is written.
  EXPECT_EQ(ParseList({kOneLine}, list).entries,
            "\x01\x83\x51\x81\x5b\x83\x80\r\n\x01tools (UTIL.COM)\r\n");
}

TEST(OneLineEntry, DescriptionLimitsAndWidths) {
  struct Case {
    const char* templ;
    const char* line;
    const char* name;  // nullptr: no entry
    const char* entry;
  } cases[] = {
      // cLimit 3 wins over cWidth 5.
      {"F*********CCCCC", "FOO.TXT   description\n", "FOO      TXT",
       "\x01"
       "des\r\n"},
      // cLimit cuts without the double-byte rule (kept as the lists were always read).
      {"F*********CCC*-", "FOO.TXT   AB\x82\xa0-x\n", "FOO      TXT",
       "\x01"
       "AB\x82\r\n"},
      // A single C: unbounded, the final newline removed.
      {"F*********C", "FOO.TXT   a long description\n", "FOO      TXT",
       "\x01"
       "a long description\r\n"},
      {"F*********C", "FOO.TXT   \n", "FOO      TXT", "\x01\r\n"},
      // No file name, or no text after it: no entry.
      {"F*********C", "NONAME    x\n", nullptr, nullptr},
      {"F****", "FOO.TXT", nullptr, nullptr},
      // A run of F letters: the name is parsed from the last of them.
      {"FFF********C", "XXFOO.TXT  d\n", "FOO      TXT",
       "\x01"
       "d\r\n"},
      // "M": the description follows the name; C marks its last column, so the width counts
      // from where the description starts, and the cut keeps double-byte characters whole.
      {"M**********C", "FOO.LZH\x90\xe0\x96\xbe\x95\xb6\n", "FOO      LZH",
       "\x01\x90\xe0\x96\xbe\r\n"},
      {"M******C", "A.TXT\x82\xa0\x82\xa0\n", "A        TXT", "\x01\x82\xa0\r\n"},
      {"M*******************C", "FOO.TXTHello world again\n", "FOO      TXT", "\x01Hello\r\n"},
      // The extension token's third byte starts a double-byte character: 2-byte extension,
      // and the description starts at the token's third byte.
      {"M******C", "FOO.AB\x90\xe0\x96\xbe\n", "FOO      AB ", "\x01\x90\xe0\r\n"},
      // "M" without C: no cut; without a continuation there is no entry.
      {"M****", "FOO.TXTx\n", "FOO      TXT", "\x01x\r\n"},
      {"M****", "FOO.TXT", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Parsed p = ParseList({MakeTemplate('1', {c.templ})}, c.line);
    if (c.name == nullptr) {
      EXPECT_TRUE(p.records.empty()) << c.templ << " / " << c.line;
      EXPECT_EQ(p.entries, "") << c.line;
    } else {
      EXPECT_EQ(p.records, (Records{std::string(c.name) + "@0"})) << c.templ << " / " << c.line;
      EXPECT_EQ(p.entries, c.entry) << c.templ << " / " << c.line;
    }
  }
}

TEST(OneLineEntry, EAndIFields) {
  // E from column 0 (before the name is parsed), I a single marker: up to the first blank.
  // The I marker also sets cLimit 10.
  const ListTemplate t = MakeTemplate('1', {"EEEE*F*******C**********I"});
  const std::string line = "GAME FOO.TXT desc       PCS99 x\n";
  EXPECT_EQ(ParseList({t}, line, {true, true, false}).entries,
            "\x05GAME\x03PCS99\x01"
            "desc      \r\n");
  // A single I at the last word of the line yields the word without the newline.
  const ListTemplate last = MakeTemplate('1', {"F*********C*****I"});
  EXPECT_EQ(ParseList({last}, "FOO.TXT   d     WORD\n", {false, true, false}).entries,
            "\x03WORD\x01"
            "d    \r\n");
}

const ListTemplate kTwoLine =
    MakeTemplate('2', {"#0000 F*******************00/00/00 IIIIIIII K", "      C"});

TEST(TwoLineEntry, DescriptionFromTheSecondLine) {
  const std::string list =
      "#0001 NOTE.DOC         32 93/04/01 PCS00010 \x95\xb6\x8f\x91\r\n"
      "      docs\tand more\r\n"
      "#0002 MEMO.TXT         26 93/04/01 PCS00011 memo\r\n"
      "#0003 LOST.TXT         26 93/04/01 PCS00012 lost\r\n"  // its second line is missing:
      "#0004 NEXT.TXT         26 93/04/01 PCS00013 next\r\n"  // this line is read again
      "      next one\r\n";
  Parsed p = ParseList({kTwoLine}, list, {false, true, true}, "3");
  EXPECT_EQ(p.records, (Records{"NOTE     DOC@0", "NEXT     TXT@33"}));
  EXPECT_EQ(p.entries,
            "\x02\x95\xb6\x8f\x91 \x03PCS00010\x04"
            "3\x01"
            "docs and more\r\n"
            "\x02next \x03PCS00013\x04"
            "3\x01next one\r\n");
}

TEST(TwoLineEntry, EmptyDescriptionKeepsTheSecondLineRead) {
  // The second line fits line 2 but ends before column 10: no entry, and the line is not read
  // again as a first line (the one-line template would take it).
  const ListTemplate t = MakeTemplate('2', {"F*********C", "*"});
  Parsed p = ParseList({t, MakeTemplate('1', {"F*****C"})}, "FOO.TXT   x\nBAR.TXT\n");
  EXPECT_EQ(p.records, (Records{}));
}

const ListTemplate kVariable = MakeTemplate('V', {"[F", " F", "=C"});

TEST(VariableEntry, NamesShareOneEntryLine) {
  const std::string list =
      "[FONT.LZH]\r\n"
      " FONT2.LZH\r\n"
      "=fonts \r\n"
      "[README.TXT]\r\n"
      "=\x93\xc7\x82\xdd\r\n";
  Parsed p = ParseList({kVariable}, list, {false, false, true});
  EXPECT_EQ(p.records, (Records{"FONT     LZH@0", "FONT2    LZH@0", "README   TXT@10"}));
  // The last two bytes go, as written: a final double-byte character loses its second half.
  EXPECT_EQ(p.entries,
            "\x04"
            "1\x01"
            "fonts\r\n\x04"
            "1\x01\x93\xc7\x82\r\n");
}

TEST(VariableEntry, SixNameLinesAtMostAndOtherFailures) {
  auto names = [](int n) {
    std::string s = "[A.TXT\n";
    for (int i = 1; i <= n; ++i) s += " N" + std::to_string(i) + ".TXT\n";
    return s;
  };
  EXPECT_EQ(ParseList({kVariable}, names(6) + "=seven\n").records.size(), 7u);
  EXPECT_EQ(ParseList({kVariable}, names(7) + "=eight\n").records.size(), 0u);
  EXPECT_EQ(ParseList({kVariable}, names(2)).records.size(), 0u);       // the file ends
  EXPECT_EQ(ParseList({kVariable}, "[A.TXT\n=\n").records.size(), 0u);  // under 2 bytes
  // A line that fits neither line 2 nor 3 is read again as a first line.
  Parsed p = ParseList({kVariable}, "[A.TXT\n[B.TXT\n=b!\n");
  EXPECT_EQ(p.records, (Records{"B        TXT@0"}));
  EXPECT_EQ(p.entries,
            "\x01"
            "b\r\n");
}

TEST(ListLines, NoTemplatesAndTemplatesThatNeverMatch) {
  const std::string list = "FOO.TXT   a description\r\n";
  EXPECT_TRUE(ParseList({}, list).records.empty());
  EXPECT_TRUE(ParseList({MakeTemplate('1', {"F*1*C"})}, list).records.empty());
  // A list line shorter than the template line does not match, though it ends in "*".
  EXPECT_TRUE(
      ParseList({MakeTemplate('1', {"F*********C*****************"})}, list).records.empty());
}

TEST(ListLines, BadInputIsReadWithoutHarm) {
  std::string junk;
  for (int i = 0; i < 4000; ++i) {
    const char c = static_cast<char>((i * 7919) % 256);
    junk.push_back(c == 0x1A ? 0x1B : c);  // 0x1A would end the text file
  }
  std::string longLine(400, 'x');
  longLine.replace(170, 12, "LONG.TXT   y");  // the second 159-byte piece holds the name
  const std::string list = junk + "\n" + longLine + "\nX.TXT     \x82\n";
  Parsed p = ParseList({MakeTemplate('1', {"F*********C"})}, list);
  ASSERT_GE(p.records.size(), 1u);
  EXPECT_NE(p.entries.find("\x01\x82\r\n"), std::string::npos);  // the lone lead byte is kept
}

TEST(ListLineReader, TextModeLinesInPieces) {
  ListLineReader reader(std::string("ab\r\ncd\re\r\n") + std::string(200, 'z') + "\n\x1Atail");
  ListLine line;
  std::vector<std::string> lines;
  while (reader.ReadLine(line)) lines.emplace_back(line.text, line.length);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ab\n");
  EXPECT_EQ(lines[1], "cd\re\n");  // a lone CR stays
  EXPECT_EQ(lines[2], std::string(159, 'z'));
  EXPECT_EQ(lines[3], std::string(41, 'z') + "\n");  // and nothing after the 0x1A
}

}  // namespace
}  // namespace tovik
