#include "catalogue/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/card_reader.h"
#include "catalogue/sample_layout.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tovik::catalogue {
namespace {

TEST(DosWildcardMatches, DosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.LZH", "GAME.LZH", true},
      {"game.lzh", "GAME.LZH", true},
      {"G?ME.*", "GAME.LZH", true},
      {"GAME?.LZH", "GAME.LZH", true},  // "?" matches the end of the field
      {"GA.LZH", "GAME.LZH", false},
      {"*.L?H", "GAME.LZH", true},
      {"*.LZ?", "GAME.LZ", true},
      {"*.L?H", "GAME.LZ", false},
      {"*.LZH", "GAME.LZ", false},
      {"G*E.LZH", "GAME.LZH", true},  // "*" fills its field: what follows it is never read
      {"GAME*", "GAME.LZH", true},    // no dot: any extension, as DIR takes it
      {"*.", "README", true},
      {"*.", "GAME.LZH", false},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*.TXT", "表紙.TXT", true},
      {"表?.TXT", "表紙.TXT", true},  // "?" is a whole double-byte character
      {"??.TXT", "表紙.TXT", true},
      {"?.TXT", "表紙.TXT", false},
      {"README.TXT", "README.TXT.BAK", true},  // a long name is cut to 8 + 3 as DOS cuts it
      {"README.BAK", "README.TXT.BAK", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosWildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(DiskNameMatches, OneFieldOfAnyLength) {
  struct Case {
    const char* pattern;
    const char* disk;
    bool matches;
  } cases[] = {
      {"SAMPLE*", "SAMPLE01", true},
      {"sample0?", "SAMPLE01", true},
      {"SAMPLE0?", "SAMPLE0", true},
      {"SAMPLE", "SAMPLE01", false},
      {"SAMPLE01", "SAMPLE", false},
      {"ABCDEFGHIJK", "abcdefghijk", true},
      {"ディスク?", "ディスク1", true},
      {"ディ?ク", "ディスク", true},
      {"*", "", true},
      {"DISK", "", false},
      {"MY DISK", "my disk", true},
      {"?", "ア", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DiskNameMatches(c.pattern, c.disk), c.matches) << c.pattern << " " << c.disk;
}

TEST(FoldForSearch, CheapFolds) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"ABC def", "abc def"},
      {"ＡＢＣ１２＃ｚ", "abc12#z"},
      {"ｶﾀｶﾅｰ", "カタカナー"},
      {"ｶﾞｷﾞｸﾞﾃﾞﾄﾞ", "ガギグデド"},
      {"ﾊﾟﾋﾟﾌﾞﾍﾞﾎﾟ", "パピブベポ"},
      {"ｳﾞｧ", "ヴァ"},
      {"ｱﾞ", "ア゛"},  // no voiced form: the mark stays beside it
      {"ﾞｶ", "゛カ"},
      {"ひらがな", "ヒラガナ"},
      {"がぱ", "ガパ"},
      {"全角　空白", "全角 空白"},
      {"漢字ｶﾅ", "漢字カナ"},
      {"\xFF"
       "A",
       "\xFF"
       "a"},  // what is not UTF-8 stays
  };
  for (const Case& c : cases) EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text;
}

class MatchesSample : public ::testing::Test {
 protected:
  void SetUp() override {
    const CardLayout layout = SampleLayout();
    const std::string path =
        dir_.Write("tmpcard1.tvk", testing::ReadFixture("catalogue/sample.tvk"));
    ASSERT_TRUE(ReadCardFile(path, layout, false,
                             [&](const CardRecord& card) {
                               cards_.push_back(card);
                               return true;
                             },
                             {}));
    ASSERT_EQ(cards_.size(), 7u);
  }

  // "NAME" per hit, "NAME>MEMBER" where a member matched.
  std::vector<std::string> Hits(const Query& query) const {
    std::vector<std::string> hits;
    for (const CardRecord& card : cards_) {
      std::string member = "stale";
      if (!Matches(query, card, &member)) continue;
      hits.push_back(member.empty() ? card.name : card.name + ">" + member);
    }
    return hits;
  }

  testing::TempDir dir_;
  std::vector<CardRecord> cards_;
};

using Names = std::vector<std::string>;

TEST_F(MatchesSample, ByNameAndByMember) {
  Query q;
  q.pattern = "*.LZH";
  EXPECT_EQ(Hits(q), (Names{"FONT.LZH", "GAME.LZH"}));
  q.pattern = "*.exe";
  EXPECT_EQ(Hits(q), (Names{"GAME.LZH>GAME.EXE"}));
  q.pattern = "readme";
  EXPECT_EQ(Hits(q), (Names{"README.TXT", "TOOLS.ZIP>README"}));
  q.pattern = "表紙.*";
  EXPECT_EQ(Hits(q), (Names{"GAME.LZH>表紙.TXT"}));
  q.pattern = "*.XYZ";
  EXPECT_EQ(Hits(q), Names{});
  q.pattern = "";
  EXPECT_EQ(Hits(q).size(), 7u);
}

// The stored-bytes test lets every card through that can match, so a search that uses it
// finds what one without it finds, over the cards it skips too.
TEST_F(MatchesSample, TheStoredBytesNeverHideAHit) {
  for (const char* pattern : {"*.LZH", "*.exe", "readme", "表紙.*", "*.XYZ", "", "?OTE.*"}) {
    SCOPED_TRACE(pattern);
    Query q;
    q.pattern = pattern;
    std::size_t letThrough = 0;
    for (const CardRecord& card : cards_) {
      std::array<std::string_view, 10> stored;
      for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = card.rawCp932[i];
      const bool may = MayMatch(q, stored);
      letThrough += may;
      if (Matches(q, card, nullptr)) {
        EXPECT_TRUE(may) << card.name;
      }
    }
    if (std::string(pattern) == "*.XYZ") {
      EXPECT_EQ(letThrough, 0u);
    }
    if (std::string(pattern) == "*.LZH") {
      EXPECT_EQ(letThrough, 2u);
    }
  }
}

TEST_F(MatchesSample, ByDiskAndByText) {
  Query q;
  q.disk = "sample*";
  EXPECT_EQ(Hits(q).size(), 7u);
  q.disk = "OTHER";
  EXPECT_EQ(Hits(q), Names{});
  q.disk = "";
  q.words = {"ﾌｫﾝﾄ"};  // half-width in the query, full-width on the cards
  EXPECT_EQ(Hits(q), (Names{"FONT.LZH", "README.TXT"}));
  q.words = {"ふぉんと", "集"};  // every word, on any line
  EXPECT_EQ(Hits(q), (Names{"FONT.LZH"}));
  q.words = {"forumb:"};
  EXPECT_EQ(Hits(q), (Names{"NOTE.DOC", "MEMO.TXT"}));
  q.words = {"ＰＣＳ０００１１"};
  EXPECT_EQ(Hits(q), (Names{"MEMO.TXT"}));
  q.pattern = "*.DOC";
  q.words = {"pcs"};
  EXPECT_EQ(Hits(q), (Names{"NOTE.DOC", "GAME.LZH>GAME.DOC"}));
}

TEST_F(MatchesSample, CardsOfDeletionFilesWhenAsked) {
  CardRecord deleted = cards_[0];
  deleted.deleted = true;
  Query q;
  EXPECT_TRUE(Matches(q, deleted, nullptr));
  q.includeDeleted = false;
  EXPECT_FALSE(Matches(q, deleted, nullptr));
  EXPECT_TRUE(Matches(q, cards_[0], nullptr));
}

}  // namespace
}  // namespace tovik::catalogue
