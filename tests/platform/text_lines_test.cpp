#include "platform/text_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/file.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

using testing::DriveMapping;
using testing::TempDir;

// The kept bytes read as the file itself reads them: the same lines, offsets and ends, for
// bytes full of what text mode treats apart (CR, LF, CR LF, 0x1A), line room of every size,
// and seeks anywhere, the end and past it included.
TEST(TextLines, KeptBytesReadAsTheFileReadsThem) {
  TempDir tmp;
  DriveMapping drive('W', tmp.str());
  std::mt19937 random(20261220);
  const std::string alphabet = "ab\r\n\x1A\x81";
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 300, ' ');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    tmp.Write("lines.txt", bytes);
    File file("W:\\LINES.TXT", OpenMode::Read, Translation::Text);
    ASSERT_TRUE(file.KeepWhole(1 << 20));
    ASSERT_EQ(file.KeptBytes(), bytes);
    // The file's own reads go through its descriptor: a second open, not the kept bytes.
    File plain("W:\\LINES.TXT", OpenMode::Read, Translation::Text);
    FileLines fromFile(plain);
    KeptLines kept(file.KeptBytes());
    for (int step = 0; step < 60; ++step) {
      if (random() % 8 == 0) {
        const std::int64_t to = std::int64_t(random() % (bytes.size() + 3));
        ASSERT_EQ(kept.Seek(to), fromFile.Seek(to));
      }
      const std::size_t room = random() % 12;
      std::string a = "x", b = "y";
      const bool readA = kept.ReadLine(a, room), readB = fromFile.ReadLine(b, room);
      ASSERT_EQ(readA, readB) << "round " << round << " step " << step;
      ASSERT_EQ(a, b) << "round " << round << " step " << step;
      ASSERT_EQ(kept.Tell(), fromFile.Tell()) << "round " << round << " step " << step;
    }
  }
}

TEST(TextLines, AFileNotKeptWholeHasNoKeptBytes) {
  TempDir tmp;
  DriveMapping drive('W', tmp.str());
  tmp.Write("big.txt", std::string(100, 'a'));
  File file("W:\\BIG.TXT", OpenMode::Read, Translation::Text);
  EXPECT_FALSE(file.KeepWhole(99));
  EXPECT_TRUE(file.KeptBytes().empty());
  EXPECT_TRUE(file.KeepWhole(100));
  EXPECT_EQ(file.KeptBytes().size(), 100u);
}

}  // namespace
}  // namespace tovik::platform
