#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_dir.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

using testing::DriveMapping;
using testing::TempDir;

// Each test starts in its own temporary directory and returns to the old one afterwards.
class Paths : public ::testing::Test {
 protected:
  Paths() : oldCwd_(std::filesystem::current_path()) {
    tmp_.Write("sub/foo.txt", "x");
    tmp_.Write("longfilename.html", "x");
    tmp_.Write("My Documents/work/list.lst", "x");
    tmp_.Write("\xE2\x98\x83.txt", "x");                // U+2603: no CP932 form
    tmp_.Write("caf\xE9.txt", "x");                     // Latin-1 bytes: not even UTF-8
    tmp_.Write("\xE6\x97\xA5\xE6\x9C\xAC/a.txt", "x");  // 日本
  }
  ~Paths() override { std::filesystem::current_path(oldCwd_); }
  std::string Host(const std::string& rel) const { return tmp_.str() + "/" + rel; }

  TempDir tmp_;
  std::filesystem::path oldCwd_;
};

TEST_F(Paths, MappedDriveLookupIsCaseInsensitiveAgainstDosNames) {
  DriveMapping a('A', tmp_.str());
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"A:\\SUB\\FOO.TXT", Host("sub/foo.txt")},
      {"a:/sub/Foo.Txt", Host("sub/foo.txt")},
      {"A:\\LON~0K11.HTM", Host("longfilename.html")},
      {"A:\\longfilename.html", Host("longfilename.html")},  // the host name itself
      {"A:\\_~G968NU.TXT", Host("\xE2\x98\x83.txt")},
      {"A:\\CAF~92NE.TXT", Host("caf\xE9.txt")},
      {"A:\\\x93\xFA\x96\x7B\\A.TXT", Host("\xE6\x97\xA5\xE6\x9C\xAC/a.txt")},
      {"A:\\SUB\\..\\SUB\\.\\FOO.TXT", Host("sub/foo.txt")},
      {"A:\\..\\..\\SUB", Host("sub")},                   // ".." stops at the drive's root
      {"A:\\SUB\\tmpcard.tvk", Host("sub/tmpcard.tvk")},  // a new file keeps its case
      {"A:\\NEW\\Deeper\\x.TXT", Host("NEW/Deeper/x.TXT")},
      {"A:SUB\\FOO.TXT", Host("sub/foo.txt")},  // another drive's current directory is its root
      {"A:", tmp_.str()},
  };
  for (const Case& c : cases) {
    IoError err = IoError::None;
    std::optional<std::string> host = ToHostPath(c.dos, &err);
    ASSERT_TRUE(host) << c.dos;
    EXPECT_EQ(*host, c.host) << c.dos;
  }
}

// A file seen by a probe or a listing is not tried as a directory; a link that leads to one
// still opens it, whether its name was probed or listed, and a path goes on below it.
TEST_F(Paths, LinksToDirectoriesOpenAndFilesDoNot) {
  std::filesystem::create_directory_symlink(Host("sub"), Host("LINK"));
  std::filesystem::create_directory_symlink(Host("sub"), Host("lnk"));  // found by the listing
  DriveMapping a('A', tmp_.str());
  struct Case {
    const char* dos;
    bool directory;
  } cases[] = {
      {"A:\\SUB\\FOO.TXT", false},  {"A:\\LINK", true},
      {"A:\\LNK", true},            {"A:\\LINK\\FOO.TXT", false},
      {"A:\\LONGFILENAME.HTML", false}, {"A:\\SUB", true},
  };
  for (bool listed : {false, true}) {
    detail::KeepListingsForTesting(listed);
    if (listed) {
      ASSERT_TRUE(detail::ListHostDirectory(tmp_.str()));
    }
    for (const Case& c : cases) {
      IoError err = IoError::None;
      std::optional<detail::ResolvedPath> r = detail::Resolve(c.dos, &err);
      ASSERT_TRUE(r && r->complete) << c.dos;
      EXPECT_EQ(bool(r->handle), c.directory) << c.dos << (listed ? " listed" : "");
    }
  }
  detail::KeepListingsForTesting(false);
}

// Names that differ in case only: a lookup that skips the listing must still land on the entry
// that holds the 8.3 name in DOS order, and a host name that lost it keeps its alias.
TEST_F(Paths, CaseFormsResolveToTheEntryTheListingNames) {
  for (const char* name : {"FOO.TXT", "Foo.txt", "foo.txt", "aB.c", "ab.C", "lower.txt", "SUB/x",
                           "sub/x", "Mixed.Ext"})
    tmp_.Write(std::string("q/") + name, "x");
  DriveMapping q('Q', Host("q"));
  const char* queries[] = {"foo.txt",   "FOO.TXT",   "Foo.Txt", "ab.c",      "AB.C",
                           "lower.txt", "LOWER.TXT", "sub",     "mixed.ext", "MIXED.EXT"};
  // What a listing names each one (the listing lives only until the next lookup).
  std::vector<detail::HostEntry> listed;
  const detail::HostListing* listing = detail::ListHostDirectory(Host("q"));
  ASSERT_NE(listing, nullptr);
  for (const char* dos : queries) {
    const detail::HostEntry* entry = listing->Find(dos);
    ASSERT_NE(entry, nullptr) << dos;
    listed.push_back(*entry);
  }
  for (std::size_t i = 0; i < std::size(queries); ++i) {
    const std::string dos = std::string("Q:\\") + queries[i];
    EXPECT_EQ(ToHostPath(dos), Host("q/" + listed[i].hostName)) << dos;
    EXPECT_EQ(FullPath(dos), "Q:\\" + listed[i].dosName) << dos;
  }
  EXPECT_EQ(ToHostPath("Q:\\foo.txt"), Host("q/FOO.TXT"));
  EXPECT_EQ(ToHostPath("Q:\\ab.c"), Host("q/aB.c"));
  EXPECT_EQ(FromHostPath(Host("q/sub/x")), "Q:\\SUB~KJRP\\X");
  EXPECT_EQ(FromHostPath(Host("q/SUB/x")), "Q:\\SUB\\X");
}

TEST_F(Paths, RelativeAndRootedPathsWithoutDrive) {
  std::filesystem::current_path(tmp_.path() / "sub");
  EXPECT_EQ(ToHostPath("FOO.TXT"), Host("sub/foo.txt"));
  EXPECT_EQ(ToHostPath("..\\lon~0k11.htm"), Host("longfilename.html"));
  EXPECT_EQ(ToHostPath("C:FOO.TXT"), Host("sub/foo.txt"));
  // Rooted: from the host root while C: is unmapped; a host-style TMP value works as it is.
  EXPECT_EQ(ToHostPath("\\"), "/");
  EXPECT_EQ(ToHostPath(tmp_.str() + "/My Documents/work/LIST.LST"),
            Host("My Documents/work/list.lst"));
  DriveMapping c('C', tmp_.str() + "/sub");
  EXPECT_EQ(ToHostPath("\\FOO.TXT"), Host("sub/foo.txt"));
  EXPECT_EQ(ToHostPath("C:\\FOO.TXT"), Host("sub/foo.txt"));
  // The working directory outside C:'s mapping still names the host's own files.
  std::filesystem::current_path(tmp_.path());
  EXPECT_EQ(ToHostPath("LON~0K11.HTM"), Host("longfilename.html"));
}

TEST_F(Paths, DirectoriesThatCannotBeListed) {
  if (geteuid() == 0) GTEST_SKIP() << "root lists every directory";
  DriveMapping a('A', tmp_.str());
  ASSERT_EQ(chmod((tmp_.str() + "/sub").c_str(), 0311), 0);  // search, no read
  EXPECT_EQ(ToHostPath("A:\\SUB\\FOO.TXT"), Host("sub/foo.txt"));
  EXPECT_EQ(ToHostPath("A:\\SUB\\foo.txt"), Host("sub/foo.txt"));
  chmod((tmp_.str() + "/sub").c_str(), 0755);
}

TEST_F(Paths, MissingAndNotReadyDrives) {
  IoError err = IoError::None;
  unsetenv("TOVIK_DRIVE_Q");
  EXPECT_FALSE(ToHostPath("Q:\\X", &err));
  EXPECT_EQ(err, IoError::PathNotFound);
  DriveMapping b('B', tmp_.str() + "/no-such-disk");
  EXPECT_FALSE(ToHostPath("B:\\X", &err));
  EXPECT_EQ(err, IoError::NotReady);
  // The mapping is read at every call.
  DriveMapping b2('B', tmp_.str());
  EXPECT_EQ(ToHostPath("B:\\SUB"), Host("sub"));
  // Bytes that are no CP932 cannot name a host file.
  EXPECT_FALSE(ToHostPath("B:\\\x81", &err));
}

TEST_F(Paths, FullPathIsTheAbsoluteDosForm) {
  DriveMapping l('L', tmp_.str());
  EXPECT_EQ(FullPath("L:\\sub\\..\\sub\\foo.txt"), "L:\\SUB\\FOO.TXT");
  EXPECT_EQ(FullPath("l:/my documents/WORK/list.lst"), "L:\\MYD~03Q1\\WORK\\LIST.LST");
  EXPECT_EQ(FullPath("L:"), "L:\\");
  EXPECT_EQ(FullPath("L:\\SUB\\"), "L:\\SUB");
  std::filesystem::current_path(tmp_.path() / "sub");
  EXPECT_EQ(FullPath("foo.txt"), "L:\\SUB\\FOO.TXT");
  EXPECT_EQ(FullPath("..\\longfilename.html"), "L:\\LON~0K11.HTM");
  EXPECT_EQ(FullPath("new.txt"), "L:\\SUB\\NEW.TXT");
  // A drive that does not exist still gets its absolute form.
  unsetenv("TOVIK_DRIVE_Q");
  EXPECT_EQ(FullPath("Q:\\A\\..\\B"), "Q:\\B");
}

TEST_F(Paths, HostPathsOutsideEveryDriveAreOnC) {
  DriveMapping l('L', tmp_.str() + "/sub");
  EXPECT_EQ(FromHostPath(Host("sub/foo.txt")), "L:\\FOO.TXT");
  std::string onC = FromHostPath(Host("longfilename.html"));
  ASSERT_EQ(onC.substr(0, 3), "C:\\");
  EXPECT_EQ(onC.substr(onC.size() - 13), "\\LON~0K11.HTM");
  EXPECT_EQ(ToHostPath(onC), Host("longfilename.html"));
  // The innermost mapping wins.
  DriveMapping m('M', tmp_.str());
  EXPECT_EQ(FromHostPath(Host("sub/foo.txt")), "L:\\FOO.TXT");
  EXPECT_EQ(FromHostPath(Host("longfilename.html")), "M:\\LON~0K11.HTM");
}

TEST_F(Paths, SplitAndMerge) {
  struct Case {
    const char* path;
    PathParts parts;
  } cases[] = {
      {"A:\\SUB\\FOO.LZH", {"A:", "\\SUB\\", "FOO", ".LZH"}},
      {"tmpcard.tvk", {"", "", "tmpcard", ".tvk"}},
      {"C:\\TVK\\", {"C:", "\\TVK\\", "", ""}},
      {"a:README", {"a:", "", "README", ""}},
      {"\\X\\A.B.C", {"", "\\X\\", "A.B", ".C"}},
      {"D\\..", {"", "D\\", "..", ""}},
      {"\x83\x5C\\\x83\x5C.TXT", {"", "\x83\x5C\\", "\x83\x5C", ".TXT"}},  // trail byte 0x5C
  };
  for (const Case& c : cases) {
    PathParts p = SplitPath(c.path);
    EXPECT_EQ(p.drive, c.parts.drive) << c.path;
    EXPECT_EQ(p.dir, c.parts.dir) << c.path;
    EXPECT_EQ(p.name, c.parts.name) << c.path;
    EXPECT_EQ(p.ext, c.parts.ext) << c.path;
    EXPECT_EQ(MergePath(p), c.path);
  }
  EXPECT_EQ(MergePath({"B", "\\CARDS", "DISK1", "dfr"}), "B:\\CARDS\\DISK1.dfr");
  EXPECT_EQ(MergePath({"", "\x83\x5C", "A", ""}), "\x83\x5C\\A");
  EXPECT_EQ(DriveOf("b:\\x"), 'B');
  EXPECT_EQ(DriveOf("\\x"), 0);
  EXPECT_EQ(CurrentDrive(), 'C');
}

TEST_F(Paths, OwnExecutableIsADosPathOfTheRealFile) {
  std::string self = OwnExecutablePath();
  ASSERT_EQ(self.substr(1, 2), ":\\");
  std::optional<std::string> host = ToHostPath(self);
  ASSERT_TRUE(host);
  EXPECT_TRUE(std::filesystem::equivalent(*host, "/proc/self/exe"));

  // C: mapped away from the program: its files are still the ones beside it.
  DriveMapping c('C', tmp_.str() + "/sub");
  self = OwnExecutablePath();
  PathParts parts = SplitPath(self);
  parts.name = "beside";
  parts.ext = ".cfg";
  host = ToHostPath(MergePath(parts));
  ASSERT_TRUE(host) << self;
  EXPECT_EQ(*host, std::filesystem::read_symlink("/proc/self/exe").parent_path() / "beside.cfg");
}

}  // namespace
}  // namespace tovik::platform
