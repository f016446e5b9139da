#include "catalogue/card_parse.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/sample_layout.h"
#include "config/settings.h"
#include "platform/dos_path.h"
#include "text/encoding.h"

namespace tovik::catalogue {
namespace {

std::string Sjis(const std::string& utf8) {
  std::optional<std::string> cp932 = Utf8ToCp932(utf8);
  if (!cp932) throw std::runtime_error("no CP932 form: " + utf8);
  return *cp932;
}

// A card from its ten lines in UTF-8.
std::array<std::string, 10> Card(const std::vector<std::string>& utf8) {
  std::array<std::string, 10> lines;
  for (std::size_t i = 0; i < utf8.size() && i < lines.size(); ++i) lines[i] = Sjis(utf8[i]);
  return lines;
}

TEST(LayoutOf, TakesTheLinePlacingSettingsOfTheSampleConfiguration) {
  Configuration config;
  const std::string cfg = std::string(TOVIK_FIXTURES) + "/../../examples/tovik.cfg";
  ASSERT_TRUE(ReadSettingsFile(platform::FromHostPath(cfg), config,
                               [](int, const std::string&) { FAIL() << "syntax error"; }));
  const CardLayout layout = LayoutOf(config.settings);
  const CardLayout want = SampleLayout();
  EXPECT_EQ(layout.diskNumber, want.diskNumber);
  EXPECT_EQ(layout.diskLine, want.diskLine);
  EXPECT_EQ(layout.dirLine, want.dirLine);
  EXPECT_EQ(layout.idLine, want.idLine);
  EXPECT_EQ(layout.libLine, want.libLine);
  EXPECT_EQ(layout.extLine, 0);
  EXPECT_TRUE(layout.search);
  EXPECT_EQ(layout.textCheck, want.textCheck);

  config.settings.SEARCH = 0;
  config.settings.DISKNO = 5;
  EXPECT_FALSE(LayoutOf(config.settings).search);
  EXPECT_EQ(LayoutOf(config.settings).diskNumber, 5);
}

TEST(DottedNameOf, TakesBothFormsOfTheFileLinesName) {
  struct Case {
    const char* line;
    const char* dotted;
  } cases[] = {
      {"GAME     LZH       264 26-12-20 12:33  LZH", "GAME.LZH"},
      {"README              12 26-12-20 12:33", "README"},
      {"GAME.LZH           264 26-12-20 12:33  LZH", "GAME.LZH"},  // the lister's name kept
      {"A        B          1 26-12-20 12:33", "A.B"},
      {"SHORT", "SHORT"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DottedNameOf(c.line), c.dotted) << c.line;
  // A double-byte base whose trail byte is 0x5C or 0x7C stays whole.
  EXPECT_EQ(DottedNameOf(Sjis("表示     TXT") + "        1 26-12-20 12:33"), Sjis("表示.TXT"));
}

TEST(ParseCard, FileLineColumns) {
  struct Case {
    const char* line;
    std::optional<std::uint64_t> size;
    const char* date;
    const char* time;
    const char* type;
  } cases[] = {
      {"FONT     LZH        95 26-12-20 12:33  LZH", 95, "26-12-20", "12:33", "LZH"},
      {"NOTE     DOC        32 26-12-20 12:33", 32, "26-12-20", "12:33", ""},
      // Ten digits move the date and time one column.
      {"BIG      DAT 1234567890 99-01-02 03:04", 1234567890, "99-01-02", "03:04", ""},
      {"BAD      ZIP       100 26-12-20 12:33  ZIP damaged", 100, "26-12-20", "12:33",
       "ZIP damaged"},
      {"ODD      TXT  many bytes", std::nullopt, "", "", ""},
      {"HUGE     DAT 99999999999999999999 99-01-02 03:04", std::nullopt, "", "", ""},
      {"CUT      TXT        12 26-12", 12, "", "", ""},
  };
  for (const Case& c : cases) {
    const CardRecord record = ParseCard(CardLayout{}, Card({c.line}));
    EXPECT_EQ(record.size, c.size) << c.line;
    EXPECT_EQ(record.date, c.date) << c.line;
    EXPECT_EQ(record.time, c.time) << c.line;
    EXPECT_EQ(record.type, c.type) << c.line;
  }
}

struct FieldCase {
  const char* what;
  CardLayout layout;
  int cardLine;      // 2-4, or 7 for text lines 9-10
  const char* line;  // UTF-8; for card line 7 text line 9, `line2` text line 10
  const char* line2;
  const char* category;
  const char* disk;
  const char* directory;
  const char* forumId;
  const char* library;
  const char* extra;
  bool uncertain;
};

CardLayout With(CardLayout layout, int diskNumber, int diskLine, int dirLine, int idLine = 0,
                int libLine = 0, int extLine = 0) {
  layout.diskNumber = diskNumber;
  layout.diskLine = diskLine;
  layout.dirLine = dirLine;
  layout.idLine = idLine;
  layout.libLine = libLine;
  layout.extLine = extLine;
  return layout;
}

TEST(ParseCard, FieldLinesAreTakenApartOnlyWhenOneReadingFits) {
  const CardLayout sample = SampleLayout();
  const CardLayout numbered = With(sample, 5, 3, 3);
  const CardLayout typed = With(sample, -2, 3, 3);
  const CardLayout kAndLabel = With(sample, -1, 2, 4);
  const CardLayout allOn2 = With(sample, -2, 2, 2, 2, 2, 2);
  const CardLayout on7 = With(sample, -1, 3, 4, 7, 7, 7);
  CardLayout noSearch = sample;
  noSearch.search = false;
  const FieldCase cases[] = {
      {"label and directory", sample, 3, "SAMPLE01    SUB\\", "", "", "SAMPLE01", "SUB\\", "", "",
       "", false},
      {"label alone", sample, 3, "SAMPLE01", "", "", "SAMPLE01", "", "", "", "", false},
      {"label of 11 bytes", sample, 3, "ABCDEFGHIJK DEEP\\ER\\", "", "", "ABCDEFGHIJK",
       "DEEP\\ER\\", "", "", "", false},
      {"label with a blank", sample, 3, "MY DISK     SUB\\", "", "", "MY DISK", "SUB\\", "", "", "",
       false},
      {"no label, a directory", sample, 3, "            SUB\\", "", "", "", "SUB\\", "", "", "",
       false},
      {"no label, the root", sample, 3, "", "", "", "", "", "", "", "", false},
      {"directory ending in a trail byte 0x5C", sample, 3, "SAMPLE01    表\\", "", "", "SAMPLE01",
       "表\\", "", "", "", false},
      {"a trail byte 0x5C is no directory end", sample, 3, "SAMPLE01    表", "", "", "", "", "", "",
       "", true},
      {"label too long for its columns", sample, 3, "SAMPLE01234X", "", "", "", "", "", "", "",
       true},
      {"forum ID and library", sample, 4, "PCS00010 FORUMB:LIB2.LST", "", "", "", "", "PCS00010",
       "FORUMB:LIB2.LST", "", false},
      {"library alone", sample, 4, "FORUMC:LIB3.LST", "", "", "", "", "", "FORUMC:LIB3.LST", "",
       false},
      {"list name alone (FORUMDIR 0)", sample, 4, "LIB3.LST", "", "", "", "", "", "LIB3.LST", "",
       false},
      {"forum ID alone", With(sample, -1, 3, 3, 4, 0), 4, "PCS00010", "", "", "", "", "PCS00010",
       "", "", false},
      {"forum ID without its library", sample, 4, "PCS00010", "", "", "", "", "", "", "", true},
      {"three words where two fields go", sample, 4, "PCS00010 FORUMB:LIB2.LST X", "", "", "", "",
       "", "", "", true},
      {"a number padded to three columns", numbered, 3, "5   SUB\\", "", "", "5", "SUB\\", "", "",
       "", false},
      {"a number alone", numbered, 3, "5", "", "", "5", "", "", "", "", false},
      {"a long number", numbered, 3, "1234 SUB\\", "", "", "1234", "SUB\\", "", "", "", false},
      {"a number that is no number", numbered, 3, "X   SUB\\", "", "", "", "", "", "", "", true},
      {"a typed name", typed, 3, "MYDISK SUB\\", "", "", "MYDISK", "SUB\\", "", "", "", false},
      {"a typed name or a directory", typed, 3, "SUB\\", "", "", "", "", "", "", "", true},
      {"no directory field without SEARCH", noSearch, 3, "SAMPLE01    SUB\\", "", "", "", "", "",
       "", "", true},
      {"a K text alone", With(sample, -1, 3, 3), 2, "ゲーム 画像", "", "ゲーム 画像", "", "", "",
       "", "", false},
      {"a K text before a label", kAndLabel, 2, "ゲーム SAMPLE01    ", "", "", "", "", "", "", "",
       true},
      // A label of 11 bytes, or a K text and an unlabelled disk's blanks.
      {"a K text before a full label", kAndLabel, 2, "ゲーム ABCDEFGHIJK", "", "", "", "", "", "",
       "", true},
      {"a forum ID is no E text", With(sample, -1, 3, 4, 4, 4, 4), 4, "PCS00001 LIB1.LST", "", "",
       "", "", "PCS00001", "LIB1.LST", "", false},
      {"an E text without its library", With(sample, -1, 3, 4, 0, 4, 4), 4, "EXTRA TEXT", "", "",
       "", "", "", "", "", true},
      {"free texts on both sides", allOn2, 2, "A DISK SUB\\ ID1 F:L.LST E", "", "", "", "", "", "",
       "", true},
      {"line 7 over two text lines", on7, 7, "PCS00001 FORUMA:LIB1.LST 追加の説明が長い", "です",
       "", "", "", "PCS00001", "FORUMA:LIB1.LST", "追加の説明が長いです", false},
  };
  for (const FieldCase& c : cases) {
    std::vector<std::string> lines(10);
    lines[0] = "FILE     TXT         1 26-12-20 12:33";
    if (c.cardLine == 7) {
      lines[8] = c.line;
      lines[9] = c.line2;
    } else {
      lines[c.cardLine - 1] = c.line;
    }
    const CardRecord r = ParseCard(c.layout, Card(lines));
    EXPECT_EQ(r.category, c.category) << c.what;
    EXPECT_EQ(r.disk, c.disk) << c.what;
    EXPECT_EQ(r.directory, c.directory) << c.what;
    EXPECT_EQ(r.forumId, c.forumId) << c.what;
    EXPECT_EQ(r.library, c.library) << c.what;
    EXPECT_EQ(r.extra, c.extra) << c.what;
    if (c.uncertain) {
      ASSERT_EQ(r.uncertain.size(), 1u) << c.what;
      EXPECT_EQ(r.uncertain[0], std::string(c.line) + c.line2) << c.what;
    } else {
      EXPECT_TRUE(r.uncertain.empty())
          << c.what << ": " << (r.uncertain.empty() ? "" : r.uncertain[0]);
    }
  }
}

TEST(ParseCard, TheLibraryLineTellsWhetherTheFileHasAnEntry) {
  // LIBLINE 2, IDLINE 7, TEXTCHK 4: an empty library field means no entry, so nothing on
  // card line 7 is a field and lines 7-10 are the file's first four lines.
  CardLayout layout = With(SampleLayout(), 5, 3, 3, 7, 2, 4);
  const std::string file = "README   TXT       200 26-10-11 13:01";
  const CardRecord plain =
      ParseCard(layout, Card({file, "", "5", "", "readme.txt", "", "Alpha", "Beta", "", "Delta"}));
  EXPECT_EQ(plain.forumId, "");
  EXPECT_EQ(plain.description, "");
  EXPECT_EQ(plain.textSample, "Alpha\nBeta\n\nDelta");
  EXPECT_TRUE(plain.uncertain.empty());
  // With its library shown the entry's forum ID stands on line 7, its E text on line 4.
  const CardRecord entry = ParseCard(layout, Card({file, "forumx:lib1.lst", "5", "EXT1",
                                                   "readme.txt", "", "Alpha", "", "ID9", ""}));
  EXPECT_EQ(entry.library, "forumx:lib1.lst");
  EXPECT_EQ(entry.extra, "EXT1");
  EXPECT_EQ(entry.forumId, "ID9");
  EXPECT_EQ(entry.description, "Alpha");
  EXPECT_EQ(entry.textSample, "");
  // Without that evidence (no LIBLINE) a second line after a short first one is no field
  // line the writer split: those are sample lines.
  layout.libLine = 0;
  const CardRecord unknown =
      ParseCard(layout, Card({file, "", "5", "", "readme.txt", "", "Alpha", "Beta", "", "Delta"}));
  EXPECT_EQ(unknown.forumId, "");
  EXPECT_EQ(unknown.textSample, "Alpha\nBeta\n\nDelta");
  // An E text on line 4 without the library on line 2 cannot be.
  layout.libLine = 2;
  const CardRecord odd = ParseCard(layout, Card({file, "", "5", "EXT1", "readme.txt"}));
  EXPECT_EQ(odd.extra, "");
  EXPECT_EQ(odd.uncertain, std::vector<std::string>{"EXT1"});
}

TEST(ParseCard, MembersOfAnArchiveAcrossBothContentsLines) {
  // The writer splits the contents at 41 columns, inside a name when it falls there.
  const CardRecord r = ParseCard(
      SampleLayout(), Card({"BIG      LZH      1000 26-12-20 12:33  LZH", "", "SAMPLE01", "",
                            "GAME.EXE SETUP.COM STAGE01.DAT STAGE02.D", "AT 説明書.TXT"}));
  EXPECT_EQ(r.members, (std::vector<std::string>{"GAME.EXE", "SETUP.COM", "STAGE01.DAT",
                                                 "STAGE02.DAT", "説明書.TXT"}));
}

TEST(ParseCard, OwnNameOnTheContentsLineIsNoMember) {
  // An archive the lister could not list, and a plain file with a long host name.
  const CardRecord archive = ParseCard(
      SampleLayout(),
      Card({"BAD      ZIP       100 26-12-20 12:33  ZIP damaged", "", "", "", "bad.zip"}));
  EXPECT_TRUE(archive.members.empty());
  EXPECT_EQ(archive.name, "BAD.ZIP");
  const CardRecord plain =
      ParseCard(SampleLayout(),
                Card({"REA~1X2Y HTM       100 26-12-20 12:33", "", "", "", "Readme first.html"}));
  EXPECT_TRUE(plain.members.empty());
  EXPECT_EQ(plain.name, "REA~1X2Y.HTM");
}

TEST(ParseCard, DescriptionAndTextSampleByTextCheck) {
  struct Case {
    const char* what;
    int textCheck;
    bool archive;
    bool entry;  // a library field on line 4
    const char* description;
    const char* sample;
  } cases[] = {
      {"TEXTCHK 0", 0, false, false, "L7L8", ""},
      {"TEXTCHK 2: lines 9-10 are the file's lines 1-2", 2, false, false, "L7L8", "L9\nL10"},
      {"TEXTCHK 4 without entry: 7-10 are the file's lines 1-4", 4, false, false, "",
       "L7\nL8\nL9\nL10"},
      {"TEXTCHK 4 with entry: 7-8 its description, 9-10 the file's 3-4", 4, false, true, "L7L8",
       "L9\nL10"},
      {"an archive gets no sample", 4, true, false, "L7L8", ""},
  };
  for (const Case& c : cases) {
    CardLayout layout = SampleLayout();
    layout.textCheck = c.textCheck;
    const CardRecord r =
        ParseCard(layout, Card({c.archive ? "A        LZH         1 26-12-20 12:33  LZH"
                                          : "A        TXT         1 26-12-20 12:33",
                                "", "SAMPLE01", c.entry ? "FORUMA:LIB1.LST" : "", "A.TXT", "", "L7",
                                "L8", "L9", "L10"}));
    EXPECT_EQ(r.description, c.description) << c.what;
    EXPECT_EQ(r.textSample, c.sample) << c.what;
  }
  // Empty sample lines at the end are left out, those between kept.
  CardLayout layout = SampleLayout();
  layout.textCheck = 4;
  const CardRecord r = ParseCard(layout, Card({"A        TXT         1 26-12-20 12:33", "", "", "",
                                               "A.TXT", "", "first", "", "third", ""}));
  EXPECT_EQ(r.textSample, "first\n\nthird");
}

TEST(ParseCard, KeepsTheRawLinesInBothForms) {
  const std::array<std::string, 10> lines =
      Card({"MEMO     TXT        26 26-12-20 12:33", "メモ", "SAMPLE01", "PCS00011 FORUMB:LIB2.LST",
            "MEMO.TXT", "", "説明", "", "", ""});
  const CardRecord r = ParseCard(SampleLayout(), lines);
  EXPECT_EQ(r.rawCp932, lines);
  EXPECT_EQ(r.raw[1], "メモ");
  EXPECT_EQ(r.raw[6], "説明");
  EXPECT_EQ(r.category, "メモ");
  // A byte that is not Shift-JIS shows as U+FFFD, the stored line stays as it was.
  std::array<std::string, 10> bad = lines;
  bad[6] = "A\x80Z";
  const CardRecord b = ParseCard(SampleLayout(), bad);
  EXPECT_EQ(b.raw[6], "A\xEF\xBF\xBDZ");
  EXPECT_EQ(b.rawCp932[6], "A\x80Z");
  EXPECT_EQ(b.description, "A\xEF\xBF\xBDZ");
}

}  // namespace
}  // namespace tovik::catalogue
