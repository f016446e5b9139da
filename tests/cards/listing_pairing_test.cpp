/*
 * Checks how recorded files are matched to lines of a listing when the two lists differ.
 * PairByName returns, for each record, the index of its line or kNoLine, and a small table covers
 * single changes while a long generated pass covers scattered ones. PairingKey is tested on its
 * own for case folding.
 */
#include "cards/listing_pairing.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

constexpr std::size_t X = kNoLine;

TEST(PairByName, PairsEqualNamesAndShiftsNothingAfterAFileInOneListOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> records, lines;
    std::vector<std::size_t> pairs;
  } cases[] = {
      {"same files", {"A", "B", "C"}, {"A", "B", "C"}, {0, 1, 2}},
      {"a file created after the walk", {"A", "C"}, {"A", "B", "C"}, {0, 2}},
      {"a file deleted before the lister ran", {"A", "B", "C"}, {"A", "C"}, {0, X, 1}},
      {"the listing ends early", {"A", "B", "C"}, {"A"}, {0, X, X}},
      {"no listing", {"A", "B"}, {}, {X, X}},
      {"one file replaced by another", {"A", "B", "C"}, {"A", "N", "C"}, {0, X, 2}},
      // Two patterns: the file is recorded and listed twice.
      {"a file found twice", {"A", "B", "A", "B"}, {"A", "N", "B", "A", "B"}, {0, 2, 3, 4}},
      {"a file found twice, one listing of it missing", {"A", "A", "B"}, {"A", "B"}, {0, X, 1}},
      // The same name in the next directory does not draw the deleted file's card there.
      {"a deleted README before another README",
       {"A", "README", "B", "README", "C"},
       {"A", "B", "README", "C"},
       {0, X, 1, 2, 3}},
      {"many new files in front", {"Z"}, {"N1", "N2", "N3", "N4", "Z"}, {4}},
      {"records and lines with nothing in common", {"A", "B"}, {"C", "D", "E"}, {X, X}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PairByName(c.records, c.lines), c.pairs) << c.what;
  }
}

TEST(PairByName, ALongPassWithScatteredChangesPairsEveryFileThatBothHold) {
  std::vector<std::string> records, lines;
  for (int i = 0; i < 5000; ++i) {
    std::string name = std::to_string(i);
    // No number is left out of both lists, and names do not repeat, so the expected partner of a
    // record follows from its number alone.
    if (i % 700 != 3) records.push_back(name);  // deleted before listing
    if (i % 900 != 5) lines.push_back(name);    // listed, but the walk missed it
    if (i % 1100 == 7) lines.push_back(name + "NEW");
  }
  std::vector<std::size_t> pairs = PairByName(records, lines);
  ASSERT_EQ(pairs.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    int n = std::stoi(records[i]);
    if (n % 900 == 5) {
      EXPECT_EQ(pairs[i], X) << records[i];
    } else {
      // Must stop here on failure, since X is no index into lines.
      ASSERT_NE(pairs[i], X) << records[i];
      EXPECT_EQ(lines[pairs[i]], records[i]);
    }
  }
}

// The second byte of a double-byte character can equal an ASCII letter, so 0x61 after 0x88 stays
// while the z behind it becomes Z.
TEST(PairingKey, FoldsAsciiLettersOnlyOutsideDoubleByteCharacters) {
  EXPECT_EQ(PairingKey("readme   txt"), "README   TXT");
  // 0x88 0x61 and 0x88 0x41 are two different characters.
  EXPECT_EQ(PairingKey("\x88\x61z"), "\x88\x61Z");
  EXPECT_NE(PairingKey("\x88\x61"), PairingKey("\x88\x41"));
}

}  // namespace
}  // namespace tovik
