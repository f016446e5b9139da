// A card file shared by two runs, and a card file kept elsewhere through a symbolic link.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "merge/merge_fixture.h"
#include "platform/card_file_lock.h"
#include "text/encoding.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using platform::CardFileLock;
using testing::Card;
using MergeLock = testing::MergeFixture;

const std::string A = Card("A        TXT", "D1"), B = Card("B        TXT", "D1"),
                  C = Card("C        TXT", "D1"), X = Card("X        TXT", "D2");
const std::string A2 = Card("A        TXT", "D1", 200, "A changed");

std::string Sjis(const char* utf8) {
  return Utf8ToCp932(utf8).value();
}

// The other run merges disk D2 while this one waits: its card file is replaced by rename.
void OtherRunAddsX(const testing::TempDir& dir) {
  std::string cards = dir.Read("CARDS.TVK");
  dir.Write("other.tmp", cards + X);
  fs::rename(dir.path() / "other.tmp", dir.path() / "CARDS.TVK");
}

TEST_F(MergeLock, ASecondRunWaitsWithAMessageAndMergesAfterTheFirst) {
  dir.Write("CARDS.TVK", A + B);
  dir.Write("WORK/tovikCD~.$$$", A + C);
  config.settings.MRGLEVEL = 2;
  CardFileLock other = CardFileLock::TryLock(config.settings.cardPath);
  ASSERT_TRUE(other.held());
  int waits = 0;
  std::vector<std::string> shown;
  ui.onWait = [&] {
    if (++waits == 1) shown = ui.events;
    if (waits == 3) {
      OtherRunAddsX(dir);
      other.Release();
    }
    return false;  // any key but ESC goes on waiting
  };
  std::optional<CardFileLock> lock = Lock();
  ASSERT_TRUE(lock.has_value());
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "message 2 " + Sjis("カードファイルは他で使用中です  ESCで中止"), "cue"}));
  EXPECT_EQ(ui.events.back(), "clear 18-20") << "the message goes";
  MergeNow();
  // Read after the other run's replacement: its card stays, B (gone from D1) moves.
  EXPECT_EQ(Cards(), A + X + C);
  EXPECT_EQ(Deleted(), B);
  EXPECT_FALSE(Exists("WORK/tovikCD~.$$$"));
}

TEST_F(MergeLock, EscWhileWaitingKeepsTheNewCardsInTheRescueFile) {
  dir.Write("CARDS.TVK", A);
  dir.Write("WORK/tovikCD~.$$$", B + C);
  CardFileLock other = CardFileLock::TryLock(config.settings.cardPath);
  ASSERT_TRUE(other.held());
  ui.onWait = [] { return true; };  // ESC
  EXPECT_FALSE(Lock().has_value());
  EXPECT_TRUE(Shown("failure box " + Sjis("カードファイルへの追加を中止しました")));
  EXPECT_TRUE(Shown("failure box " + Sjis("中間ファイル M:\\WORK\\tmpcard.tvk を保存")));
  EXPECT_EQ(dir.Read("WORK/tmpcard.tvk"), B + C);
  EXPECT_FALSE(Exists("WORK/tovikCD~.$$$"));
  EXPECT_EQ(Cards(), A);
}

TEST_F(MergeLock, AFreeOrUnlockableCardFileDoesNotWait) {
  ui.onWait = [] {
    ADD_FAILURE() << "waited";
    return true;
  };
  EXPECT_TRUE(Lock()->held());
  // A link under the lock file's name: merged unlocked, as before there were locks.
  config.settings.cardPath = "M:\\OTHER.TVK";
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / ".other.tvk.lock");
  std::optional<CardFileLock> lock = Lock();
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(lock->status(), CardFileLock::Status::Unavailable);
}

struct LinkCase {
  const char* what;
  int level;
  std::optional<std::string> oldCards;  // in the link's target; none: a dangling link
  std::string newCards;
  std::string wantCards;
  std::optional<std::string> wantDeleted;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.what;
}

class LinkedCardFile : public testing::MergeFixture,
                       public ::testing::WithParamInterface<LinkCase> {};

// The card file kept in store/ through a link: the link stays, the file it names gets the cards;
// the deletion file goes beside the name the user gave.
TEST_P(LinkedCardFile, TheLinkStaysAndItsTargetIsMerged) {
  const LinkCase& c = GetParam();
  fs::create_directories(dir.path() / "store");
  if (c.oldCards) dir.Write("store/main.tvk", *c.oldCards);
  fs::create_symlink("store/main.tvk", dir.path() / "CARDS.TVK");
  Merge(c.level, nullptr, c.newCards);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "CARDS.TVK"));
  EXPECT_EQ(dir.Read("store/main.tvk"), c.wantCards);
  EXPECT_EQ(DeletionExists(), c.wantDeleted.has_value());
  if (c.wantDeleted) {
    EXPECT_EQ(Deleted(), *c.wantDeleted);
    EXPECT_FALSE(fs::is_symlink(dir.path() / DeletionName()));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "store"), {}), 1)
      << "nothing else in the target's directory";
}

const std::string kJoined = "\x1a" + Card("B        TXT", "D1", 100, "joined") + "\x1a";

INSTANTIATE_TEST_SUITE_P(
    Merge, LinkedCardFile,
    ::testing::Values(LinkCase{"level 2 moves a vanished file", 2, A + B + X, A + C, A + X + C, B},
                      LinkCase{"level 3 moves a changed file", 3, A + B, A2 + B, B + A2, A},
                      LinkCase{"level 1 rewrites around bytes after the mark", 1, A + kJoined, C,
                               A + C + kJoined, std::nullopt},
                      LinkCase{"level 2 dangling link creates its target", 2, std::nullopt, A, A,
                               std::nullopt}),
    [](const auto& info) { return testing::ParamName(info.param.what); });

TEST_F(MergeLock, ALinkedDeletionFileIsFollowedToo) {
  fs::create_directories(dir.path() / "store");
  // Bytes after its mark: the deletion file is rewritten as a whole, not appended to.
  dir.Write("store/old.del", X + kJoined);
  fs::create_symlink("store/old.del", dir.path() / "CARDS.DEL");
  const std::string old = A + B + C;
  Merge(2, &old, A);
  EXPECT_EQ(Cards(), A);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "CARDS.DEL"));
  EXPECT_EQ(dir.Read("store/old.del"), X + B + C + kJoined);
}

}  // namespace
}  // namespace tovik
