#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/find.h"
#include "platform/syscalls.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "sys_faults.h"

namespace tovik::platform {
namespace {

using testing::DriveMapping;
using testing::SysCall;
using testing::SysFaults;
using testing::TempDir;

class Files : public ::testing::Test {
 protected:
  Files() : drive_('W', tmp_.str()) {}
  ~Files() override { SetCriticalErrorHandler(nullptr); }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir tmp_;
  DriveMapping drive_;
};

TEST_F(Files, TextModeWritesCrLf) {
  File f("W:\\OUT.TXT", OpenMode::Write, Translation::Text);
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(f.WriteString("a\nb\n\nc"));
  EXPECT_EQ(f.Tell(), 9);  // physical: the CR bytes count
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(tmp_.Read("OUT.TXT"), "a\r\nb\r\n\r\nc");
  File b("W:\\OUT.BIN", OpenMode::Write, Translation::Binary);
  EXPECT_TRUE(b.WriteString("a\nb\x1A"));
  EXPECT_TRUE(b.Close());
  EXPECT_EQ(tmp_.Read("OUT.BIN"), "a\nb\x1A");
}

TEST_F(Files, TextModeReadsLinesWithPhysicalOffsets) {
  tmp_.Write("in.txt",
             "one\r\ntwo\rx\r\n\r\nlast\x1A"
             "after\r\n");
  File f("W:\\IN.TXT", OpenMode::Read, Translation::Text);
  ASSERT_TRUE(f.ok());
  struct Step {
    const char* line;
    std::int64_t tellAfter;
  } steps[] = {{"one\n", 5}, {"two\rx\n", 12}, {"\n", 14}, {"last", 18}};
  std::string line;
  for (const Step& s : steps) {
    ASSERT_TRUE(f.ReadLine(line, 256));
    EXPECT_EQ(line, s.line);
    EXPECT_EQ(f.Tell(), s.tellAfter);
  }
  EXPECT_FALSE(f.ReadLine(line, 256));  // 0x1A ends the text
  EXPECT_EQ(line, "");
  // An offset remembered while reading leads back to the same line.
  ASSERT_TRUE(f.Seek(5));
  ASSERT_TRUE(f.ReadLine(line, 256));
  EXPECT_EQ(line, "two\rx\n");
  // Binary mode sees every byte.
  File b("W:\\IN.TXT", OpenMode::Read, Translation::Binary);
  ASSERT_TRUE(b.Seek(18));
  ASSERT_TRUE(b.ReadLine(line, 256));
  EXPECT_EQ(line,
            "\x1A"
            "after\r\n");
}

TEST_F(Files, ReadLineLimitAndLineEndsAcrossBlocks) {
  tmp_.Write("long.txt", "abcdef\r\nab\r\n");
  File f("W:\\LONG.TXT", OpenMode::Read, Translation::Text);
  std::string line;
  std::vector<std::string> got;
  while (f.ReadLine(line, 4)) got.push_back(line);
  // At most maxBytes - 1 bytes; a CR LF counts as the one "\n" it becomes.
  EXPECT_EQ(got, (std::vector<std::string>{"abc", "def", "\n", "ab\n"}));

  // A CR LF pair split by the read-ahead block is still one line end, and a lone CR at the
  // very end stays.
  std::string big(65535, 'x');
  tmp_.Write("split.txt", big + "\r\ny\r");
  File s("W:\\SPLIT.TXT", OpenMode::Read, Translation::Text);
  ASSERT_TRUE(s.ReadLine(line, 70000));
  EXPECT_EQ(line, big + "\n");
  EXPECT_EQ(s.Tell(), 65537);
  ASSERT_TRUE(s.ReadLine(line, 70000));
  EXPECT_EQ(line, "y\r");
  EXPECT_FALSE(s.ReadLine(line, 70000));
}

TEST_F(Files, ABinaryReadGoesOnAsTextFromASeek) {
  std::string big(70000, 'x');
  tmp_.Write("probe.txt", "ab\r\ncd\x1A" + big);
  File f("W:\\PROBE.TXT", OpenMode::Read, Translation::Binary);
  char buf[8];
  ASSERT_EQ(f.Read(buf, 7), 7);
  EXPECT_EQ(std::string(buf, 7), "ab\r\ncd\x1A");
  ASSERT_TRUE(f.Seek(0));
  f.ReadAs(Translation::Text);
  std::string line;
  ASSERT_TRUE(f.ReadLine(line, 80));
  EXPECT_EQ(line, "ab\n");
  EXPECT_EQ(f.Tell(), 4);
  ASSERT_TRUE(f.ReadLine(line, 80));
  EXPECT_EQ(line, "cd");  // the end mark ends the text
  EXPECT_FALSE(f.ReadLine(line, 80));
  // Back to bytes past the first block.
  ASSERT_TRUE(f.Seek(69999));
  f.ReadAs(Translation::Binary);
  EXPECT_EQ(f.Read(buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "xxxxxxxx");
}

TEST_F(Files, ReadTranslatesAndWritesAfterReadsGoToThePosition) {
  tmp_.Write("rw.txt", "ab\r\ncd\r\n");
  File f("W:\\RW.TXT", OpenMode::ReadWrite, Translation::Text);
  char buf[16];
  EXPECT_EQ(f.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "ab\n");
  EXPECT_EQ(f.Tell(), 4);
  EXPECT_TRUE(f.WriteString("X"));
  EXPECT_EQ(f.Size(), 8);
  EXPECT_TRUE(f.Truncate(6));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(tmp_.Read("rw.txt"), "ab\r\nXd");
}

TEST_F(Files, OpenModes) {
  tmp_.Write("old.txt", "old");
  {
    File a("W:\\OLD.TXT", OpenMode::Append, Translation::Text);
    EXPECT_EQ(a.Tell(), 3);  // the offset the next byte goes to
    EXPECT_TRUE(a.WriteString("+1\n"));
    EXPECT_EQ(a.Tell(), 7);
  }
  EXPECT_EQ(tmp_.Read("old.txt"), "old+1\r\n");
  { File c("W:\\OLD.TXT", OpenMode::ReadWriteCreate, Translation::Binary); }
  EXPECT_EQ(tmp_.Read("old.txt"), "old+1\r\n");
  File x("W:\\OLD.TXT", OpenMode::CreateNew, Translation::Binary);
  EXPECT_EQ(x.error(), IoError::Exists);
  { File w("W:\\OLD.TXT", OpenMode::Write, Translation::Binary); }
  EXPECT_EQ(tmp_.Read("old.txt"), "");

  struct Refusal {
    const char* path;
    OpenMode mode;
    IoError error;
  } refusals[] = {
      {"W:\\MISSING.TXT", OpenMode::Read, IoError::NotFound},
      {"W:\\MISSING.TXT", OpenMode::ReadWrite, IoError::NotFound},
      {"W:\\NODIR\\A.TXT", OpenMode::Write, IoError::PathNotFound},
      {"W:\\", OpenMode::Read, IoError::AccessDenied},  // a directory is no file
      {"Q:\\A.TXT", OpenMode::Read, IoError::PathNotFound},
  };
  unsetenv("TOVIK_DRIVE_Q");
  for (const Refusal& r : refusals) {
    File f(r.path, r.mode, Translation::Binary);
    EXPECT_FALSE(f.ok()) << r.path;
    EXPECT_EQ(f.error(), r.error) << r.path;
  }
  File created("W:\\tmpcard.tvk", OpenMode::CreateNew, Translation::Text);
  EXPECT_TRUE(created.ok());
  EXPECT_TRUE(std::filesystem::exists(tmp_.path() / "tmpcard.tvk"));
}

TEST_F(Files, FifoIsRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo((tmp_.str() + "/pipe").c_str(), 0600), 0);
  File f("W:\\PIPE", OpenMode::Read, Translation::Binary);
  EXPECT_EQ(f.error(), IoError::AccessDenied);
}

TEST_F(Files, WorkFilesRefuseLinksAndOtherOwners) {
  tmp_.Write("target.txt", "secret");
  std::filesystem::create_symlink(tmp_.path() / "target.txt", tmp_.path() / "tovikvd~.$$$");
  File link = OpenWorkFile("W:\\tovikVD~.$$$", OpenMode::Append, Translation::Text);
  EXPECT_FALSE(link.ok());
  EXPECT_EQ(link.error(), IoError::AccessDenied);
  EXPECT_EQ(tmp_.Read("target.txt"), "secret");

  File mine = OpenWorkFile("W:\\tovikLB~.$$$", OpenMode::Append, Translation::Text);
  ASSERT_TRUE(mine.ok());
  struct stat st;
  ASSERT_EQ(stat((tmp_.str() + "/tovikLB~.$$$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  std::string other = tmp_.Write("tovikPT~.$$$", "planted");
  ASSERT_EQ(chown(other.c_str(), 12345, 12345), 0);
  for (OpenMode mode : {OpenMode::ReadWriteCreate, OpenMode::Write, OpenMode::Append}) {
    File planted = OpenWorkFile("W:\\tovikPT~.$$$", mode, Translation::Binary);
    EXPECT_EQ(planted.error(), IoError::AccessDenied);
  }
  EXPECT_EQ(tmp_.Read("tovikPT~.$$$"), "planted");  // not even truncated
  EXPECT_TRUE(mine.WriteString("data") && mine.Close());
  File mineAgain = OpenWorkFile("W:\\tovikLB~.$$$", OpenMode::Write, Translation::Text);
  EXPECT_TRUE(mineAgain.ok());
  EXPECT_EQ(tmp_.Read("tovikLB~.$$$"), "");  // the user's own work file is truncated
  EXPECT_TRUE(File("W:\\tovikPT~.$$$", OpenMode::Read, Translation::Binary).ok());
}

TEST_F(Files, WholeFileOperations) {
  tmp_.Write("a.txt", "12345");
  tmp_.Write("b.txt", "b");
  EXPECT_EQ(RenameFile("W:\\A.TXT", "W:\\B.TXT"), IoError::Exists);  // never replaces
  EXPECT_EQ(RenameFile("W:\\A.TXT", "W:\\c.txt"), IoError::None);
  EXPECT_EQ(tmp_.Read("c.txt"), "12345");
  EXPECT_EQ(RenameFile("W:\\A.TXT", "W:\\D.TXT"), IoError::NotFound);
  EXPECT_TRUE(FileExists("W:\\C.TXT"));
  EXPECT_FALSE(FileExists("W:\\A.TXT"));
  EXPECT_FALSE(FileExists("W:\\"));
  EXPECT_TRUE(DirectoryExists("W:\\"));
  FileStatus st;
  ASSERT_TRUE(StatFile("W:\\C.TXT", st));
  EXPECT_EQ(st.size, 5u);
  EXPECT_NE(st.dosDate, 0);
  EXPECT_EQ(RemoveFile("W:\\C.TXT"), IoError::None);
  EXPECT_EQ(RemoveFile("W:\\C.TXT"), IoError::NotFound);
  EXPECT_EQ(RemoveFile("W:\\NODIR\\C.TXT"), IoError::PathNotFound);
  EXPECT_FALSE(StatFile("W:\\C.TXT", st));
}

TEST_F(Files, WriteFaultsSurfaceAsTheirErrors) {
  struct Case {
    int err;
    IoError error;
  } cases[] = {{ENOSPC, IoError::DiskFull},
               {EDQUOT, IoError::DiskFull},
               {EIO, IoError::Io},
               {EACCES, IoError::AccessDenied}};
  for (const Case& c : cases) {
    File f("W:\\OUT.TXT", OpenMode::Write, Translation::Text);
    SysFaults faults;
    faults.FailAt(SysCall::Write, 1, c.err);
    EXPECT_TRUE(f.WriteString("card\n"));  // buffered
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(f.error(), c.error) << c.err;
  }
  File f("W:\\OUT.TXT", OpenMode::Write, Translation::Binary);
  SysFaults faults;
  faults.ShortWriteAt(1);
  EXPECT_EQ(f.Write(std::string(70000, 'x').data(), 70000), -1);
  EXPECT_EQ(f.error(), IoError::DiskFull);
}

// A file kept whole answers lines at any offset, in text translation, with no call to the
// kernel; a seek past its end reads nothing there and then the file as before; one larger
// than the limit reads as it always did.
TEST_F(Files, KeptWholeReadsAnywhereWithoutTheKernel) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "record " + std::to_string(i) + "\r\n";
  tmp_.Write("recs.txt", text);
  const auto offsetOf = [&](int i) {
    return std::int64_t(text.find("record " + std::to_string(i) + "\r"));
  };
  File f("W:\\RECS.TXT", OpenMode::Read, Translation::Text);
  ASSERT_TRUE(f.KeepWhole(std::int64_t(text.size())));
  std::string line;
  {
    SysFaults faults;
    for (int i : {4999, 0, 2500, 17, 4999, 1234}) {
      ASSERT_TRUE(f.Seek(offsetOf(i)));
      ASSERT_TRUE(f.ReadLine(line, 80));
      EXPECT_EQ(line, "record " + std::to_string(i) + "\n");
    }
    ASSERT_TRUE(f.Seek(offsetOf(4999)));
    ASSERT_TRUE(f.ReadLine(line, 80));
    EXPECT_FALSE(f.ReadLine(line, 80));  // the end stays the end
    EXPECT_FALSE(f.ReadLine(line, 80));
    EXPECT_EQ(faults.Count(SysCall::Read) + faults.Count(SysCall::Lseek), 0);
  }
  ASSERT_TRUE(f.Seek(std::int64_t(text.size()) + 10));
  EXPECT_FALSE(f.ReadLine(line, 80));
  ASSERT_TRUE(f.Seek(offsetOf(3)));
  ASSERT_TRUE(f.ReadLine(line, 80));
  EXPECT_EQ(line, "record 3\n");

  File large("W:\\RECS.TXT", OpenMode::Read, Translation::Text);
  EXPECT_FALSE(large.KeepWhole(std::int64_t(text.size()) - 1));
  ASSERT_TRUE(large.ReadLine(line, 80));
  EXPECT_EQ(line, "record 0\n");
  File written("W:\\NEW.TXT", OpenMode::Write, Translation::Text);
  EXPECT_FALSE(written.KeepWhole(1 << 20));  // only a file opened to read
}

TEST_F(Files, CriticalErrorRetryRepeatsTheOperation) {
  tmp_.Write("in.txt", "line\r\n");
  std::vector<int> codes;
  int retries = 1;
  SetCriticalErrorHandler([&](int code) {
    codes.push_back(code);
    return retries-- > 0 ? CriticalAnswer::Retry : CriticalAnswer::Fail;
  });
  std::string line;
  {
    File f("W:\\IN.TXT", OpenMode::Read, Translation::Text);
    SysFaults faults;
    faults.FailAt(SysCall::Read, 1, EIO);  // one failure: the retry reads the line
    ASSERT_TRUE(f.ReadLine(line, 80));
    EXPECT_EQ(line, "line\n");
  }
  EXPECT_EQ(codes, std::vector<int>{11});

  codes.clear();
  retries = 1;
  {
    File f("W:\\IN.TXT", OpenMode::Read, Translation::Text);
    SysFaults faults;
    faults.FailAt(SysCall::Read, 1, EIO, 5);  // retry once, then fail
    EXPECT_FALSE(f.ReadLine(line, 80));
    EXPECT_EQ(f.error(), IoError::Io);
    EXPECT_EQ(faults.Count(SysCall::Read), 2);
  }
  EXPECT_EQ(codes, (std::vector<int>{11, 11}));

  codes.clear();
  retries = 0;
  {
    File f("W:\\OUT.TXT", OpenMode::Write, Translation::Binary);
    SysFaults faults;
    faults.FailAt(SysCall::Write, 1, EIO);
    f.WriteString("x");
    EXPECT_FALSE(f.Flush());
    faults.FailAt(SysCall::Open, 1, EROFS);
    File ro("W:\\RO.TXT", OpenMode::Write, Translation::Binary);
    EXPECT_EQ(ro.error(), IoError::AccessDenied);
  }
  EXPECT_EQ(codes, (std::vector<int>{10, 0}));
}

TEST_F(Files, DestructorsNeverPrompt) {
  // The handler may end the run by throwing; a File closed while the stack unwinds must not
  // call it again.
  int calls = 0;
  SetCriticalErrorHandler([&](int) -> CriticalAnswer {
    ++calls;
    throw std::runtime_error("abort");
  });
  SysFaults faults;
  faults.FailAt(SysCall::Write, 1, EIO, 100);
  EXPECT_THROW(
      {
        File f("W:\\OUT.TXT", OpenMode::Write, Translation::Text);
        f.WriteString("pending");
        File g = std::move(f);
        g = File("W:\\OTHER.TXT", OpenMode::Write, Translation::Text);  // closes the first
        g.WriteString("pending");
        throw std::runtime_error("unwinding");
      },
      std::runtime_error);
  EXPECT_EQ(calls, 0);
}

TEST_F(Files, NotReadyDriveAsksAndRetries) {
  std::string disk = tmp_.str() + "/floppy";
  DriveMapping b('B', disk);
  std::vector<int> codes;
  SetCriticalErrorHandler([&](int code) {
    codes.push_back(code);
    if (codes.size() == 1) {  // the user inserts the disk and answers retry
      std::filesystem::create_directory(disk);
      return CriticalAnswer::Retry;
    }
    return CriticalAnswer::Fail;
  });
  File f("B:\\NEW.TXT", OpenMode::Write, Translation::Text);
  EXPECT_TRUE(f.ok());
  EXPECT_EQ(codes, std::vector<int>{2});
  std::filesystem::remove_all(disk);
  File g("B:\\NEW.TXT", OpenMode::Read, Translation::Text);
  EXPECT_EQ(g.error(), IoError::NotReady);
  EXPECT_EQ(codes, (std::vector<int>{2, 2}));
}

TEST_F(Files, ReplacementFileReplacesWhole) {
  std::string target = tmp_.Write("cards.tvk", "old cards");
  chmod(target.c_str(), 0640);
  {
    ReplacementFile r("W:\\CARDS.TVK", Translation::Text);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.file().WriteString("new\n"));
    EXPECT_EQ(tmp_.Read("cards.tvk"), "old cards");  // untouched until committed
    EXPECT_TRUE(r.Commit());
  }
  EXPECT_EQ(tmp_.Read("cards.tvk"), "new\r\n");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  {
    ReplacementFile dropped("W:\\CARDS.TVK");
    dropped.file().WriteString("lost");
  }
  EXPECT_EQ(tmp_.Read("cards.tvk"), "new\r\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"cards.tvk"});
  ReplacementFile fresh("W:\\NEW.DFR");
  fresh.file().WriteString("x");
  EXPECT_TRUE(fresh.Commit());
  EXPECT_EQ(tmp_.Read("NEW.DFR"), "x");
}

TEST_F(Files, ReplacementFileFaultsLeaveTheTargetAndNoTemporary) {
  tmp_.Write("cards.tvk", "old cards");
  struct Case {
    SysCall call;
    int nth;
    int err;
    IoError error;
  } cases[] = {
      {SysCall::Write, 1, ENOSPC, IoError::DiskFull},
      {SysCall::Fsync, 1, EIO, IoError::Io},
      {SysCall::Close, 1, EIO, IoError::Io},
      {SysCall::Rename, 1, EACCES, IoError::AccessDenied},
  };
  for (const Case& c : cases) {
    SysFaults faults;
    ReplacementFile r("W:\\CARDS.TVK");
    ASSERT_TRUE(r.ok());
    r.file().WriteString("new cards");
    faults.FailAt(c.call, c.nth, c.err);
    EXPECT_FALSE(r.Commit()) << int(c.call);
    EXPECT_EQ(r.error(), c.error) << int(c.call);
    EXPECT_EQ(faults.Count(SysCall::Fsync), c.call == SysCall::Write ? 0 : 1)
        << "fsync is never retried";
    EXPECT_EQ(tmp_.Read("cards.tvk"), "old cards");
    EXPECT_EQ(Listing(), std::vector<std::string>{"cards.tvk"});
  }
  {
    // A failed write that the caller did not look at still stops the replacement.
    SysFaults faults;
    ReplacementFile r("W:\\CARDS.TVK");
    faults.FailAt(SysCall::Write, 1, ENOSPC);
    r.file().Write(std::string(70000, 'x').data(), 70000);
    r.file().WriteString("more");
    EXPECT_FALSE(r.Commit());
    EXPECT_EQ(r.error(), IoError::DiskFull);
    EXPECT_EQ(tmp_.Read("cards.tvk"), "old cards");
    EXPECT_EQ(Listing(), std::vector<std::string>{"cards.tvk"});
  }
  // The directory's own flush fails after the rename: reported, and nothing is left over.
  SysFaults faults;
  ReplacementFile r("W:\\CARDS.TVK");
  r.file().WriteString("new cards");
  faults.FailAt(SysCall::Fsync, 2, EIO);
  EXPECT_FALSE(r.Commit());
  EXPECT_EQ(Listing(), std::vector<std::string>{"cards.tvk"});
}

TEST_F(Files, ReplacementFileFollowsLinksToTheRealFile) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* link;    // below the drive, the name the program is given
    const char* target;  // the link's text
    const char* real;    // below the drive, where the file is
    bool existed;
  } cases[] = {
      {"relative link", "rel.tvk", "data/real1.tvk", "data/real1.tvk", true},
      {"chain of links", "chain.tvk", "rel2.tvk", "data/real2.tvk", true},
      {"dangling link", "dangle.tvk", "data/new.tvk", "data/new.tvk", false},
      {"absolute link", "abs.tvk", "", "data/real3.tvk", true},
  };
  fs::create_directories(tmp_.path() / "data");
  fs::create_symlink("data/real2.tvk", tmp_.path() / "rel2.tvk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.existed) tmp_.Write(c.real, "old");
    std::string target = *c.target ? c.target : (tmp_.path() / c.real).string();
    fs::create_symlink(target, tmp_.path() / c.link);
    std::string dos = std::string("W:\\") + c.link;
    ReplacementFile r(dos, Translation::Binary, Links::Follow);
    ASSERT_TRUE(r.ok());
    r.file().WriteString("new");
    EXPECT_TRUE(r.Commit());
    EXPECT_TRUE(fs::is_symlink(tmp_.path() / c.link));
    EXPECT_EQ(tmp_.Read(c.real), "new");
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"abs.tvk", "chain.tvk", "dangle.tvk", "data",
                                                 "rel.tvk", "rel2.tvk"}));
  // Names the program owns still give way to a new file, link and all.
  ReplacementFile replaced("W:\\REL.TVK");
  replaced.file().WriteString("own");
  EXPECT_TRUE(replaced.Commit());
  EXPECT_FALSE(fs::is_symlink(tmp_.path() / "rel.tvk"));
  EXPECT_EQ(tmp_.Read("data/real1.tvk"), "new");
}

// The offset a seek or a read left is kept, so reading after a seek asks the kernel nothing
// more; every mix of reads, seeks and writes still finds its bytes where they are.
TEST_F(Files, ReadsAfterSeeksAndWritesFindTheirBytes) {
  tmp_.Write("DATA.BIN", "0123456789");
  static int lseeks = 0;
  lseeks = 0;
  Sys().lseek = [](int fd, off_t o, int w) -> off_t {
    ++lseeks;
    return RealSysCalls().lseek(fd, o, w);
  };
  auto read = [](File& f, std::size_t n) {
    std::string got(n, '\0');
    long r = f.Read(got.data(), n);
    got.resize(r < 0 ? 0 : std::size_t(r));
    return got;
  };
  {
    File f("W:\\DATA.BIN", OpenMode::Read, Translation::Binary);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.Seek(4));
    EXPECT_EQ(read(f, 3), "456");
    EXPECT_EQ(read(f, 10), "789");
    EXPECT_EQ(read(f, 10), "");
    EXPECT_EQ(lseeks, 1);  // the seek alone
    ASSERT_TRUE(f.Seek(1));
    EXPECT_EQ(f.Tell(), 1);
    EXPECT_EQ(read(f, 2), "12");
    ASSERT_TRUE(f.Seek(-2, Whence::End));
    EXPECT_EQ(read(f, 5), "89");
  }
  {
    // A file just opened is at its start: a reader that seeks there first asks nothing.
    lseeks = 0;
    File f("W:\\DATA.BIN", OpenMode::Read, Translation::Binary);
    ASSERT_TRUE(f.Seek(0));
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_EQ(read(f, 2), "01");
    EXPECT_EQ(f.Tell(), 2);
    ASSERT_TRUE(f.Seek(2));
    EXPECT_EQ(read(f, 20), "23456789");
    EXPECT_EQ(f.Tell(), 10);
    EXPECT_EQ(lseeks, 0);
  }
  {
    File f("W:\\DATA.BIN", OpenMode::ReadWrite, Translation::Binary);
    EXPECT_EQ(read(f, 3), "012");
    ASSERT_TRUE(f.WriteString("ab"));  // at 3, where the reading stopped
    EXPECT_EQ(read(f, 2), "56");
    ASSERT_TRUE(f.Seek(0, Whence::End));
    ASSERT_TRUE(f.WriteString("Z"));
    ASSERT_TRUE(f.Seek(8));
    EXPECT_EQ(read(f, 5), "89Z");
  }
  {
    File f("W:\\DATA.BIN", OpenMode::Append, Translation::Binary);
    ASSERT_TRUE(f.WriteString("!"));
    ASSERT_TRUE(f.Flush());
    EXPECT_EQ(f.Tell(), 12);
  }
  Sys() = RealSysCalls();
  EXPECT_EQ(tmp_.Read("DATA.BIN"), "012ab56789Z!");
}

// Large binary reads bypass the read-ahead buffer: offsets and bytes must run on across the
// change between the two ways, seeks, the end and a failed read.
TEST_F(Files, LargeBinaryReadsKeepTheirPlace) {
  std::string data(200000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i * 7 % 26);
  tmp_.Write("BIG.BIN", data);
  auto read = [](File& f, std::size_t n) {
    std::string got(n, '\0');
    long r = f.Read(got.data(), n);
    got.resize(r < 0 ? 0 : std::size_t(r));
    return got;
  };
  File f("W:\\BIG.BIN", OpenMode::Read, Translation::Binary);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(read(f, 70000), data.substr(0, 70000));
  EXPECT_EQ(f.Tell(), 70000);
  EXPECT_EQ(read(f, 10), data.substr(70000, 10));  // read ahead from here
  EXPECT_EQ(f.Tell(), 70010);
  EXPECT_EQ(read(f, 100000), data.substr(70010, 100000));
  EXPECT_EQ(read(f, 65536), data.substr(170010));
  EXPECT_EQ(read(f, 65536), "");
  ASSERT_TRUE(f.Seek(5));
  EXPECT_EQ(read(f, 40000), data.substr(5, 40000));
  EXPECT_EQ(f.Tell(), 40005);
  EXPECT_EQ(read(f, 10), data.substr(40005, 10));  // read ahead from the offset known
  EXPECT_EQ(f.Tell(), 40015);
  ASSERT_TRUE(f.Seek(-3, Whence::End));
  EXPECT_EQ(read(f, 40000), data.substr(data.size() - 3));
  ASSERT_TRUE(f.Seek(100));
  {
    SysFaults faults;
    faults.FailAt(SysCall::Read, 1, EIO);
    EXPECT_EQ(f.Read(data.data(), 40000), -1);
    EXPECT_EQ(f.error(), IoError::Io);
  }
}

// A small file is probed, read back from its start and read as text with one read: the end
// the open found is not asked for again until a seek, and a seek back into what was read
// costs nothing. A file that grew is read on after a seek.
TEST_F(Files, ReadingAtTheKnownEndAsksTheKernelOnlyAfterASeek) {
  tmp_.Write("small.txt", "first\r\nsecond\r\n");
  File f("W:\\SMALL.TXT", OpenMode::Read, Translation::Binary);
  ASSERT_TRUE(f.ok());
  SysFaults faults;
  char probe[320];
  EXPECT_EQ(f.Read(probe, sizeof probe), 15);
  EXPECT_EQ(f.Read(probe, sizeof probe), 0);
  ASSERT_TRUE(f.Seek(0));
  f.ReadAs(Translation::Text);
  std::string line;
  ASSERT_TRUE(f.ReadLine(line, 81));
  EXPECT_EQ(line, "first\n");
  ASSERT_TRUE(f.ReadLine(line, 81));
  EXPECT_EQ(line, "second\n");
  EXPECT_FALSE(f.ReadLine(line, 81));
  EXPECT_FALSE(f.ReadLine(line, 81));
  EXPECT_EQ(faults.Count(SysCall::Lseek), 0);
  EXPECT_EQ(faults.Count(SysCall::Read), 2);  // the file, and the end once after the seek

  tmp_.Write("small.txt", "first\r\nsecond\r\nthird\r\n");
  EXPECT_FALSE(f.ReadLine(line, 81));
  ASSERT_TRUE(f.Seek(15));
  ASSERT_TRUE(f.ReadLine(line, 81));
  EXPECT_EQ(line, "third\n");
}

class DirectoryFiles : public Files {
 protected:
  // Path opens counted apart from opens inside a directory.
  static int& PathOpens() {
    static int count = 0;
    return count;
  }
  DirectoryFiles() {
    PathOpens() = 0;
    Sys().open = [](const char* path, int flags, mode_t mode) {
      ++PathOpens();
      return RealSysCalls().open(path, flags, mode);
    };
  }
  ~DirectoryFiles() override { Sys() = RealSysCalls(); }
  std::string Contents(File f) {
    std::string text;
    char buf[64];
    for (long n; (n = f.Read(buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    return text;
  }
};

// Every name a search shows opens the file it stands for, inside the directory: the 8.3 name
// in any case, the upper-case one of two names that differ in case only, an alias.
TEST_F(DirectoryFiles, NamesOfASearchOpenTheirFilesInsideTheDirectory) {
  tmp_.Write("sub/PLAIN.TXT", "plain");
  tmp_.Write("sub/lower.txt", "lower");
  tmp_.Write("sub/CASE.TXT", "upper case");
  tmp_.Write("sub/case.txt", "lower case");
  tmp_.Write("sub/Long file name.html", "long");
  const Directory dir("W:\\SUB\\");
  std::map<std::string, std::string> byName;
  for (const DirEntry& e : FindFiles("W:\\SUB\\*.*", kAttrReadOnly)) byName[e.name] = "";
  ASSERT_EQ(byName.size(), 5u);
  const int searchOpens = PathOpens();
  for (auto& [name, text] : byName) text = Contents(dir.OpenToRead(name, Translation::Binary));
  EXPECT_EQ(byName["PLAIN.TXT"], "plain");
  EXPECT_EQ(byName["LOWER.TXT"], "lower");
  EXPECT_EQ(byName["CASE.TXT"], "upper case");
  EXPECT_EQ(Contents(dir.OpenToRead("plain.txt", Translation::Binary)), "plain");
  std::vector<std::string> rest;
  for (const auto& [name, text] : byName)
    if (name.find('~') != std::string::npos) rest.push_back(text);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"long", "lower case"}));
  EXPECT_EQ(PathOpens(), searchOpens);
}

// What a directory cannot open inside it goes by path, with the errors a path open gives.
TEST_F(DirectoryFiles, WhatCannotBeOpenedInsideGoesByPath) {
  tmp_.Write("sub/HERE.TXT", "here");
  mkfifo((tmp_.str() + "/sub/PIPE").c_str(), 0600);
  const Directory dir("W:\\SUB\\");
  File missing = dir.OpenToRead("GONE.TXT", Translation::Binary);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), IoError::NotFound);
  File pipe = dir.OpenToRead("PIPE", Translation::Binary);  // refused, never waited for
  EXPECT_FALSE(pipe.ok());
  EXPECT_EQ(pipe.error(), IoError::AccessDenied);
  EXPECT_EQ(PathOpens(), 2);
  const Directory gone("W:\\NOWHERE\\");
  EXPECT_EQ(gone.OpenToRead("HERE.TXT", Translation::Binary).error(), IoError::PathNotFound);
  EXPECT_EQ(Contents(dir.OpenToRead("HERE.TXT", Translation::Binary)), "here");
}

}  // namespace
}  // namespace tovik::platform
