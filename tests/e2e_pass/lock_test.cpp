// Two runs on one card file: the real program waits while another holds the card file's lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "e2e_pass/pass_fixture.h"

namespace tovik::e2e {
namespace {

constexpr const char* kBusy = "カードファイルは他で使用中です  ESCで中止";

// The other run: an flock on the card file's lock file, as another tovik takes it.
class OtherRun {
 public:
  explicit OtherRun(const std::string& lockPath)
      : fd_(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "no lock at " << lockPath;
  }
  ~OtherRun() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST_F(PassTest, APassWaitsForTheCardFileThatAnotherRunHolds) {
  OtherRun other((dir.path() / ".tmpcard.tvk.lock").string());
  auto s = Start();
  ASSERT_TRUE(EnterThroughFields(*s));
  ASSERT_TRUE(ConfirmAndWaitForLabelChoice(*s));
  s->SendKeys({"Y"});
  ASSERT_TRUE(Shows(*s, kBusy, 19));
  EXPECT_FALSE(Exists("tmpcard.tvk")) << "nothing merged while the other run holds the lock";
  other.Release();
  ASSERT_TRUE(Shows(*s, kRunFinished, 19));
  EXPECT_EQ(Read("tmpcard.tvk"), Expected("full.tvk"));
  EXPECT_EQ(Read("tmpcard.dfr"), ExpectedReport("full.dfr"));
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
}

}  // namespace
}  // namespace tovik::e2e
