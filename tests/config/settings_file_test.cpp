#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

class SettingsFile : public ::testing::Test {
 protected:
  void ResetSettings() { config_ = Configuration{}; }
  // Reads `text` as the configuration; returns the numbers of the bad lines. The keys named as
  // too long are kept in tooLongKeys_.
  std::vector<int> Read(const std::string& text) {
    std::string path = dir_.Write("tovik.cfg", text);
    std::vector<int> badLines;
    tooLongKeys_.clear();
    EXPECT_TRUE(ReadSettingsFile(path, config_, [&](int lineNumber, const std::string& tooLongKey) {
      badLines.push_back(lineNumber);
      if (!tooLongKey.empty()) tooLongKeys_.push_back(tooLongKey);
    }));
    return badLines;
  }
  testing::TempDir dir_;
  std::vector<std::string> tooLongKeys_;
  Configuration config_;
  Settings& settings = config_.settings;
  std::array<ListTemplate, kMaxTemplates>& templateTable = config_.templates.table;
  int& templateCount = config_.templates.count;
  int& shortestTemplateLine = config_.templates.shortestLine;
};

TEST(SplitSetting, TakesLinesApart) {
  struct Case {
    std::string line;
    int result;
    std::string key, value;
  } cases[] = {
      {"", 1, "", ""},
      {" \t ", 1, "", ""},
      {"; comment", 1, "", ""},
      {"  # comment", 1, "", ""},
      {"DESTDIR", -1, "", ""},
      {"DESTDIR=", -1, "", ""},
      {"DESTDIR=b:\\", 0, "DESTDIR", "b:\\"},
      {"  maxfile = 300", 0, "maxfile", " 300"},
      {"KEY\t=a=b ", 0, "KEY", "a=b "},
      {"=x", 0, "", "x"},
  };
  for (const Case& c : cases) {
    std::string key = "?", value = "?";
    EXPECT_EQ(SplitSetting(c.line, key, value), c.result) << c.line;
    if (c.result == 0) {
      EXPECT_EQ(key, c.key) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

TEST(ParseListTemplate, RecordsMarkerColumns) {
  ListTemplate t;
  std::string line = "  F***********  CCCC";
  ParseListTemplate(t, line);
  EXPECT_EQ(t.fColumn, 2);
  EXPECT_EQ(t.cColumn, 16);
  EXPECT_EQ(t.cWidth, 4);
  EXPECT_EQ(t.cLimit, 2);
  EXPECT_EQ(line, "  ************  ****");

  ListTemplate m;
  std::string described = "M******* KK  IIII EEE  **";
  ParseListTemplate(m, described);
  EXPECT_EQ(m.fColumn, 0);
  EXPECT_EQ(m.cColumn, 255);
  EXPECT_EQ(m.cWidth, 255);
  EXPECT_EQ(m.cLimit, 21);  // no C: counted from the M, up to the last byte that is not "*"
  EXPECT_EQ(m.kColumn, 9);
  EXPECT_EQ(m.kLength, 2);
  EXPECT_EQ(m.iColumn, 13);
  EXPECT_EQ(m.iLength, 4);
  EXPECT_EQ(m.eColumn, 18);
  EXPECT_EQ(m.eLength, 3);
  EXPECT_EQ(described, "******** **  **** ***  **");

  // One I leaves its width 0; one K or E opens a field to the line end (79).
  ListTemplate single;
  std::string one = "F* I K E";
  ParseListTemplate(single, one);
  EXPECT_EQ(single.iColumn, 3);
  EXPECT_EQ(single.iLength, 0);
  EXPECT_EQ(single.kLength, 79);
  EXPECT_EQ(single.eLength, 79);
}

TEST(ParseListTemplate, ContinuesTheEntryOnItsNextLine) {
  // All lines of an entry record into the same fields: the C of the second line closes the
  // field that the first line opened.
  ListTemplate t;
  std::string first = "F***   C";
  std::string second = "***C";
  ParseListTemplate(t, first);
  ParseListTemplate(t, second);
  EXPECT_EQ(t.cColumn, 7);
  EXPECT_EQ(t.cWidth, static_cast<std::uint8_t>(3 - 7 + 1));  // 8-bit arithmetic
}

TEST(ParseListTemplate, MarkersAreFoundByteByByteInsideDoubleByteCharacters) {
  // Stored configurations rely on it: a trail byte that equals a marker letter is a marker.
  struct Case {
    std::string line, stored;
    std::uint8_t fColumn, cColumn, cWidth, cLimit, iColumn, kColumn, kLength, eColumn;
  } cases[] = {
      // イ is 83 43: its C opens the description, the C letters after it widen it.
      {"F*** \x83\x43 CC", "**** \x83* **", 0, 6, 4, 2, 255, 255, 0, 255},
      // ウウ (83 45 83 45) is a run of E; ア (83 41) keeps its A, which matches any letter.
      {"F \x83\x45\x83\x45 \x83\x41", "* \x83*\x83* \x83\x41", 0, 255, 0, 255, 255, 255, 0, 3},
      // 表 (95 5C) holds no marker; オ (83 49) is an I, ガ (83 4B) a K.
      {"\x95\x5C F \x83\x49 \x83\x4B", "\x95\x5C * \x83* \x83*", 3, 255, 0, 255, 6, 9, 79, 255},
      // After an M the C of イ ends the description, and cLimit counts from the byte after it.
      {"M\x83\x43**X*", "*\x83***X*", 0, 255, 3, 2, 255, 255, 0, 255},
  };
  for (const auto& c : cases) {
    ListTemplate t;
    std::string line = c.line;
    ParseListTemplate(t, line);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(line, c.stored);
    EXPECT_EQ(t.fColumn, c.fColumn);
    EXPECT_EQ(t.cColumn, c.cColumn);
    EXPECT_EQ(t.cWidth, c.cWidth);
    EXPECT_EQ(t.cLimit, c.cLimit);
    EXPECT_EQ(t.iColumn, c.iColumn);
    EXPECT_EQ(t.kColumn, c.kColumn);
    EXPECT_EQ(t.kLength, c.kLength);
    EXPECT_EQ(t.eColumn, c.eColumn);
  }
}

TEST_F(SettingsFile, EmptyOrCommentOnlyFilesKeepTheDefaults) {
  for (std::string text : {"", "; nothing\r\n# here\r\n\r\n   \r\n"}) {
    ResetSettings();
    EXPECT_TRUE(Read(text).empty());
    EXPECT_EQ(settings.MAXFILE, 256);
    EXPECT_EQ(settings.DISKNO, -1);
    EXPECT_EQ(settings.targetPath, "a:\\");
    EXPECT_EQ(settings.cardPath, "tmpcard.tvk");
    EXPECT_EQ(templateCount, 0);
    EXPECT_EQ(shortestTemplateLine, 80);
  }
}

TEST_F(SettingsFile, AcceptsAndRefusesValues) {
  struct Case {
    std::string line;
    bool accepted;
    std::function<bool()> check;
  } cases[] = {
      {"maxfile=300", true, [this] { return settings.MAXFILE == 300; }},
      {"MAXFILE= 300", true, [this] { return settings.MAXFILE == 300; }},
      {"MAXFILE=20480", true, [this] { return settings.MAXFILE == 20480; }},
      {"MAXFILE=65836", true, [this] { return settings.MAXFILE == 65836; }},  // past 16 bits
      {"MAXFILE=1000000", true, [this] { return settings.MAXFILE == 1000000; }},
      {"MAXFILE=255", false, nullptr},
      {"MAXFILE=1000001", false, nullptr},
      {"MAXFILE=-1000000", false, nullptr},
      {"MAXFILE=4294967596", false, nullptr},  // would wrap to 300 in 32 bits
      {"SEARCH=n", true, [this] { return settings.SEARCH == 0; }},
      {"SEARCH= Y", false, nullptr},
      {"SEARCH=X", false, nullptr},
      {"FULLPATH=yes", true, [this] { return settings.FULLPATH == 1; }},
      {"LIBCHECK=N", true, [this] { return settings.LIBCHECK == 0; }},
      {"CHARS=lower", true, [this] { return settings.CHARS == 1; }},
      {"CHARS=LOW", false, nullptr},
      {"DISKNO=v", true, [this] { return settings.DISKNO == -1; }},
      {"DISKNO=n", true, [this] { return settings.DISKNO == 0; }},
      {"DISKNO=12", true, [this] { return settings.DISKNO == 12; }},
      {"DISKNO=1000", false, nullptr},
      {"DISKLINE=4", true, [this] { return settings.DISKLINE == 4; }},
      {"DISKLINE=1", false, nullptr},
      {"DIRLINE=5", false, nullptr},
      {"MRGLEVEL=3", true, [this] { return settings.MRGLEVEL == 3; }},
      {"MRGLEVEL=-1", false, nullptr},
      {"IDLINE=7", true, [this] { return settings.IDLINE == 7; }},
      {"EXTLINE=5", false, nullptr},
      {"LIBLINE=abc", true, [this] { return settings.LIBLINE == 0; }},  // no number reads as 0
      {"TEXTCHK=3", false, nullptr},
      {"CLSMODE=1", true, [this] { return settings.CLSMODE == 1; }},
      {"FORUMDIR=40000", false, nullptr},
      {"FORUMDIR=3", true, [this] { return settings.FORUMDIR == 3; }},
      {"SCANDLIB=c:\\tvk", true, [this] { return settings.cachePath == "c:\\tvk\\"; }},
      {"SCANDLIB=tvk", false, [this] { return settings.cachePath == "tvk\\"; }},
      {"SCANDLIB=..\\tvk\\", true, [this] { return settings.cachePath == "..\\tvk\\"; }},
      {"TEMPDIR=/tmp", true, [this] { return settings.workDirectory == "/tmp\\"; }},
      {"TEMPDIR=/tmp/", true, [this] { return settings.workDirectory == "/tmp/"; }},
      {"TEMPDIR=c:\\work\\", true, [this] { return settings.workDirectory == "c:\\work\\"; }},
      // 表 ends in 0x5C as its trail byte: still a name, so a separator is added.
      {"TEMPDIR=c:\\\x95\x5c", true, [this] { return settings.workDirectory == "c:\\\x95\x5c\\"; }},
      {"DESTDIR= b:\\", true, [this] { return settings.targetPath == " b:\\"; }},
      {"WILDCARD=*.LZH *.ZIP", true, [this] { return settings.WILDCARD == "*.LZH *.ZIP"; }},
      {"TEMPDIR=" + std::string(79, 't'), false, [this] { return settings.workDirectory.empty(); }},
      {"DESTDIR", false, nullptr},
      {"DESTDIR=", false, nullptr},
      {"LIBPATH=%FORUM%\\lib", true, nullptr},
      {"COLOUR=5", true, nullptr},
      {"FRAME=", false, nullptr},
      {"FRAME=anything", true, nullptr},
      {"ARCLIST=x", true, nullptr},
  };
  for (const Case& c : cases) {
    ResetSettings();
    std::vector<int> bad = Read("; settings\r\n" + c.line + "\r\n");
    EXPECT_EQ(bad, c.accepted ? std::vector<int>{} : std::vector<int>{2}) << c.line;
    if (c.check) {
      EXPECT_TRUE(c.check()) << c.line;
    }
  }
}

// The dialog gives back 39 bytes of a field; a longer value would come back as another name.
TEST_F(SettingsFile, ValuesTheDialogEditsMustFitItsField) {
  const std::string kanji = "\x8a\xbf";  // 漢
  struct Case {
    std::string line;
    std::string Settings::*field;
    const char* tooLongKey;  // nullptr: accepted
  } cases[] = {
      {"DESTDIR=C:\\" + std::string(36, 'd'), &Settings::targetPath, nullptr},
      {"DESTDIR=C:\\" + std::string(37, 'd'), &Settings::targetPath, "DESTDIR"},
      {"destcard=C:\\" + std::string(30, 'c') + "\\" + kanji + ".tv", &Settings::cardPath, nullptr},
      {"DESTCARD=C:\\" + std::string(30, 'c') + "\\" + kanji + ".tvk", &Settings::cardPath,
       "DESTCARD"},
      {"WILDCARD=" + std::string(39, '?'), &Settings::WILDCARD, nullptr},
      {"Wildcard=*.LZH " + std::string(34, '?'), &Settings::WILDCARD, "WILDCARD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResetSettings();
    const std::string before = settings.*c.field;
    std::vector<int> bad = Read("MRGLEVEL=2\r\n" + c.line + "\r\nSEARCH=N\r\n");
    EXPECT_EQ(settings.SEARCH, 0) << "reading goes on";
    if (!c.tooLongKey) {
      EXPECT_EQ(bad, std::vector<int>{});
      EXPECT_EQ(settings.*c.field, c.line.substr(c.line.find('=') + 1));
    } else {
      EXPECT_EQ(bad, std::vector<int>{2});
      EXPECT_EQ(tooLongKeys_, std::vector<std::string>{c.tooLongKey});
      EXPECT_EQ(settings.*c.field, before) << "nothing stored";
    }
  }
  // Other over-long values are plain syntax errors.
  EXPECT_EQ(Read("TEMPDIR=" + std::string(79, 't') + "\r\n"), std::vector<int>{1});
  EXPECT_TRUE(tooLongKeys_.empty());
}

TEST_F(SettingsFile, MaxFilePastItsMostIsASyntaxErrorOnItsLine) {
  EXPECT_EQ(Read("MRGLEVEL=2\r\n; large trees\r\nMAXFILE=1000001\r\n"), std::vector<int>{3});
  EXPECT_EQ(settings.MAXFILE, 256);
  EXPECT_TRUE(Read("MRGLEVEL=2\r\n; large trees\r\nMAXFILE=1000000\r\n").empty());
  EXPECT_EQ(settings.MAXFILE, 1000000);
}

TEST_F(SettingsFile, ReportsEveryBadLineAndGoesOn) {
  std::vector<int> bad = Read(
      "MAXFILE=1\r\n"
      "DISKLINE=2\r\n"
      "SEARCH\r\n"
      "; comment\r\n"
      "MRGLEVEL=2");  // the last line has no line end
  EXPECT_EQ(bad, (std::vector<int>{1, 3}));
  EXPECT_EQ(settings.DISKLINE, 2);
  EXPECT_EQ(settings.MRGLEVEL, 2);
}

TEST_F(SettingsFile, ReadsLibEntriesWithTheirTemplateLines) {
  std::vector<int> bad = Read(
      "lib=2\r\n"
      "; the first line\r\n"
      "  f***********  cccc\r\n"
      "  ********  KKKK\r\n"
      "LIB=1 trailing words\r\n"
      "\r\n"  // an empty template line is valid
      "LIB=3\r\n"
      "MRGLEVEL=0\r\n"
      "MAXFILE=1\r\n");
  EXPECT_EQ(bad, (std::vector<int>{7, 9}));  // comment lines count
  ASSERT_EQ(templateCount, 2);
  const ListTemplate& two = templateTable[0];
  EXPECT_EQ(two.kind, '2');
  EXPECT_EQ(two.lines[0], "  ************  ****");
  EXPECT_EQ(two.lines[1], "  ********  ****");
  EXPECT_EQ(two.lineLength[0], 20);
  EXPECT_EQ(two.lineLength[1], 16);
  EXPECT_EQ(two.fColumn, 2);
  EXPECT_EQ(two.cColumn, 16);
  EXPECT_EQ(two.cWidth, 4);
  EXPECT_EQ(two.kColumn, 12);
  EXPECT_EQ(two.kLength, 4);
  EXPECT_EQ(templateTable[1].kind, '1');
  EXPECT_EQ(templateTable[1].lines[0], "");
  EXPECT_EQ(shortestTemplateLine, 0);
  EXPECT_EQ(settings.MRGLEVEL, 0);  // read as a setting after the refused LIB=3
}

TEST_F(SettingsFile, ThirtyThirdLibEntryIsRefusedWithItsLinesConsumed) {
  std::string text;
  for (int i = 0; i < 33; ++i) text += "LIB=V\r\nF*\r\n;\r\nC*\r\nMRGLEVEL=3\r\n";
  std::vector<int> bad = Read(text);
  // Each entry takes five lines (the third template line is the MRGLEVEL line); the 33rd
  // starts at line 161. Had its lines been read as settings, MRGLEVEL would be 3.
  EXPECT_EQ(bad, std::vector<int>{161});
  EXPECT_EQ(templateCount, kMaxTemplates);
  EXPECT_EQ(settings.MRGLEVEL, 1);
  EXPECT_EQ(templateTable[31].lines[2], "*RGL*V*L=3");
}

TEST_F(SettingsFile, FileEndingInsideALibEntryIsAnError) {
  std::vector<int> bad = Read("MRGLEVEL=2\r\nLIB=V\r\nF***\r\n; only one line\r\n");
  EXPECT_EQ(bad, std::vector<int>{2});
  EXPECT_EQ(templateCount, 0);
  EXPECT_EQ(shortestTemplateLine, 80);
  EXPECT_EQ(settings.MRGLEVEL, 2);
}

TEST_F(SettingsFile, LongLinesAreReadIn89BytePieces) {
  // 9 + 85 bytes: the first piece is 89 bytes (a value of 80, too long for its field), the
  // rest a line of its own without "=".
  std::vector<int> bad = Read("DESTCARD=" + std::string(85, 'x') + "\r\nMRGLEVEL=2\r\n");
  EXPECT_EQ(bad, (std::vector<int>{1, 2}));
  EXPECT_EQ(settings.cardPath, "tmpcard.tvk");
  EXPECT_EQ(settings.MRGLEVEL, 2);
}

TEST_F(SettingsFile, MissingFileIsReported) {
  bool called = false;
  EXPECT_FALSE(ReadSettingsFile(dir_.str() + "/none.cfg", config_,
                                [&](int, const std::string&) { called = true; }));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tovik
