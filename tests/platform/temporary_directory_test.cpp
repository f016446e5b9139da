/*
 * Makes temporary directories on the mapped drive W: and looks at them from both sides: work files
 * go in through the DOS path, while names, modes and contents are checked through the host path.
 * An object owns its directory from Create on, a move hands it over, and the directory goes with
 * its last owner. Failure comes back as an empty optional, with the cause in an IoError if the
 * caller passes one.
 */
#include "platform/temporary_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;
using testing::DriveMapping;
using testing::TempDir;

class TemporaryDirectories : public ::testing::Test {
 protected:
  TemporaryDirectories() : drive_('W', tmp_.str()) {}

  static unsigned ModeOf(const std::string& hostPath) {
    struct stat st {};
    lstat(hostPath.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Writes a work file through its DOS path; false when it cannot be made.
  static bool WriteWorkFile(const std::string& dosPath, const std::string& bytes) {
    File f = OpenWorkFile(dosPath, OpenMode::Write, Translation::Binary);
    // Close belongs to the result, since a write error may show only there.
    return f.ok() && f.WriteString(bytes) && f.Close();
  }

  TempDir tmp_;
  DriveMapping drive_;
};

TEST_F(TemporaryDirectories, WorkFilesAreMadeThroughItsDosPaths) {
  // Writing a file inside is what makes the parent WORK, which Create expects to find.
  tmp_.Write("WORK/keep", "");
  std::optional<TemporaryDirectory> dir = TemporaryDirectory::Create("W:\\WORK\\", "tvkb");
  ASSERT_TRUE(dir);
  const std::string name = fs::path(dir->hostPath()).filename().string();
  // The four characters of the prefix are followed by six more: 4 + 6 = 10.
  EXPECT_EQ(name.size(), 10u);
  EXPECT_EQ(name.substr(0, 4), "tvkb");
  EXPECT_EQ(fs::path(dir->hostPath()).parent_path(), tmp_.path() / "WORK");
  EXPECT_EQ(dir->dosPath(), "W:\\WORK\\" + name + "\\");
  EXPECT_EQ(ModeOf(dir->hostPath()), 0700u);

  ASSERT_TRUE(WriteWorkFile(dir->dosPath() + "CARDS.$$$", "cards"));
  std::optional<std::string> sub = dir->MakeSubdirectory("J001");
  ASSERT_TRUE(sub);
  EXPECT_EQ(*sub, dir->dosPath() + "J001\\");
  EXPECT_EQ(ModeOf(dir->hostPath() + "/J001"), 0700u);
  ASSERT_TRUE(WriteWorkFile(*sub + "LIST.$$$", "list"));
  EXPECT_EQ(tmp_.Read("WORK/" + name + "/CARDS.$$$"), "cards");
  EXPECT_EQ(tmp_.Read("WORK/" + name + "/J001/LIST.$$$"), "list");

  EXPECT_FALSE(dir->MakeSubdirectory("J001"));  // there already
  // A name must stay one step below the directory: a separator or ".." could lead elsewhere, and
  // an empty name would mean the directory itself.
  EXPECT_FALSE(dir->MakeSubdirectory("A\\B"));
  EXPECT_FALSE(dir->MakeSubdirectory(".."));
  EXPECT_FALSE(dir->MakeSubdirectory(""));
}

TEST_F(TemporaryDirectories, TheParentMayBeTheWorkingDirectoryOrLackItsSeparator) {
  tmp_.Write("SUB/keep", "");
  std::optional<TemporaryDirectory> bare = TemporaryDirectory::Create("W:\\SUB", "t");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->dosPath().substr(0, 8), "W:\\SUB\\t");
  EXPECT_TRUE(WriteWorkFile(bare->dosPath() + "A.$$$", "a"));

  const fs::path cwd = fs::current_path();
  fs::current_path(tmp_.path() / "SUB");
  std::optional<TemporaryDirectory> here = TemporaryDirectory::Create("", "tovik-batch.");
  // The DOS path is relative here, so the file is written while SUB is still the working
  // directory. The old one returns before the ASSERTs, because a failing ASSERT leaves the test at
  // once and would strand later tests in SUB.
  const bool made = here && WriteWorkFile(here->dosPath() + "B.$$$", "b");
  fs::current_path(cwd);
  ASSERT_TRUE(here);
  EXPECT_TRUE(made);
  EXPECT_EQ(here->dosPath().rfind("tovik-batch.", 0), 0u);
  EXPECT_EQ(fs::path(here->hostPath()).parent_path(), tmp_.path() / "SUB");
  // The host path stays good after the working directory moves on.
  EXPECT_EQ(tmp_.Read("SUB/" + fs::path(here->hostPath()).filename().string() + "/B.$$$"), "b");
}

TEST_F(TemporaryDirectories, AParentThatIsNotThereIsAnError) {
  IoError err = IoError::None;
  EXPECT_FALSE(TemporaryDirectory::Create("W:\\NONE\\", "t", &err));
  EXPECT_EQ(err, IoError::PathNotFound);
  tmp_.Write("FILE", "");
  // Reset, so that the check sees what the second call wrote and not what the first one left.
  err = IoError::None;
  EXPECT_FALSE(TemporaryDirectory::Create("W:\\FILE\\", "t", &err));
  EXPECT_EQ(err, IoError::PathNotFound);
}

TEST_F(TemporaryDirectories, ItGoesWithAllItHoldsButNothingOutsideIt) {
  const std::string outsideFile = tmp_.Write("outside/precious", "keep me");
  const fs::path outsideDir = tmp_.path() / "outside";
  std::string host;
  {
    std::optional<TemporaryDirectory> dir = TemporaryDirectory::Create("W:\\", "t");
    ASSERT_TRUE(dir);
    host = dir->hostPath();
    ASSERT_TRUE(dir->MakeSubdirectory("A"));
    tmp_.Write(fs::path(host).filename().string() + "/A/B/C/deep", "x");
    // Removal must delete the links themselves. Following dirlink would empty the outside
    // directory, and following the dangling one would fail.
    fs::create_symlink(outsideDir, fs::path(host) / "A" / "dirlink");
    fs::create_symlink(outsideFile, fs::path(host) / "filelink");
    fs::create_symlink(tmp_.path() / "nowhere", fs::path(host) / "dangling");
    // Left by the work without the write or search permission it would take to empty it.
    fs::create_directories(fs::path(host) / "locked" / "inner");
    tmp_.Write(fs::path(host).filename().string() + "/locked/inner/f", "x");
    // The inner directory comes first: with mode 0 on its parent, an ordinary user could no longer
    // reach it.
    chmod((host + "/locked/inner").c_str(), 0500);
    chmod((host + "/locked").c_str(), 0);

    // Moved, it is removed once, by its new owner.
    TemporaryDirectory moved = std::move(*dir);
    // This destroys the moved-from object, which must leave the directory alone. It goes when
    // moved leaves the block.
    dir.reset();
    EXPECT_TRUE(fs::exists(host));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(host)));
  EXPECT_EQ(tmp_.Read("outside/precious"), "keep me");
  EXPECT_TRUE(fs::is_directory(outsideDir));
}

}  // namespace
}  // namespace tovik::platform
