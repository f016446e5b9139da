/*
 * Checks the copying of byte ranges between files, the reading and writing of volume labels, and a
 * plain memory copy. The file copies use real files in a temporary directory, a headless console
 * that catches the activity mark, and replaceable system calls that force failures; the label
 * tests map a drive letter to such a directory. The mark counter, the system calls and the
 * settings are shared by the whole process, so the fixtures reset them around a test.
 */
#include "text/file_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "config/settings.h"
#include "console/backend.h"
#include "platform/find.h"
#include "platform/syscalls.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using platform::File;
using platform::OpenMode;
using platform::Translation;

const std::string kWhite = "\x81\x99";  // ☆
const std::string kBlack = "\x81\x9a";  // ★

// The i / 251 term keeps blocks apart. i * 7 alone repeats after 256 bytes, so 4096-byte blocks
// would be alike and a swapped or repeated one would pass; with the term, byte 0 is 0 and byte
// 4096 is 16.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class CopyFileRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseHeadlessConsole();
    activityMarkCount = 0;
  }
  void TearDown() override { platform::Sys() = platform::RealSysCalls(); }
  std::string Mark() { return Screen().RowText(1).substr(12, 2); }
  // Copies from a fresh input of `size` bytes into a fresh output; returns the result.
  int Copy(std::size_t size, std::int32_t offset, std::uint32_t count, std::int64_t startAt = 0) {
    input = Pattern(size);
    dir.Write("in.bin", input);
    File in(dir.str() + "/in.bin", OpenMode::Read, Translation::Binary);
    File out(dir.str() + "/out.bin", OpenMode::Write, Translation::Binary);
    EXPECT_TRUE(in.ok() && out.ok());
    in.Seek(startAt);
    const int result = CopyFileRange(out, in, offset, count);
    // Closing flushes what is still buffered, so that callers can read out.bin back. The result
    // was taken before, so an error met only here would not be in it.
    out.Close();
    return result;
  }
  testing::TempDir dir;
  std::string input;
};

TEST_F(CopyFileRangeTest, BlockStepsAndMarkRhythm) {
  // A step handles up to 4096 bytes; a full one is followed by another, a short one is the last.
  // The mark follows the counter value of the last step: 2 gives the black star, while 4, 5 and 7
  // give the white one.
  struct Case {
    std::uint16_t counterBefore;
    std::size_t size;
    std::uint32_t count;
    int steps;
    std::string lastMark;
  } cases[] = {
      {0, 20000, 10000, 3, kBlack},  // 4096 + 4096 + 1808
      {0, 20000, 8192, 3, kBlack},   // the third step reads nothing
      {0, 20000, 4096 * 4 + 1, 5, kWhite},
      {3, 20000, 10000, 3, kWhite},  // values 3, 4, 5: the mark turns after the first block
      {7, 20000, 100, 1, kWhite},
  };
  for (const Case& c : cases) {
    UseHeadlessConsole();
    activityMarkCount = c.counterBefore;
    ASSERT_EQ(Copy(c.size, 0, c.count), 0);
    EXPECT_EQ(activityMarkCount, c.counterBefore + c.steps) << c.count;
    EXPECT_EQ(Mark(), c.lastMark) << c.count;
    EXPECT_EQ(Screen().cells[1][12].attr, 6);
    EXPECT_EQ(dir.Read("out.bin"), input.substr(0, c.count)) << c.count;
  }
}

TEST_F(CopyFileRangeTest, OffsetsAndTheEndOfTheInput) {
  // -1: from where the input stands.
  ASSERT_EQ(Copy(10000, -1, 300, 5000), 0);
  EXPECT_EQ(dir.Read("out.bin"), input.substr(5000, 300));
  // An offset moves the input first.
  ASSERT_EQ(Copy(10000, 9000, 300, 5000), 0);
  EXPECT_EQ(dir.Read("out.bin"), input.substr(9000, 300));
  // Near the end: what is left, and success.
  ASSERT_EQ(Copy(10000, 9900, 10000), 0);
  EXPECT_EQ(dir.Read("out.bin"), input.substr(9900));
}

TEST_F(CopyFileRangeTest, NothingToCopyShowsNoMark) {
  ASSERT_EQ(Copy(100, 0, 0), 0);
  EXPECT_EQ(activityMarkCount, 0);
  EXPECT_EQ(Mark(), "  ");
}

TEST_F(CopyFileRangeTest, FailedReadOrWriteIsMinusOne) {
  platform::Sys().read = [](int, void*, size_t) -> ssize_t { return -1; };
  EXPECT_EQ(Copy(10000, 0, 10000), -1);
  // The real read has to be back, or the second copy would fail before it writes anything.
  platform::Sys() = platform::RealSysCalls();
  // Writes reach the file in large pieces: a copy past that size meets the failure.
  platform::Sys().write = [](int, const void*, size_t) -> ssize_t { return -1; };
  EXPECT_EQ(Copy(200000, 0, 200000), -1);
}

class VolumeLabelTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHeadlessConsole(); }
  void TearDown() override { settings.CHARS = 0; }
  // dir is declared before drive because the mapping is built from its path; members are destroyed
  // in reverse order, so the mapping goes first.
  testing::TempDir dir;
  testing::DriveMapping drive{'Q', dir.str()};
};

TEST_F(VolumeLabelTest, ElevenLettersComeBackWithoutTheDotInTheCharsCase) {
  ASSERT_EQ(WriteVolumeLabel('Q', "ABCDEFGHIJK"), 0);
  ASSERT_EQ(platform::FindFiles("Q:\\*.*", platform::kAttrVolume).at(0).name, "ABCDEFGH.IJK");
  // Room for eight characters, a dot, three more and the terminating zero.
  char label[13];
  ReadVolumeLabel('Q', label);
  EXPECT_STREQ(label, "ABCDEFGHIJK");
  settings.CHARS = 1;
  ReadVolumeLabel('Q', label);
  EXPECT_STREQ(label, "abcdefghijk");
}

TEST_F(VolumeLabelTest, NoLabelReadsEmptyAndANewLabelReplacesTheOld) {
  char label[13] = "junk";
  ReadVolumeLabel('Q', label);
  EXPECT_STREQ(label, "");
  ASSERT_EQ(WriteVolumeLabel('Q', "FIRST"), 0);
  ASSERT_EQ(WriteVolumeLabel('Q', "DISK2"), 0);
  ReadVolumeLabel('Q', label);
  EXPECT_STREQ(label, "DISK2");
  EXPECT_EQ(platform::FindFiles("Q:\\*.*", platform::kAttrVolume).size(), 1u);
}

TEST_F(VolumeLabelTest, UnknownDriveReadsEmptyAndRefusesALabel) {
  char label[13] = "junk";
  ReadVolumeLabel('J', label);
  EXPECT_STREQ(label, "");
  EXPECT_EQ(WriteVolumeLabel('J', "NEW"), 0xFF);
  EXPECT_EQ(WriteVolumeLabel('Q', "TWELVE_BYTES"), 0xFF);
}

// The names fail for different reasons: a wildcard, twelve bytes where eleven fit, blanks, a dot,
// nothing at all. Reading the label after each refusal shows that the old one was not removed
// first.
TEST_F(VolumeLabelTest, RefusedNameKeepsTheOldLabel) {
  ASSERT_EQ(WriteVolumeLabel('Q', "KEEPME"), 0);
  for (const char* refused : {"A*B", "TWELVE_BYTES", "   ", "A.B", ""}) {
    EXPECT_EQ(WriteVolumeLabel('Q', refused), 0xFF) << refused;
    char label[13];
    ReadVolumeLabel('Q', label);
    EXPECT_STREQ(label, "KEEPME") << refused;
  }
}

TEST(FarCopyTest, CopiesFrontToBack) {
  std::uint8_t source[300], dest[300] = {};
  for (int i = 0; i < 300; ++i) source[i] = static_cast<std::uint8_t>(i);
  // source[257] is 1, so a copy that runs one byte too far would change the zero checked below.
  FarCopy(dest, source, 257);
  EXPECT_EQ(std::memcmp(dest, source, 257), 0);
  EXPECT_EQ(dest[257], 0);
}

}  // namespace
}  // namespace tovik
