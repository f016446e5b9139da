// The arkliz program as the card utility runs it: directly, with CP932 arguments (which reach
// it in the host's UTF-8), its standard output appended to a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"
#include "lister/listing.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace tovik::lister {
namespace {

using namespace fixtures;

const std::string kArkliz = std::string(TOVIK_BINARY_DIR) + "/bin/arkliz";

class ArklizTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(disk_.path() / "ソ");
    disk_.Write("ソ/A.LZH", ReadFixture("level2.lzh"));
    disk_.Write("ソ/B.TXT", "text");
    disk_.Write("ソ/C.ZIP", ReadFixture("names.zip"));
  }

  // Runs arkliz; returns its exit status, its output in `out`.
  int Run(const std::vector<std::string>& args, std::string& out) {
    std::filesystem::remove(work_.path() / "OUT.TXT");
    platform::RunOptions options;
    options.appendStdoutTo = "W:\\OUT.TXT";
    int status = platform::RunProgram(kArkliz, args, options);
    out = work_.Read("OUT.TXT");
    return status;
  }

  static std::string Expected(const std::string& dir, const std::vector<std::string>& patterns) {
    std::string text;
    ListDirectory(dir, patterns, [&](const std::string& line) { text += line + "\r\n"; });
    return text;
  }

  testing::TempDir disk_, work_;
  testing::DriveMapping a_{'A', disk_.str()}, w_{'W', work_.str()};
};

TEST_F(ArklizTest, VersionQueryEndsWithStatus11) {
  std::string out;
  EXPECT_EQ(Run({"-v"}, out), 11);
  EXPECT_EQ(out, "arkliz v1.1\n");
}

TEST_F(ArklizTest, ListingWithCrLfLineEnds) {
  const std::string dir = "A:\\\x83\x5C";  // A:\ソ in CP932, as the utility passes it
  std::string out;
  EXPECT_EQ(Run({"-Q", dir}, out), 0);
  EXPECT_EQ(out, Expected(dir, {}));
  EXPECT_NE(out.find("\r\n -> " + kSofuto + "\r\n"), std::string::npos);

  EXPECT_EQ(Run({"-Q", dir, "*.ZIP", "*.LZH"}, out), 0);
  EXPECT_EQ(out, Expected(dir, {"*.ZIP", "*.LZH"}));
  EXPECT_EQ(out.rfind("C.ZIP", 0), 0u);
}

TEST_F(ArklizTest, ArchiveBombIsListedDamagedAndTheDirectoryGoesOn) {
  std::filesystem::create_directories(disk_.path() / "BOMB");
  disk_.Write("BOMB/A.TBZ", MakeBzip2Bomb());
  disk_.Write("BOMB/B.LZH", ReadFixture("level2.lzh"));
  std::string out;
  EXPECT_EQ(Run({"-Q", "A:\\BOMB"}, out), 0);
  EXPECT_EQ(out, Expected("A:\\BOMB", {}));
  const std::size_t bombEnd = out.find("\r\n");
  EXPECT_EQ(out.compare(0, 5, "A.TBZ"), 0);
  EXPECT_NE(out.substr(0, bombEnd).find(" TAR damaged"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n -> " + kBombMember + "\r\nB.LZH "), std::string::npos) << out;
}

TEST_F(ArklizTest, UsageErrors) {
  std::string out;
  EXPECT_NE(Run({}, out), 0);
  EXPECT_NE(Run({"-Q"}, out), 0);
  EXPECT_NE(Run({"-x", "A:\\"}, out), 11);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tovik::lister
