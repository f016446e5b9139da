#include "cards/listing_reader.h"

#include <gtest/gtest.h>

#include "cards_fixture.h"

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
