#include "cards/listing_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "cards_fixture.h"
#include "platform/worker_threads.h"

namespace tovik {
namespace {

using platform::File;
using testing::CardsTest;

class ListingReaderTest : public CardsTest {
 protected:
  platform::TextLines& Open(const std::string& listing) {
    WriteWork("tovikVD~.$$$", listing);
    file_ = File(config.workFiles.listing, platform::OpenMode::Read, platform::Translation::Text);
    return lines_;
  }

 private:
  File file_;
  platform::FileLines lines_{file_};
};

TEST_F(ListingReaderTest, PairsFileLinesAndGivesBackTheLineAfterTheMembers) {
  platform::TextLines& file = Open(
      "*SUB\\\r\n\r\nA.B           1 26-01-01 00:00\r\n -> X.EXE\r\n*\r\n"
      "WRONG.TXT     2 26-01-01 00:00\r\nC.TXT         3 26-01-01 00:00");
  ListingReader reader(file);
  auto line = reader.NextListingLine("A        B  ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "A        B    1 26-01-01 00:00\n");
  EXPECT_EQ(reader.currentDirectory(), "SUB\\");
  EXPECT_EQ(reader.BuildContentsLine("A        B  "), "X.EXE ");
  // A name that does not match leaves the line as the lister wrote it.
  line = reader.NextListingLine("OTHER    TXT");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "WRONG.TXT     2 26-01-01 00:00\n");
  EXPECT_EQ(reader.currentDirectory(), "");
  EXPECT_EQ(reader.BuildContentsLine("OTHER    TXT"), "OTHER.TXT");
  // The listing's last line lacks its line end.
  line = reader.NextListingLine("C        TXT");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "C        TXT  3 26-01-01 00:00");
  EXPECT_EQ(reader.BuildContentsLine("C        TXT"), "C.TXT");
  EXPECT_FALSE(reader.NextListingLine("D        TXT"));
}

TEST_F(ListingReaderTest, ShortNamesAreWrittenInDirectoryFormEvenOnAShortLine) {
  platform::TextLines& file = Open("*\r\nA.B\r\n");
  ListingReader reader(file);
  auto line = reader.NextListingLine("A        B  ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "A        B  \n");
}

TEST_F(ListingReaderTest, AnOverlongMemberLineIsCutAndTheListGoesOn) {
  std::string longMember(90, 'M');
  platform::TextLines& file = Open("*\r\nARC.LZH       9 26-01-01 00:00\r\n -> " + longMember +
                                   "\r\n -> A.COM\r\nNEXT.TXT      1 26-01-01 00:00\r\n");
  ListingReader reader(file);
  ASSERT_TRUE(reader.NextListingLine("ARC      LZH"));
  // 78 bytes are kept of a line: the prefix and 74 bytes of the name; the member after it
  // still counts, and the file line after the members is paired with the next record.
  EXPECT_EQ(reader.BuildContentsLine("ARC      LZH"), "A.COM " + std::string(74, 'M') + " ");
  auto next = reader.NextListingLine("NEXT     TXT");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->substr(0, 12), "NEXT     TXT");
}

TEST_F(ListingReaderTest, AnOverlongHeaderKeepsWholeCharactersAndItsWholeText) {
  // 39 ASCII bytes, then a double-byte character across byte 40.
  std::string header = std::string(39, 'D') + "\x88\x9F" + "\\";
  platform::TextLines& file =
      Open("*" + header + "\r\nF.TXT         1 26-01-01 00:00\r\n*SHORT\\\r\nG.TXT\r\n");
  ListingReader reader(file);
  ASSERT_TRUE(reader.NextListingLine("F        TXT"));
  EXPECT_EQ(reader.currentDirectory(), std::string(39, 'D'));
  EXPECT_EQ(reader.fullDirectory(), header);
  reader.BuildContentsLine("F        TXT");
  ASSERT_TRUE(reader.NextListingLine("G        TXT"));
  EXPECT_EQ(reader.currentDirectory(), "SHORT\\");
  EXPECT_EQ(reader.fullDirectory(), "SHORT\\");
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// The index made in pieces is the index of the whole listing, line for line: pieces cut
// before headers, next to empty lines, headers in a row, member lines, overlong lines, lone
// CRs, bare LFs, an end-of-file mark and a last line without its end.
TEST(ListingIndexInPieces, IsTheIndexOfTheWholeListing) {
  const std::string pieces[] = {"*SUB\\",
                                "*",
                                "*DEEP\\DIR\\",
                                "",
                                " -> A.EXE",
                                " -> B.DOC",
                                "README.TXT      5 26-01-01 00:00",
                                "GAME.LZH      300 26-01-02 00:00 LZH",
                                "x\ry",
                                std::string(300, 'L'),
                                "*" + std::string(300, 'H')};
  std::mt19937 random(16);
  platform::WorkerThreads helpers(3);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int lines = int(random() % 60);
    for (int i = 0; i < lines; ++i) {
      bytes += pieces[random() % std::size(pieces)];
      bytes += random() % 4 ? "\r\n" : "\n";
    }
    if (random() % 5 == 0) bytes += "LAST.TXT        1 26-01-01 00:00";
    if (random() % 8 == 0) bytes.insert(random() % (bytes.size() + 1), "\x1A");
    platform::KeptLines whole(bytes);
    const ListingIndex expected = ListingReader(whole).Index();
    const ListingIndex inPieces = IndexKeptListing(bytes, helpers, 1 + random() % 200);
    ASSERT_EQ(inPieces.headers, expected.headers) << round;
    ASSERT_EQ(inPieces.lines.size(), expected.lines.size()) << round;
    for (std::size_t i = 0; i < expected.lines.size(); ++i) {
      ASSERT_EQ(inPieces.lines[i].key, expected.lines[i].key) << round << " " << i;
      ASSERT_EQ(inPieces.lines[i].offset, expected.lines[i].offset) << round << " " << i;
      ASSERT_EQ(inPieces.lines[i].header, expected.lines[i].header) << round << " " << i;
    }
  }
}

}  // namespace
}  // namespace tovik
