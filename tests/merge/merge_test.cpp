#include <gtest/gtest.h>

#include <optional>

#include "merge/card_file_io.h"
#include "merge/merge_fixture.h"
#include "text/encoding.h"

namespace tovik {
namespace {

using testing::Card;
using testing::FileLine;
using testing::Join;
using MergeTest = testing::MergeFixture;

std::string Sjis(const char* utf8) {
  return Utf8ToCp932(utf8).value();
}

const std::string A = Card("A        TXT", "D1"), B = Card("B        TXT", "D1"),
                  C = Card("C        TXT", "D1"), X = Card("X        TXT", "D2");
const std::string A2 = Card("A        TXT", "D1", 200, "A changed");

struct MergeCase {
  const char* what;
  int level;
  int diskNo;
  const char* diskName;
  std::optional<std::string> oldCards;  // none: no card file
  std::string newCards;
  std::string wantCards;
  std::optional<std::string> wantDeleted;  // none: no deletion file
  std::optional<std::string> oldDeleted = std::nullopt;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.what; }

class MergeLevels : public testing::MergeFixture,
                    public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeLevels, CardAndDeletionFiles) {
  const MergeCase& c = GetParam();
  config.settings.DISKNO = c.diskNo;
  pass.diskName = c.diskName;
  if (c.oldDeleted) dir.Write("CARDS.DEL", *c.oldDeleted);
  Merge(c.level, c.oldCards ? &*c.oldCards : nullptr, c.newCards);
  EXPECT_EQ(Cards(), c.wantCards);
  EXPECT_EQ(DeletionExists(), c.wantDeleted.has_value());
  if (c.wantDeleted) {
    EXPECT_EQ(Deleted(), *c.wantDeleted);
  }
  EXPECT_FALSE(Exists("WORK/tovikCD~.$$$"));
  EXPECT_FALSE(Exists("WORK/tmpcard.tvk"));
  EXPECT_FALSE(result.failed);
}

const std::string kTail = "HAND     TXT edited\r\nno line end";
const std::string kTailDone = kTail + "\r\n" + std::string("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
// A second DOS card file joined on in binary mode: its mark, a card, its own final mark.
const std::string kJoined = "\x1a" + Card("B        TXT", "D1", 100, "joined") + "\x1a";
const std::string A7 = Card("A        TXT", "7"), C7 = Card("C        TXT", "7"),
                  A007 = Card("A        TXT", "007"), B007 = Card("B        TXT", "007");

INSTANTIATE_TEST_SUITE_P(
    Merge, MergeLevels,
    ::testing::Values(
        MergeCase{"level 0 appends all after the text, end mark gone", 0, -2, "D1", A + B + "\x1a",
                  A + C, A + B + A + C, std::nullopt},
        MergeCase{"level 0 creates the card file", 0, -2, "D1", std::nullopt, A, A, std::nullopt},
        MergeCase{"level 1 same disk twice appends nothing", 1, -2, "D1", A + B, A + B, A + B,
                  std::nullopt},
        MergeCase{"level 1 new names only", 1, -2, "D1", A + B + "\x1a", B + C, A + B + C,
                  std::nullopt},
        MergeCase{"level 1 two new cards of one name", 1, -2, "D1", A,
                  A + Card("A        TXT", "D1", 100, "second A"),
                  A + Card("A        TXT", "D1", 100, "second A"), std::nullopt},
        MergeCase{"level 1 a new card cut short still matches by its line 1", 1, -2, "D1", A + C,
                  B + FileLine("C        TXT", 100), A + C + B, std::nullopt},
        MergeCase{"level 1 other disk's card does not count", 1, -2, "D1", X,
                  Card("X        TXT", "D1"), X + Card("X        TXT", "D1"), std::nullopt},
        MergeCase{"level 2 vanished file moves in order", 2, -2, "D1", A + B + X + C, A, A + X,
                  B + C},
        MergeCase{"level 2 appends to the deletion file after its text", 2, -2, "D1", A + B, A, A,
                  X + B, X + "\x1a"},
        MergeCase{"level 2 every record claimed leaves both files", 2, -2, "D1", A + B, B + A,
                  A + B, std::nullopt},
        MergeCase{"level 2 DISKNO 0: every card is the disk's", 2, 0, "0", A + X, A, A, X},
        MergeCase{"level 2 DISKNO 7 and 007", 2, 7, "7", A007 + X + B007, A7 + C7, A007 + X + C7,
                  B007},
        MergeCase{"level 2 empty pass moves the disk's cards", 2, -2, "D1", A + X + B, "", X,
                  A + B},
        MergeCase{"level 3 changed file moves, its new card goes last", 3, -2, "D1", A + B, A2 + B,
                  B + A2, A},
        MergeCase{"level 3 unchanged file stays", 3, -2, "D1", A + B, A + B, A + B, std::nullopt},
        MergeCase{"level 2 hand-edited end stays and is completed", 2, -2, "D1", A + B + kTail,
                  A + C, A + kTailDone + C, B},
        MergeCase{"level 1 hand-edited end untouched without new cards", 1, -2, "D1", A + kTail, A,
                  A + kTail, std::nullopt},
        // A 0x1A ends the text: the bytes from it on are no cards, are kept as they are, and
        // new cards go before them, where a DOS reader of the text still finds them.
        MergeCase{"level 0 cards go before a mark that bytes follow", 0, -2, "D1", A + kJoined, C,
                  A + C + kJoined, std::nullopt},
        MergeCase{"level 1 a card after the mark is not indexed", 1, -2, "D1", A + kJoined, B,
                  A + B + kJoined, std::nullopt},
        MergeCase{"level 1 a mark at the very start keeps all", 1, -2, "D1", kJoined, B,
                  B + kJoined, std::nullopt},
        MergeCase{"level 1 no new card leaves the file as it was", 1, -2, "D1", A + kJoined, A,
                  A + kJoined, std::nullopt},
        MergeCase{"level 2 moves only cards before the mark", 2, -2, "D1", A + C + kJoined, C,
                  C + kJoined, A},
        MergeCase{"level 2 a moved last card keeps the mark after the new", 2, -2, "D1",
                  A + C + kJoined, A + B, A + B + kJoined, C},
        MergeCase{"level 3 a mark inside a card keeps that card's start", 3, -2, "D1",
                  A + C.substr(0, 20) + kJoined, A2,
                  C.substr(0, 20) + "\r\n" + Join(std::vector<std::string>(9, "\r\n")) + A2 +
                      kJoined,
                  A},
        MergeCase{"level 2 the deletion file keeps what follows its mark", 2, -2, "D1", A + B, A,
                  A, X + B + kJoined, X + kJoined},
        MergeCase{"level 1 end marks alone go as before", 1, -2, "D1", A + "\x1a\x1a\x1a", B,
                  A + B, std::nullopt},
        // Marks over more than one read block: the byte that follows them is still seen.
        MergeCase{"level 1 a byte after a long run of marks is kept", 1, -2, "D1",
                  A + std::string(70000, '\x1a') + "x", B, A + B + std::string(70000, '\x1a') + "x",
                  std::nullopt},
        MergeCase{"level 1 a long run of marks alone goes", 1, -2, "D1",
                  A + std::string(70000, '\x1a'), B, A + B, std::nullopt}),
    [](const auto& info) { return testing::ParamName(info.param.what); });

// What the merge says it did is what the files show: a batch run sums these up for the user.
TEST_F(MergeTest, CountsTheCardsAddedAndMoved) {
  struct Case {
    int level;
    std::string oldCards, newCards;
    std::size_t added, moved;
  } cases[] = {
      {0, A + B, A + C, 2, 0},     {1, A + B, A + B, 0, 0},  {1, A + B, B + C, 1, 0},
      {2, A + B + X + C, A, 0, 2}, {3, A + B, A2 + B, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    std::filesystem::remove(dir.path() / "CARDS.DEL");
    Merge(c.level, &c.oldCards, c.newCards);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.cardsAdded, c.added);
    EXPECT_EQ(result.cardsMoved, c.moved);
  }
}

// A long merge turns the mark often; only a change reaches the screen.
TEST(ActivityMark, DrawsOnlyWhenTheMarkChanges) {
  struct MarkUi : testing::RecordingUi {
    std::string marks;
    void ShowActivity(bool hollow) override { marks += hollow ? 'o' : '*'; }
  } ui;
  ActivityMark mark(ui);
  for (bool hollow : {false, false, true, true, false}) mark.Show(hollow);
  mark.Blocks(3);  // a half-turn every four 4096-byte blocks
  mark.Blocks(1);
  mark.Blocks(4);
  EXPECT_EQ(ui.marks, "*o*o*");
}

TEST_F(MergeTest, DiskNameOfThePass) {
  struct Case {
    int diskNo;
    const char* label;
    const char* typed;
    const char* want;
  } cases[] = {{-1, "mylabel", "", "MYLABEL"},
               {-2, "x", "disk a", "DISK A"},
               {12, "", "", "12"},
               {0, "lab", "", "0"}};
  for (const auto& c : cases) {
    config.settings.DISKNO = c.diskNo;
    pass.volumeLabel = c.label;
    pass.diskName = c.typed;
    Merge(0, nullptr, "");
    EXPECT_EQ(result.diskName, c.want);
  }
}

// Where two card files first differ, card by card; "" when they are the same.
std::string FirstDifference(const std::string& got, const std::string& want) {
  const auto a = SplitCards(got), b = SplitCards(want);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::string_view x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y) {
      return "card " + std::to_string(i) + " of " + std::to_string(a.size()) + ": got " +
             std::string(x.substr(0, 40)) + ", want " + std::string(y.substr(0, 40));
    }
  }
  return "";
}

// A disk of 5,000 cards, far past the DOS index of 4,096, among the cards of another disk:
// every card of the disk is indexed, so the levels keep their meaning.
TEST_F(MergeTest, ADiskOfFiveThousandCardsMergesAtLevelsTwoAndThree) {
  const std::string message = Sjis("カードが4096枚以上あるのでレベル0で処理します");
  auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "F%07d TXT", i);
    return std::string(text);
  };
  auto old = [&](int i) { return Card(name(i), "D1"); };
  auto other = [&](int i) { return Card(name(i), "D2"); };  // same names, another disk
  // Three cards of one name (files in three directories), the first after the other disk's.
  const std::string readme[] = {Card("README      ", "D1", 10, "r1"),
                                Card("README      ", "D1", 10, "r2"),
                                Card("README      ", "D1", 10, "r3")};
  std::string cards = readme[0];
  for (int i = 1; i <= 5000; ++i) {
    cards += old(i);
    if (i % 1000 == 0) cards += other(i);
    if (i == 2500) cards += readme[1];
  }
  cards += readme[2];

  struct Case {
    int level;
    std::function<bool(int)> gone, changed;  // changed: only level 3 sees it
  } cases[] = {
      {2, [](int i) { return i % 7 == 0; }, [](int i) { return i % 11 == 0; }},
      {3, [](int i) { return i % 7 == 0; }, [](int i) { return i % 11 == 0 || i % 13 == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    std::filesystem::remove(dir.path() / DeletionName());
    std::string newCards =
        Card("README      ", "D1", 10, "new r") + Card("README      ", "D1", 10, "new r");
    std::string wantCards = readme[0], wantDeleted, appended;
    for (int i = 1; i <= 5000; ++i) {
      if (c.gone(i)) {
        wantDeleted += old(i);
      } else if (c.changed(i)) {
        // A new size, or a new time that only the minute tells apart.
        const std::string line1 =
            i % 11 == 0 ? FileLine(name(i), 101) : FileLine(name(i), 100, "96-05-12", "10:21");
        newCards += Card(line1, "D1", "changed");
        if (c.level == 3) {
          wantDeleted += old(i);
          appended += Card(line1, "D1", "changed");
        } else {
          wantCards += old(i);
        }
      } else {
        newCards += Card(name(i), "D1", 100, "unchanged");
        wantCards += old(i);
      }
      if (i % 1000 == 0) wantCards += other(i);
      if (i == 2500) wantCards += readme[1];
    }
    for (int i = 1; i <= 10; ++i) {
      newCards += Card(FileLine("NEW" + std::to_string(i) + "     TXT", 1), "D1", "new");
      appended += Card(FileLine("NEW" + std::to_string(i) + "     TXT", 1), "D1", "new");
    }
    wantDeleted += readme[2];  // two new cards claim the first two of the name
    wantCards += appended;

    ui.events.clear();
    Merge(c.level, &cards, newCards);
    EXPECT_EQ(FirstDifference(Cards(), wantCards), "");
    EXPECT_EQ(FirstDifference(Deleted(), wantDeleted), "");
    EXPECT_FALSE(Shown("message 2 " + message));
    EXPECT_EQ(result.cardsAdded, SplitCards(appended).size());
    EXPECT_EQ(result.cardsMoved, SplitCards(wantDeleted).size());
  }
}

TEST_F(MergeTest, ACardFileNamedLikeItsDeletionFileKeepsItsCards) {
  config.settings.cardPath = "M:\\CARDS.DEL";
  dir.Write("CARDS.DEL", A + B);
  dir.Write("WORK/tovikCD~.$$$", A + C);
  config.settings.MRGLEVEL = 2;
  MergeNow();
  EXPECT_EQ(dir.Read("CARDS.DEL"), A + B + C);
}

TEST_F(MergeTest, MissingNewCardsFileEndsTheRunAndLeavesTheCardFile) {
  dir.Write("CARDS.TVK", A + B);
  config.settings.MRGLEVEL = 2;
  try {
    MergeNow();
    ADD_FAILURE() << "no ExitRequest";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(Cards(), A + B);
  EXPECT_FALSE(DeletionExists());
}

}  // namespace
}  // namespace tovik
