// The drive table: one mapping per letter for the run, its caches kept apart from the mapping's
// later changes, and changes seen through every drive that reaches a directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/host_dir.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

using testing::TempDir;

std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const DirEntry& e : entries) out.push_back(e.name);
  return out;
}

// Sets TOVIK_DRIVE_<letter> for the lifetime of the object, without touching any table.
class DriveVariable {
 public:
  DriveVariable(char letter, const std::string& value)
      : name_(std::string("TOVIK_DRIVE_") + letter) {
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~DriveVariable() { unsetenv(name_.c_str()); }
  void Set(const std::string& value) const { setenv(name_.c_str(), value.c_str(), 1); }

 private:
  std::string name_;
};

class Drives_ : public ::testing::Test {
 protected:
  Drives_() {
    first_.Write("one/FIRST.TXT", "1");
    first_.Write("two/SECOND.TXT", "2");
  }
  std::string Dir(const char* name) const { return first_.str() + "/" + name; }
  TempDir first_;
};

TEST_F(Drives_, AnInstalledTableKeepsTheMappingsItWasBuiltWith) {
  DriveVariable q('Q', Dir("one"));
  DriveTable table = DriveTable::FromEnvironment();
  {
    const DriveTableInUse inUse(table);
    q.Set(Dir("two"));
    EXPECT_TRUE(FileExists("Q:\\FIRST.TXT"));
    EXPECT_FALSE(FileExists("Q:\\SECOND.TXT"));
    // Unmapped in the table, though the environment maps it now.
    DriveVariable r('R', Dir("two"));
    EXPECT_FALSE(DirectoryExists("R:\\"));
  }
  // Without a table installed, the environment as it is now.
  EXPECT_TRUE(FileExists("Q:\\SECOND.TXT"));
  EXPECT_FALSE(FileExists("Q:\\FIRST.TXT"));
}

TEST_F(Drives_, TheTableInstalledBeforeComesBack) {
  DriveTable outer, inner;
  outer.Map('Q', Dir("one"));
  inner.Map('Q', Dir("two"));
  const DriveTableInUse outerInUse(outer);
  {
    const DriveTableInUse innerInUse(inner);
    EXPECT_EQ(&Drives(), &inner);
    EXPECT_TRUE(FileExists("Q:\\SECOND.TXT"));
  }
  EXPECT_EQ(&Drives(), &outer);
  EXPECT_TRUE(FileExists("Q:\\FIRST.TXT"));
}

TEST_F(Drives_, AMappingFollowsWhatItNames) {
  // A drive whose directory is missing is not ready; once there, it is a directory drive; a
  // regular file in its place is an image, here one that holds no disk.
  DriveTable table;
  table.Map('Q', Dir("later"));
  const DriveTableInUse inUse(table);
  DiskFree free{};
  EXPECT_FALSE(GetDiskFree('Q' - 'A' + 1, free));
  first_.Write("later/X.TXT", "x");
  EXPECT_TRUE(FileExists("Q:\\X.TXT"));
  EXPECT_TRUE(GetDiskFree('Q' - 'A' + 1, free));
  EXPECT_EQ(table.ForLetter('Q').RefuseChange(), std::nullopt);
  table.Map('Q', first_.Write("not-a-disk.img", "no FAT here"));
  EXPECT_FALSE(FileExists("Q:\\X.TXT"));
  EXPECT_EQ(RemoveFile("Q:\\X.TXT"), IoError::AccessDenied);
}

TEST_F(Drives_, ADirectoryDriveWhoseDirectoryGoesIsNotReadyUntilItComesBack) {
  // The drive is made once for its mapping; whether its directory is there is asked of each
  // path, also of one below a directory resolved before.
  DriveTable table;
  table.Map('Q', Dir("gone"));
  const DriveTableInUse inUse(table);
  first_.Write("gone/SUB/X.TXT", "x");
  EXPECT_TRUE(FileExists("Q:\\SUB\\X.TXT"));
  std::filesystem::remove_all(Dir("gone"));
  for (const char* path : {"Q:\\SUB\\X.TXT", "Q:\\X.TXT"}) {
    SCOPED_TRACE(path);
    File f(path, OpenMode::Read, Translation::Binary);
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.error(), IoError::NotReady);
  }
  first_.Write("gone/SUB/X.TXT", "y");
  EXPECT_TRUE(FileExists("Q:\\SUB\\X.TXT"));
}

TEST_F(Drives_, AChangeThroughOneDriveShowsThroughEveryDriveOfTheDirectory) {
  // Two letters reach the same directory; each keeps its own listings, which a change made
  // through the other must drop all the same (time stamps are not trusted here).
  DriveTable table;
  table.Map('P', Dir("one"));
  table.Map('Q', Dir("one"));
  table.KeepListingsForTesting(true);
  const DriveTableInUse inUse(table);
  using V = std::vector<std::string>;
  EXPECT_EQ(Names(FindFiles("P:\\*.*", kAttrArchive)), V{"FIRST.TXT"});
  EXPECT_EQ(Names(FindFiles("Q:\\*.*", kAttrArchive)), V{"FIRST.TXT"});
  File("Q:\\NEW.TXT", OpenMode::Write, Translation::Text);
  EXPECT_EQ(Names(FindFiles("P:\\*.*", kAttrArchive)), (V{"FIRST.TXT", "NEW.TXT"}));
  EXPECT_EQ(RemoveFile("P:\\FIRST.TXT"), IoError::None);
  EXPECT_EQ(Names(FindFiles("Q:\\*.*", kAttrArchive)), V{"NEW.TXT"});
}

}  // namespace
}  // namespace tovik::platform
