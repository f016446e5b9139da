#include "platform/card_file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "sys_faults.h"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;
using testing::DriveMapping;
using testing::SysCall;
using testing::SysFaults;
using testing::TempDir;
using Status = CardFileLock::Status;

class CardFileLocks : public ::testing::Test {
 protected:
  CardFileLocks() : drive_('L', tmp_.str()) {}
  TempDir tmp_;
  DriveMapping drive_;
};

// A descriptor of its own per lock, so two locks of one process exclude each other as two
// processes do.
TEST_F(CardFileLocks, OneHolderAtATimeAcrossReplacementOfTheCardFile) {
  tmp_.Write("CARDS.TVK", "old");
  CardFileLock first = CardFileLock::TryLock("L:\\CARDS.TVK");
  ASSERT_EQ(first.status(), Status::Held);
  EXPECT_EQ(first.lockPath(), (tmp_.path() / ".cards.tvk.lock").string());
  // Another spelling of the same DOS name, and the card file replaced by rename meanwhile.
  ReplacementFile replacement("L:\\CARDS.TVK");
  replacement.file().WriteString("new");
  ASSERT_TRUE(replacement.Commit());
  EXPECT_EQ(CardFileLock::TryLock("L:\\cards.tvk").status(), Status::Busy);
  first.Release();
  EXPECT_FALSE(first.held());
  CardFileLock second = CardFileLock::TryLock("L:\\cards.tvk");
  EXPECT_TRUE(second.held());
  CardFileLock moved = std::move(second);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(fs::exists(tmp_.path() / ".cards.tvk.lock")) << "never removed";
}

// The child also inherits the holder's descriptor: the release must not wait for it to go.
TEST_F(CardFileLocks, AnotherProcessWaitsUntilTheHolderLetsGo) {
  CardFileLock held = CardFileLock::TryLock("L:\\CARDS.TVK");
  ASSERT_TRUE(held.held());
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char busy = CardFileLock::TryLock("L:\\CARDS.TVK").status() == Status::Busy ? 'B' : '?';
    (void)!write(toParent[1], &busy, 1);
    char got = CardFileLock::Lock("L:\\CARDS.TVK").held() ? 'H' : '?';
    (void)!write(toParent[1], &got, 1);
    _exit(0);
  }
  close(toParent[1]);
  char reply = 0;
  ASSERT_EQ(read(toParent[0], &reply, 1), 1);
  EXPECT_EQ(reply, 'B');
  held.Release();
  ASSERT_EQ(read(toParent[0], &reply, 1), 1);
  EXPECT_EQ(reply, 'H');
  close(toParent[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CardFileLocks, ALinkedCardFileIsLockedWhereItsTargetLies) {
  fs::create_directories(tmp_.path() / "real");
  tmp_.Write("real/main.tvk", "cards");
  fs::create_symlink("real/main.tvk", tmp_.path() / "cards.tvk");
  fs::create_symlink(tmp_.path() / "real/none.tvk", tmp_.path() / "dangle.tvk");
  CardFileLock viaLink = CardFileLock::TryLock("L:\\CARDS.TVK");
  ASSERT_TRUE(viaLink.held());
  EXPECT_EQ(viaLink.lockPath(), (tmp_.path() / "real/.main.tvk.lock").string());
  EXPECT_EQ(CardFileLock::TryLock("L:\\REAL\\MAIN.TVK").status(), Status::Busy);
  EXPECT_EQ(CardFileLockPath("L:\\DANGLE.TVK"), (tmp_.path() / "real/.none.tvk.lock").string());
}

TEST_F(CardFileLocks, NoLockFileToBeHad) {
  // Whatever stands under the lock file's name is neither followed nor waited on.
  fs::create_symlink(tmp_.path() / "elsewhere", tmp_.path() / ".linked.tvk.lock");
  fs::create_directory(tmp_.path() / ".dir.tvk.lock");
  ASSERT_EQ(mkfifo((tmp_.path() / ".fifo.tvk.lock").c_str(), 0600), 0);
  for (const char* card : {"L:\\LINKED.TVK", "L:\\DIR.TVK", "L:\\FIFO.TVK", "L:\\NO\\SUCH.TVK"}) {
    EXPECT_EQ(CardFileLock::TryLock(card).status(), Status::Unavailable) << card;
  }
  EXPECT_FALSE(fs::exists(tmp_.path() / "elsewhere"));
  EXPECT_EQ(CardFileLock::TryLock("Q:\\CARDS.TVK").status(), Status::Unavailable) << "no drive";
}

TEST_F(CardFileLocks, ADirectoryThatRefusesNewFilesStillLocksAnExistingLockFile) {
  {
    SysFaults faults;
    faults.FailAt(SysCall::Open, 1, EACCES);
    EXPECT_EQ(CardFileLock::TryLock("L:\\CARDS.TVK").status(), Status::Unavailable);
  }
  EXPECT_FALSE(fs::exists(tmp_.path() / ".cards.tvk.lock"));
  tmp_.Write(".cards.tvk.lock", "");
  SysFaults faults;
  faults.FailAt(SysCall::Open, 1, EROFS);
  CardFileLock lock = CardFileLock::TryLock("L:\\CARDS.TVK");
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(faults.Count(SysCall::Open), 2);
}

}  // namespace
}  // namespace tovik::platform
