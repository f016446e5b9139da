#include "catalogue/card_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/sample_layout.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tovik::catalogue {
namespace {

using Kind = CardProblem::Kind;

struct Reading {
  bool ok = false;
  std::vector<CardRecord> cards;
  std::vector<CardProblem> problems;
};

Reading Read(const std::string& path, bool deleted = false, std::size_t stopAfter = 0) {
  Reading r;
  r.ok = ReadCardFile(
      path, SampleLayout(), deleted,
      [&](const CardRecord& card) {
        r.cards.push_back(card);
        return stopAfter == 0 || r.cards.size() < stopAfter;
      },
      [&](const CardProblem& problem) { r.problems.push_back(problem); });
  return r;
}

std::string Problems(const Reading& r) {
  std::string text;
  for (const CardProblem& p : r.problems)
    text += std::to_string(p.line) + ":" + std::to_string(static_cast<int>(p.kind)) + " " +
            p.detail + "; ";
  return text;
}

// A card of a plain file NAME.TXT in CR LF lines; `name` of 8 bytes at most.
std::string CardBytes(const std::string& name, const std::string& disk = "DISK") {
  const std::string base = name + std::string(8 - name.size(), ' ');
  std::string lines[10] = {base + " TXT         1 26-12-20 12:33", "", disk, "", name + ".TXT"};
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

TEST(ReadCardFile, TheSampleCardFile) {
  testing::TempDir dir;
  const std::string path = dir.Write("tmpcard1.tvk", testing::ReadFixture("catalogue/sample.tvk"));
  const Reading r = Read(path);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.problems.empty()) << Problems(r);
  ASSERT_EQ(r.cards.size(), 7u);
  std::vector<std::string> names;
  for (const CardRecord& card : r.cards) {
    names.push_back(card.name);
    EXPECT_EQ(card.cardFile, path);
    EXPECT_EQ(card.line, 10 * (card.number - 1) + 1);
    EXPECT_EQ(card.disk, "SAMPLE01");
    EXPECT_TRUE(card.uncertain.empty()) << card.name << ": " << card.uncertain[0];
    EXPECT_EQ(card.date, "26-12-20");
    EXPECT_FALSE(card.deleted);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"FONT.LZH", "NOTE.DOC", "GAME.LZH", "MEMO.TXT",
                                             "PHOTO.BIN", "README.TXT", "TOOLS.ZIP"}));
  const CardRecord& font = r.cards[0];
  EXPECT_EQ(font.directory, "SUB\\");
  EXPECT_EQ(font.type, "LZH");
  EXPECT_EQ(font.size, 95u);
  EXPECT_EQ(font.library, "FORUMC:LIB3.LST");
  EXPECT_EQ(font.forumId, "");
  EXPECT_EQ(font.members, (std::vector<std::string>{"FONTA.FNT", "FONTB.FNT"}));
  EXPECT_EQ(font.description, "ビットマップフォント集");
  const CardRecord& note = r.cards[1];
  EXPECT_EQ(note.category, "文書");
  EXPECT_EQ(note.forumId, "PCS00010");
  EXPECT_EQ(note.library, "FORUMB:LIB2.LST");
  EXPECT_TRUE(note.members.empty());
  const CardRecord& game = r.cards[2];
  EXPECT_EQ(game.directory, "");
  EXPECT_EQ(game.members,
            (std::vector<std::string>{"GAME.EXE", "STAGE1.DAT", "GAME.DOC", "表紙.TXT"}));
  const CardRecord& photo = r.cards[4];
  EXPECT_EQ(photo.library, "");
  EXPECT_EQ(photo.description, "");
  EXPECT_EQ(photo.textSample, "");
  const CardRecord& readme = r.cards[5];
  EXPECT_EQ(readme.description, "サンプルディスクの説明書");
  EXPECT_EQ(readme.textSample, "ゲーム、ツール、フォント\n以上");
  EXPECT_EQ(r.cards[6].members, (std::vector<std::string>{"UTIL.COM", "README", "UTIL.TXT"}));
  EXPECT_EQ(r.cards[6].raw[6], "便利ツール集 (UTIL.COM)");
}

TEST(ReadCardFile, TheCardFilesOfTheEndToEndPasses) {
  // Each the sample disk under another disk field; disk56 holds two disks' cards.
  struct Case {
    const char* file;
    int diskNumber;
    std::vector<std::string> disks;
  } cases[] = {
      {"full.tvk", -1, {""}},        {"label.tvk", -1, {"SAMPLE1"}},
      {"typed.tvk", -2, {"disk-a"}}, {"japanese.tvk", -2, {"テスト１"}},
      {"disk56.tvk", 5, {"5", "6"}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    CardLayout layout = SampleLayout();
    layout.diskNumber = c.diskNumber;
    std::vector<CardRecord> cards;
    std::vector<CardProblem> problems;
    ASSERT_TRUE(ReadCardFile(
        dir.Write(c.file, testing::ReadFixture(std::string("e2e_pass/") + c.file)), layout, false,
        [&](const CardRecord& card) {
          cards.push_back(card);
          return true;
        },
        [&](const CardProblem& p) { problems.push_back(p); }))
        << c.file;
    EXPECT_TRUE(problems.empty()) << c.file;
    ASSERT_EQ(cards.size(), 7 * c.disks.size()) << c.file;
    for (const CardRecord& card : cards) {
      EXPECT_EQ(card.disk, c.disks[(card.number - 1) / 7]) << c.file << " " << card.number;
      EXPECT_TRUE(card.uncertain.empty()) << c.file << " " << card.number;
      EXPECT_EQ(card.directory, card.name == "FONT.LZH" || card.name == "NOTE.DOC" ? "SUB\\" : "")
          << c.file << " " << card.name;
      EXPECT_EQ(card.library.empty(), card.name == "PHOTO.BIN") << c.file << " " << card.name;
    }
    EXPECT_EQ(cards[1].category, "文書") << c.file;
    EXPECT_EQ(cards[3].forumId, "PCS00011") << c.file;
    EXPECT_EQ(cards[5].textSample, "ゲーム、ツール、フォント\n以上") << c.file;
  }
}

TEST(ReadCardFile, ProblemsOfTheText) {
  const std::string two = CardBytes("ONE") + CardBytes("TWO");
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t cards;
    std::vector<std::pair<std::uint64_t, Kind>> problems;
  } cases[] = {
      {"empty", "", 0, {}},
      {"end marks as a DOS editor leaves them", two + "\x1A\x1A", 2, {}},
      {"a card cut short", two + "THREE\r\n\r\nDISK\r\n", 2, {{21, Kind::PartialCard}}},
      {"a last line without its end", two.substr(0, two.size() - 2) + "LAST", 2, {}},
      {"text after the end mark",
       CardBytes("ONE") + "\x1A" + CardBytes("TWO"),
       1,
       {{11, Kind::BytesAfterEnd}}},
      {"an end mark inside a line",
       CardBytes("ONE") + "TW\x1AO",
       1,
       {{11, Kind::EndMarkInText}, {11, Kind::PartialCard}, {11, Kind::BytesAfterEnd}}},
      {"a byte that is no Shift-JIS",
       CardBytes("ONE") + "BAD\r\n\r\nDISK\r\n\r\nBAD.TXT\r\n\r\nA\x80Z\r\n\r\n\r\n\r\n",
       2,
       {{17, Kind::InvalidShiftJis}}},
      {"a lead byte at the end of a line",
       CardBytes("ONE") + CardBytes("TWO").replace(37, 0, "\x82"),
       2,
       {{11, Kind::InvalidShiftJis}}},
      {"a control byte", CardBytes("ONE").replace(41, 0, "\x07"), 1, {{3, Kind::BinaryBytes}}},
      {"a control byte after a lead byte, far into a line",
       CardBytes("ONE").replace(41, 0, "0123456789ABCDEF\x81\x01"),
       1,
       {{3, Kind::InvalidShiftJis}, {3, Kind::BinaryBytes}}},
      {"a tab and double-byte text are no problem",
       CardBytes("ONE").replace(41, 0, "\t\x83\x66\x83\x42\x83\x58\x83\x4E 0123456789\x7F"),
       1,
       {{3, Kind::BinaryBytes}}},
      {"a line of 2000 bytes",
       std::string(2000, 'X') + "\r\n" + two.substr(two.find("\r\n") + 2),
       2,
       {{1, Kind::LineTooLong}}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const Reading r = Read(dir.Write("c.tvk", c.bytes));
    EXPECT_TRUE(r.ok) << c.what;
    EXPECT_EQ(r.cards.size(), c.cards) << c.what;
    std::vector<std::pair<std::uint64_t, Kind>> got;
    for (const CardProblem& p : r.problems) got.emplace_back(p.line, p.kind);
    EXPECT_EQ(got, c.problems) << c.what << ": " << Problems(r);
  }
}

TEST(ReadCardFile, ACardWithBadBytesIsStillReadLossily) {
  testing::TempDir dir;
  std::string card = CardBytes("ONE");
  card.replace(card.find("ONE.TXT"), 3,
               "O\xFF"
               "E");
  const Reading r = Read(dir.Write("c.tvk", card));
  ASSERT_EQ(r.cards.size(), 1u);
  EXPECT_EQ(r.cards[0].raw[4],
            "O\xEF\xBF\xBD"
            "E.TXT");
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].kind, Kind::InvalidShiftJis);
  EXPECT_EQ(r.problems[0].line, 5u);
}

TEST(ReadCardFile, ALongLineIsCutToTheLimit) {
  testing::TempDir dir;
  std::string card = CardBytes("ONE");
  card.insert(card.find("\r\n") + 2, std::string(600000, 'X'));  // over two read buffers
  const Reading r = Read(dir.Write("c.tvk", card));
  ASSERT_EQ(r.cards.size(), 1u);
  EXPECT_EQ(r.cards[0].rawCp932[1].size(), kMaxCardLineBytes);
  EXPECT_EQ(r.cards[0].rawCp932[4], "ONE.TXT");
}

TEST(ReadCardFile, FilesThatAreNoCardFiles) {
  testing::TempDir dir;
  std::string png = "\x89PNG\r\n\x1A\n";
  png += std::string("\0\0\0\rIHDR", 8) + std::string(200, '\x01');
  const std::string paths[] = {
      dir.Write("image.png", png),
      dir.Write("unix.txt", "ONE      TXT         1 26-12-20 12:33\n\nDISK\n\n\n\n\n\n\n\n"),
      dir.Write("zeros.bin", std::string(70000, '\0')),
  };
  for (const std::string& path : paths) {
    const Reading r = Read(path);
    EXPECT_FALSE(r.ok) << path;
    EXPECT_TRUE(r.cards.empty()) << path;
    ASSERT_EQ(r.problems.size(), 1u) << path << ": " << Problems(r);
    EXPECT_EQ(r.problems[0].kind, Kind::NotACardFile) << path;
    EXPECT_EQ(r.problems[0].file, path);
  }
  const Reading missing = Read(dir.str() + "/missing.tvk");
  EXPECT_FALSE(missing.ok);
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_EQ(missing.problems[0].kind, Kind::CannotOpen);
  const Reading directory = Read(dir.str());
  EXPECT_FALSE(directory.ok);
  ASSERT_EQ(directory.problems.size(), 1u);
  EXPECT_EQ(directory.problems[0].kind, Kind::CannotOpen);
}

TEST(ReadCardFile, AnyHostPath) {
  // Names that are no DOS names, below a directory that is none either, and a relative path.
  testing::TempDir dir;
  const std::string path = dir.Write("long directory/カード 一覧.tvk", CardBytes("ONE"));
  const Reading r = Read(path);
  ASSERT_TRUE(r.ok) << Problems(r);
  ASSERT_EQ(r.cards.size(), 1u);
  EXPECT_EQ(r.cards[0].cardFile, path);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() / "long directory");
  const Reading relative = Read("カード 一覧.tvk");
  std::filesystem::current_path(before);
  EXPECT_TRUE(relative.ok) << Problems(relative);
  EXPECT_EQ(relative.cards.size(), 1u);
}

TEST(ReadCardFile, ManyCardsAcrossReadBuffersInOrder) {
  testing::TempDir dir;
  std::string bytes;
  constexpr int kCards = 12000;  // about 700 KiB: cards and lines fall across buffer ends
  for (int i = 0; i < kCards; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 8 - name.size(), 'N');
    bytes += CardBytes(name, "\x83\x66\x83\x42\x83\x58\x83\x4E");  // "ディスク"
  }
  const std::string path = dir.Write("many.tvk", bytes);
  const Reading r = Read(path, true);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.problems.empty()) << Problems(r);
  ASSERT_EQ(r.cards.size(), std::size_t{kCards});
  for (int i = 0; i < kCards; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 8 - name.size(), 'N');
    ASSERT_EQ(r.cards[i].name, name + ".TXT") << i;
    ASSERT_EQ(r.cards[i].disk, "ディスク") << i;
    ASSERT_EQ(r.cards[i].number, std::uint64_t(i + 1));
    ASSERT_TRUE(r.cards[i].deleted);
  }
  // A filter sees the stored lines of every card, also of those that cross a buffer's end,
  // and only the cards it lets through are handed on, with their numbers in the file.
  std::vector<CardRecord> wanted;
  std::size_t seen = 0;
  ReadCardFile(
      path, SampleLayout(), false,
      [&](const std::array<std::string_view, 10>& raw) {
        ++seen;
        return raw[0].substr(7, 1) == "7" && raw[4] == std::string(raw[0].substr(0, 8)) + ".TXT";
      },
      [&](const CardRecord& card) {
        wanted.push_back(card);
        return true;
      },
      nullptr);
  EXPECT_EQ(seen, std::size_t{kCards});
  ASSERT_EQ(wanted.size(), std::size_t{kCards / 10});
  for (const CardRecord& card : wanted) {
    ASSERT_EQ(card.name.substr(7), "7.TXT") << card.number;
    ASSERT_EQ(card.number % 10, 8u) << card.name;  // card N7 is the (N7 + 1)th
    ASSERT_EQ(card.rawCp932[2], "\x83\x66\x83\x42\x83\x58\x83\x4E");
  }
  // false from onCard stops the reading.
  const Reading stopped = Read(path, false, 3);
  EXPECT_TRUE(stopped.ok);
  EXPECT_EQ(stopped.cards.size(), 3u);
}

}  // namespace
}  // namespace tovik::catalogue
