// Every write, fsync, rename and close of a merge fails in turn, once and from then on; after
// each, the card file is the old or the new one, no temporary file is left, and every card is
// in the card file, the deletion file or the rescue file.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "merge/merge_fixture.h"
#include "platform/syscalls.h"
#include "text/encoding.h"

namespace tovik {
namespace {

using platform::RealSysCalls;
using platform::Sys;
using testing::Card;

enum Kind { kWrite, kFsync, kRename, kClose, kKinds };
const char* const kKindNames[] = {"write", "fsync", "rename", "close"};

struct FaultPlan {
  bool armed = false;
  Kind kind = kWrite;
  int at = 0;  // the failing call, counted from 1
  bool persistent = false;
  int calls[kKinds] = {};
};
FaultPlan plan;

bool Fails(Kind k) {
  int n = ++plan.calls[k];
  return plan.armed && plan.kind == k && (n == plan.at || (plan.persistent && n > plan.at));
}

// A failing write stores half of its bytes first, as a filling disk does.
ssize_t FaultyWrite(int fd, const void* buf, size_t n) {
  if (Fails(kWrite)) {
    if (n < 2) return errno = ENOSPC, -1;
    return RealSysCalls().write(fd, buf, n / 2);
  }
  return RealSysCalls().write(fd, buf, n);
}
int FaultyFsync(int fd) {
  if (Fails(kFsync)) return errno = EIO, -1;
  return RealSysCalls().fsync(fd);
}
int FaultyRename(const char* from, const char* to) {
  if (Fails(kRename)) return errno = EIO, -1;
  return RealSysCalls().rename(from, to);
}
int FaultyClose(int fd) {
  if (Fails(kClose)) {
    RealSysCalls().close(fd);  // the descriptor is gone either way, as after a real failure
    return errno = EIO, -1;
  }
  return RealSysCalls().close(fd);
}

class FaultyCalls {
 public:
  FaultyCalls() {
    Sys().write = FaultyWrite;
    Sys().fsync = FaultyFsync;
    Sys().rename = FaultyRename;
    Sys().close = FaultyClose;
  }
  ~FaultyCalls() { Sys() = RealSysCalls(); }
};

const std::string A = Card("A        TXT", "D1"), B = Card("B        TXT", "D1"),
                  C = Card("C        TXT", "D1"), X = Card("X        TXT", "D2"),
                  Y = Card("Y        TXT", "D1", 5, "deleted before");
const std::string A2 = Card("A        TXT", "D1", 200, "A changed"), D = Card("D        TXT", "D1");
const std::string kOld = A + B + X + C + "\x1a";
const std::string kNew = A2 + B + D;

std::multiset<std::string> CardsOf(const std::string& text) {
  std::multiset<std::string> cards;
  for (std::string_view c : SplitCards(text)) cards.emplace(c);
  return cards;
}

class MergeFaults : public testing::MergeFixture, public ::testing::WithParamInterface<int> {
 protected:
  // A fresh old state, then the merge with the plan armed (or only counting).
  void Run(bool armed) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path() / "WORK");
    dir.Write("CARDS.DEL", Y);
    plan.armed = armed;
    std::fill(std::begin(plan.calls), std::end(plan.calls), 0);
    FaultyCalls faults;
    Merge(GetParam(), &kOld, kNew);
    plan.armed = false;
  }

  void CheckNothingLost(const std::string& reference) {
    std::string cards = Cards();
    EXPECT_TRUE(cards == kOld || cards == kOld.substr(0, kOld.size() - 1) || cards == reference)
        << cards;

    std::multiset<std::string> kept = CardsOf(cards), deleted = CardsOf(Deleted()), rescued;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "CARDS.TVK" || name == DeletionName() || name == "WORK") << name;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "WORK")) {
      std::string name = e.path().filename().string();
      EXPECT_TRUE(name.rfind("tmpcar", 0) == 0 || name == "tovikCD~.$$$") << name;
      for (const std::string& c : CardsOf(dir.Read("WORK/" + name))) rescued.insert(c);
    }
    for (const std::string& c : CardsOf(Deleted())) {
      EXPECT_EQ(std::count(c.begin(), c.end(), '\n'), 10) << "partial card in the deletion file";
    }
    for (const std::string& c : {A, B, X, C, Y}) {
      EXPECT_TRUE(kept.count(c) || deleted.count(c)) << "old card lost: " << c.substr(0, 12);
    }
    std::multiset<std::string> merged = CardsOf(reference);
    for (const std::string& c : {A2, B, D}) {
      bool dropped = CardsOf(kOld).count(c) || !merged.count(c);  // matched an old card
      EXPECT_TRUE(dropped || kept.count(c) || rescued.count(c))
          << "new card lost: " << c.substr(0, 12);
    }
  }
};

TEST_P(MergeFaults, EveryFailingCallLeavesOldOrNewAndLosesNoCard) {
  Run(false);
  const std::string reference = Cards();
  ASSERT_NE(reference, kOld);
  int counted[kKinds];
  std::copy(std::begin(plan.calls), std::end(plan.calls), counted);

  for (int k = 0; k < kKinds; ++k) {
    for (int at = 1; at <= counted[k]; ++at) {
      for (bool persistent : {false, true}) {
        SCOPED_TRACE(std::string(kKindNames[k]) + " #" + std::to_string(at) +
                     (persistent ? " and on" : " once"));
        plan.kind = Kind(k);
        plan.at = at;
        plan.persistent = persistent;
        Run(true);
        CheckNothingLost(reference);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, MergeFaults, ::testing::Values(0, 1, 2, 3));

using MergeRescue = testing::MergeFixture;

std::string Sjis(const char* utf8) {
  return Utf8ToCp932(utf8).value();
}

// The rescue file never replaces a file of that name, not even the card file itself.
TEST_F(MergeRescue, ATakenRescueNameGivesTheNextFreeOne) {
  struct Case {
    std::string cardPath, cardHost;
  } cases[] = {{"M:\\CARDS.TVK", "CARDS.TVK"}, {"M:\\WORK\\TMPCARD.TVK", "WORK/tmpcard.tvk"}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir.path() / "WORK");
    dir.Write("WORK/tmpcard.tvk", X);
    config.settings.cardPath = c.cardPath;
    dir.Write(c.cardHost, X);
    dir.Write("WORK/tovikCD~.$$$", kNew);
    config.settings.MRGLEVEL = 0;
    plan = FaultPlan{true, kWrite, 1, true};
    ui.events.clear();
    {
      FaultyCalls faults;
      MergeNow();
    }
    plan.armed = false;
    EXPECT_EQ(dir.Read(c.cardHost), X);
    EXPECT_EQ(dir.Read("WORK/tmpcard.tvk"), X);
    EXPECT_EQ(dir.Read("WORK/tmpcard1.tvk"), kNew);
    EXPECT_TRUE(Shown("failure box " + Sjis("カードファイル出力中に書き込みエラーが発生しました")));
    EXPECT_TRUE(Shown("failure box " + Sjis("中間ファイル M:\\WORK\\tmpcard1.tvk を保存")));
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.rescuedTo, "M:\\WORK\\tmpcard1.tvk");
  }
}

using MergeFullDisk = testing::MergeFixture;

// A real full disk: a small tmpfs that holds the card file once but not twice.
TEST_F(MergeFullDisk, FullDiskKeepsTheOldCardFileAndRescuesTheNewCards) {
  std::filesystem::path mnt = dir.path() / "small";
  std::filesystem::create_directories(mnt);
  if (::mount("tovik-merge-test", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{mnt.string()};
  std::filesystem::create_directories(mnt / "WORK");
  config.settings.cardPath = "M:\\small\\CARDS.TVK";
  config.settings.workDirectory = "M:\\small\\WORK\\";
  config.workFiles.newCards = "M:\\small\\WORK\\tovikCD~.$$$";

  std::string old;
  for (int i = 0; old.size() < 40 * 1024; ++i) {
    old += Card("F" + std::to_string(100000 + i) + " TXT", "D1");
  }
  std::string newCards = Card("NEW      TXT", "D1");
  dir.Write("small/CARDS.TVK", old);
  dir.Write("small/WORK/tovikCD~.$$$", newCards);
  config.settings.MRGLEVEL = 2;
  MergeNow();

  EXPECT_EQ(dir.Read("small/CARDS.TVK"), old);
  EXPECT_EQ(result.rescuedTo, "M:\\small\\WORK\\tmpcard.tvk");
  EXPECT_EQ(dir.Read("small/WORK/tmpcard.tvk"), newCards);
  EXPECT_FALSE(std::filesystem::exists(mnt / "WORK/tovikCD~.$$$"));
  for (const auto& e : std::filesystem::directory_iterator(mnt)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "CARDS.TVK" || name == "CARDS.del" || name == "WORK") << name;
  }
}

}  // namespace
}  // namespace tovik
