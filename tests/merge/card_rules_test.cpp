#include <gtest/gtest.h>

#include <vector>

#include "merge/card_builder.h"
#include "merge/card_index.h"
#include "merge/card_line.h"
#include "merge/card_scan.h"

namespace tovik {
namespace {

using testing::Card;
using testing::FileLine;
using testing::Join;

std::string EmptyLines(int n) {
  std::string s;
  while (n-- > 0) s += "\r\n";
  return s;
}

TEST(TwoDigits, BlanksCountAsZeroAndAnythingElseFails) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {{"00", 0}, {"42", 42}, {"99", 99}, {" 7", 7},    {"7 ", 70},
               {"  ", 0}, {"4A", -1}, {"-1", -1}, {"\r\n", -1}, {"1:", -1}};
  for (const auto& c : cases) EXPECT_EQ(TwoDigits(c.text), c.want) << '"' << c.text << '"';
}

TEST(CardFileSize, NumberFromByte12) {
  struct Case {
    std::string line;
    std::int32_t want;
  } cases[] = {
      {FileLine("FOO      TXT", 1234), 1234},
      {FileLine("FOO      TXT", 0), 0},
      {"FOO      TXT", 0},                      // no size at all
      {"FOO      TXT  abc", 0},                 // not a number
      {"SHORT", 0},                             // line shorter than the name
      {"FOO      TXT      4096rest", 4096},     // digits end the number
      {"FOO      TXT3000000000", -1294967296},  // wraps in 32 bits, as both sides do
  };
  for (const auto& c : cases) EXPECT_EQ(CardFileSize(c.line), c.want) << c.line;
}

std::uint32_t Key(int y, int mo, int d, int h, int mi) {
  if (y < 78) y += 100;
  return ((((std::uint32_t(y - 78) * 16 + mo) * 32 + d) * 32 + h) * 64) + mi;
}

TEST(CardTimeKey, DateAndTimeFields) {
  const std::string name = "FOO      TXT";
  struct Case {
    std::string line;
    std::uint32_t want;
  } cases[] = {
      {FileLine(name, 10, "96-05-12", "10:20") + "\r\n", Key(96, 5, 12, 10, 20)},
      {FileLine(name, 10, "78-01-01", "00:00"), Key(78, 1, 1, 0, 0)},
      {FileLine(name, 10, "00-01-01", "00:00"), Key(0, 1, 1, 0, 0)},
      {FileLine(name, 10, " 5-03-04", " 9:07"), Key(5, 3, 4, 9, 7)},  // blank reads as 0
      {FileLine(name, 10, "9A-05-12", "10:20"), 0},                   // letter in the year
      {FileLine(name, 10, "96-05-12", "1x:20"), 0},                   // letter in the hour
      {FileLine(name, 10, "96/05/12", "10:20"), 0},                   // no '-' at all
      {FileLine(name, 10, "96-05-12", "10.20"), 0},                   // no ':' at all
      {FileLine(name, 10, "96-05-12", "10:2") + "\r\n", 0},           // minute runs into CR
      // A '-' in the name or size columns is not the date's.
      {"A-B      TXT-" + FileLine(name, 10).substr(13), Key(96, 5, 12, 10, 20)},
      // ':' at byte 47 leaves the minute partly outside the 49 bytes.
      {std::string(44, ' ') + "-01 1" + "2:30", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CardTimeKey(c.line), c.want) << c.line;
  // Years 78-99 come before 00-77.
  EXPECT_LT(CardTimeKey(FileLine(name, 1, "99-12-31", "23:59")),
            CardTimeKey(FileLine(name, 1, "00-01-01", "00:00")));
}

TEST(CardDiskField, CutAtFirstBlankAfterText) {
  struct Case {
    std::string line, want;
  } cases[] = {
      {"disk01 \\SUB\\\r\n", "DISK01"},
      {"  7   \\A\\\r\n", "  7"},
      {"    \r\n", "    "},
      {"\r\n", ""},
      {"ABC", "ABC"},
      {"AB\0CD EF\r\n", "AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(CardDiskField(c.line), c.want) << c.line;
}

TEST(DiskFilter, NamesNumbersAndNoDisks) {
  struct Case {
    int diskNo;
    const char* diskName;
    const char* field;
    bool want;
  } cases[] = {
      {-2, "DISK01", "DISK01", true},
      {-2, "DISK01", "DISK02", false},
      {-1, "", "", true},
      {-1, "LABEL", "", false},
      {7, "7", "007", true},
      {7, "7", "  7", true},
      {7, "7", "17", false},
      {7, "7", "", false},
      {0, "0", "ANYTHING", true},
      {0, "0", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((DiskFilter{c.diskNo, c.diskName}.Belongs(c.field)), c.want)
        << c.diskNo << " " << c.diskName << " '" << c.field << "'";
  }
}

// The disk line as the card writer writes it also counts: an unlabelled disk's field is 11
// blanks, so a directory on the same line must not make its cards foreign.
TEST(DiskFilter, DiskLinesAsTheWriterPutsThem) {
  struct Case {
    int diskNo;
    const char* diskName;
    const char* line;
    bool want;
  } cases[] = {
      {-1, "", "            SUB\\", true},
      {-1, "", "", true},
      {-1, "", "SUB\\", false},
      {-1, "LABEL", "LABEL       SUB\\", true},
      {-1, "LABEL", "LABEL", true},
      {-1, "LABEL", "LABEL2      SUB\\", false},
      {-1, "LAB", "LABEL       SUB\\", false},
      {-2, "MY DISK", "MY DISK SUB\\", true},
      {-2, "MY DISK", "MY DISKS", false},
      {-2, "", "SUB\\", false},
  };
  for (const auto& c : cases) {
    const std::string field = CardDiskField(c.line);
    EXPECT_EQ((DiskFilter{c.diskNo, c.diskName}.Belongs(field, CardDiskLine(c.line))), c.want)
        << c.diskNo << " " << c.diskName << " '" << c.line << "'";
  }
}

class IndexTest : public ::testing::Test {
 protected:
  CardIndex index{MatchMode::Name};
};

TEST_F(IndexTest, OnlyWholeCardsOfTheDiskAreIndexedInFileOrder) {
  std::string a = Card("A        TXT", "D1"), b = Card("B        TXT", "D2"),
              c = Card("C        TXT", "d1");
  std::string file = a + b + c + "TAIL     TXT\r\nline 2\r\n";
  CardFileShape shape = BuildCardIndex(file, index, {-2, "D1"}, 3);
  ASSERT_EQ(index.count(), 2u);
  EXPECT_EQ(std::string(index.Record(0).name, 12), "A        TXT");
  EXPECT_EQ(index.Record(0).offset, 0);
  EXPECT_EQ(std::string(index.Record(1).name, 12), "C        TXT");
  EXPECT_EQ(index.Record(1).offset, std::int64_t(a.size() + b.size()));
  EXPECT_EQ(shape.tailStart, std::int64_t(a.size() + b.size() + c.size()));
  EXPECT_EQ(shape.tailLines, 2u);
  EXPECT_TRUE(shape.lineEnded);
  EXPECT_EQ(shape.Completion(), EmptyLines(8));
}

TEST_F(IndexTest, ShapeOfTheFileEnd) {
  struct Case {
    std::string file;
    std::int64_t textEnd;
    unsigned tailLines;
    std::string completion;
  } cases[] = {
      {"", 0, 0, ""},
      {Card("A        TXT", "D1"), 0, 0, ""},
      {Card("A        TXT", "D1") + "\x1a", -1, 0, ""},
      {Card("A        TXT", "D1") + "\x1a\x1a", -2, 0, ""},
      {Card("A        TXT", "D1").substr(0, Card("A        TXT", "D1").size() - 2), 0, 0, "\r\n"},
      {"ONE LINE", 0, 1, EmptyLines(10)},
  };
  for (const auto& c : cases) {
    CardFileShape shape = BuildCardIndex(c.file, index, {0, "0"}, 3);
    std::int64_t wantEnd = c.textEnd <= 0 ? std::int64_t(c.file.size()) + c.textEnd : c.textEnd;
    EXPECT_EQ(shape.textEnd, wantEnd) << c.file;
    EXPECT_EQ(shape.tailLines, c.tailLines) << c.file;
    EXPECT_EQ(shape.Completion(), c.completion) << c.file;
  }
}

TEST_F(IndexTest, LongLinesAreOneLine) {
  std::string card = Card(FileLine("LONG     TXT", 5), std::string(300, 'x'), "t");
  BuildCardIndex(card + card, index, {-2, std::string(300, 'X')}, 3);
  ASSERT_EQ(index.count(), 2u);
  EXPECT_EQ(index.Record(1).offset, std::int64_t(card.size()));
}

TEST_F(IndexTest, EveryCardOfTheDiskIsIndexed) {
  std::string file;
  for (int i = 0; i < 5000; ++i) file += Card(FileLine("A        TXT", i), "D1", "t");
  file += Card("B        TXT", "D2");  // cards of other disks do not count
  CardFileShape shape = BuildCardIndex(file, index, {-2, "D1"}, 3);
  EXPECT_FALSE(shape.overflow);
  ASSERT_EQ(index.count(), 5000u);
  const std::size_t cardBytes = Card(FileLine("A        TXT", 0), "D1", "t").size();
  EXPECT_EQ(index.Record(4999).offset, std::int64_t(cardBytes * 4999));
}

// Only memory limits the index: when it cannot grow, the index is emptied and the pass goes on
// at level 0.
TEST(CardIndexMemory, AnIndexThatCannotGrowIsEmptied) {
  CardIndex index{MatchMode::Name, 3};
  std::string one = Card("A        TXT", "D1"), file = one + one + one;
  EXPECT_FALSE(BuildCardIndex(file, index, {-2, "D1"}, 3).overflow);
  EXPECT_EQ(index.count(), 3u);
  CardFileShape shape = BuildCardIndex(file + one + "x\r\n", index, {-2, "D1"}, 3);
  EXPECT_TRUE(shape.overflow);
  EXPECT_EQ(index.count(), 0u);
  EXPECT_EQ(shape.tailLines, 1u);  // the shape is followed to the end
}

TEST_F(IndexTest, FindClaimsEachRecordOnce) {
  std::string file =
      Card("SAME     TXT", "D") + Card("OTHER    TXT", "D") + Card("SAME     TXT", "D");
  BuildCardIndex(file, index, {0, "0"}, 3);
  std::string line = FileLine("SAME     TXT", 1);
  EXPECT_TRUE(FindIndexedCard(index, line));
  EXPECT_TRUE(index.Claimed(0));
  EXPECT_TRUE(FindIndexedCard(index, line));
  EXPECT_TRUE(index.Claimed(2));
  EXPECT_FALSE(FindIndexedCard(index, line));
  EXPECT_FALSE(index.AllClaimed());
  EXPECT_TRUE(FindIndexedCard(index, "OTHER    TXT"));
  EXPECT_TRUE(index.AllClaimed());
}

// The name of a record is the start of line 1 read as a text of at most 12 bytes.
TEST(CardIndexNames, MatchAsTextsOfTwelveBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string oldLine1, newLine1;
    bool match;
  } cases[] = {
      {FileLine("FOO      TXT", 10) + "\r\n", FileLine("FOO      TXT", 99), true},
      {"FOO      TXT\r\n", "FOO      TXTX", true},  // 12 bytes compared
      {"FOO      TXT\r\n", "FOO      TX", false},
      {"SHORT\r\n", "SHORT\r\n", true},
      {"SHORT\r\n", "SHORT", false},      // the line end is part of a short name
      {"AB\0x\r\n"s, "AB\0y"s, true},     // a text ends at its zero byte
      {"\0AB\r\n"s, "\0AB\r\n"s, false},  // no name: claimed from the start
  };
  for (const Case& c : cases) {
    CardIndex index{MatchMode::Name};
    BuildCardIndex(Card(c.oldLine1.substr(0, c.oldLine1.size() - 2), "D", "t"), index, {0, "0"}, 3);
    ASSERT_EQ(index.count(), 1u);
    EXPECT_EQ(FindIndexedCard(index, c.newLine1), c.match) << c.oldLine1 << " / " << c.newLine1;
    EXPECT_TRUE(index.AllClaimed() || !c.match);
  }
}

TEST(CardIndexSizeAndTime, ComparesTheOldLine) {
  CardIndex index{MatchMode::NameSizeTime};
  std::vector<std::string> old = {FileLine("A        TXT", 10, "96-05-12", "10:20"),
                                  FileLine("A        TXT", 10, "96-05-13", "10:20"),
                                  FileLine("B        TXT", 10, "9X-05-12", "10:20")};
  std::string file = Join({Card(old[0], "D", "1"), Card(old[1], "D", "2"), Card(old[2], "D", "3")});
  BuildCardIndex(file, index, {0, "0"}, 3);
  // The second card matches; the first has another date.
  EXPECT_TRUE(FindIndexedCard(index, old[1] + "\r\n"));
  EXPECT_TRUE(index.Claimed(1));
  EXPECT_FALSE(index.Claimed(0));
  EXPECT_FALSE(FindIndexedCard(index, FileLine("A        TXT", 11, "96-05-12", "10:20")));
  EXPECT_FALSE(FindIndexedCard(index, old[1]));  // claimed once only
  EXPECT_TRUE(FindIndexedCard(index, old[0]));
  // Two unreadable dates both give key 0 and count as the same time.
  EXPECT_TRUE(FindIndexedCard(index, FileLine("B        TXT", 10, "96-0Y-12", "10:20")));
  EXPECT_TRUE(index.AllClaimed());
}

TEST(SplitCards, TenLinesEachAndAShortLastCard) {
  std::string a = Card("A        TXT", "D"), b = Card("B        TXT", "D");
  std::string text = a + b + "C\r\n";
  auto cards = SplitCards(text);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0], a);
  EXPECT_EQ(cards[1], b);
  EXPECT_EQ(cards[2], "C\r\n");
}

}  // namespace
}  // namespace tovik
