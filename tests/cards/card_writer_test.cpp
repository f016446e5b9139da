#include "cards/card_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "cards_fixture.h"
#include "platform/exit_request.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/syscalls.h"
#include "platform/worker_threads.h"
#include "text/sjis.h"

namespace tovik {
namespace {

using platform::File;
using platform::OpenMode;
using platform::Translation;
using testing::CardsTest;
using namespace std::string_literals;

class CardWriterTest : public CardsTest {
 protected:
  bool SampleIsText(const std::string& bytes) {
    WriteDisk("SAMPLE.TXT", bytes);
    File file("D:\\SAMPLE.TXT", OpenMode::Read, Translation::Binary);
    EXPECT_TRUE(file.ok());
    return IsTextSample(file);
  }
  std::string TwoLines(const std::string& text) {
    {
      File cards(config.workFiles.newCards, OpenMode::Write, Translation::Text);
      WriteTwoLines(cards, text, ui);
    }
    return ReadWork("tovikCD~.$$$");
  }
};

TEST_F(CardWriterTest, IsTextSampleAcceptsShiftJisTextOnly) {
  std::string full(318, 'a');
  struct Case {
    std::string bytes;
    bool text;
  } cases[] = {
      {"", true},
      {"plain\r\ntext\t\x1A", true},
      {"\x07\x0D\x7F\xA1\xDF", true},
      {"\x88\x9F\x81\x40\xE0\x80\xFC\xFC", true},
      {"a\x00"s, false},
      {"\x06", false},
      {"\x1B[2J", false},
      {"\x80", false},
      {"\xA0", false},
      {"\xFD", false},
      {"\x88\x3F", false},  // a lead byte needs a trail byte of 0x40-0x7E or 0x80-0xFC
      {"\x88\x7F", false},
      {"ab\x88", false},          // a lead byte as the last byte read has no trail
      {full + "\x88\x9F", true},  // the 320th byte is the trail of byte 319
      {full + "a\x00"s, true},    // the 320th byte alone is not examined
      {full + "\x00"
              "aa"s,
       false},
      {full + "\x88\x9F"
              "\x00"s,
       true},  // only 320 bytes are read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SampleIsText(c.bytes), c.text)
        << ::testing::PrintToString(c.bytes.substr(0, 12)) << " size " << c.bytes.size();
  }
}

TEST_F(CardWriterTest, WriteTwoLinesSplitsAfter41ColumnsWithoutSplittingACharacter) {
  std::string s41(41, 'x'), s42(42, 'x');
  std::string straddle = std::string(40, 'x') + "\x88\x9F" + "tail";
  struct Case {
    std::string text, lines;
  } cases[] = {
      {"", "\r\n\r\n"},
      {s41, s41 + "\r\n\r\n"},
      {s42, s41 + "\r\nx\r\n"},
      {straddle, std::string(40, 'x') + "\r\n\x88\x9Ftail\r\n"},
      {std::string(100, 'y'), std::string(41, 'y') + "\r\n" + std::string(59, 'y') + "\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(TwoLines(c.text), c.lines) << c.text;
}

TEST_F(CardWriterTest, FieldLinesPlaceTheFieldsInTheirOrder) {
  struct Case {
    int diskNo, diskLine, dirLine, search, idLine, libLine, extLine;
    const char* label;
    int cardLine;
    std::string line;
  } cases[] = {
      // An unlabelled disk is 11 blanks and the separator: the directory starts 12 later.
      {-1, 3, 3, 1, 0, 0, 0, "", 3, std::string(12, ' ') + "SUB\\ "},
      {-1, 3, 3, 1, 0, 0, 0, "VOL", 3, "VOL" + std::string(9, ' ') + "SUB\\ "},
      {5, 3, 3, 1, 0, 0, 0, "", 3, "5   SUB\\ "},
      {123, 4, 3, 1, 0, 0, 0, "", 4, "123 "},
      {0, 3, 3, 1, 0, 0, 0, "", 3, "SUB\\ "},
      {5, 3, 3, 0, 0, 0, 0, "", 3, "5   "},  // SEARCH N: no directory field
      {5, 3, 4, 1, 0, 0, 0, "", 3, "5   "},
      {-2, 2, 4, 1, 2, 2, 2, "", 2, "KEY id LIB:LIST ext "},  // an empty typed name is left out
      {5, 3, 4, 1, 7, 7, 7, "", 7, "id LIB:LIST ext "},
      {5, 3, 4, 1, 7, 0, 3, "", 3, "5   ext "},
      {5, 2, 4, 1, 0, 0, 0, "", 2, "KEY 5   "},  // the K text comes first on line 2
  };
  // The K text, the library text and the directory take the CHARS case; the others do not.
  CardFieldValues values{"key", "id", "lib:list", "ext", "sub\\"};
  for (const Case& c : cases) {
    config.settings.DISKNO = c.diskNo;
    config.settings.DISKLINE = c.diskLine;
    config.settings.DIRLINE = c.dirLine;
    config.settings.SEARCH = c.search;
    config.settings.IDLINE = c.idLine;
    config.settings.LIBLINE = c.libLine;
    config.settings.EXTLINE = c.extLine;
    pass.volumeLabel = c.label;
    EXPECT_EQ(BuildFieldLine(config.settings, pass, c.cardLine, values), c.line)
        << c.diskNo << " line " << c.cardLine;
  }
}

TEST_F(CardWriterTest, AFieldLineIsCutAt79Bytes) {
  config.settings.DISKNO = -2;
  config.settings.DISKLINE = 2;
  pass.diskName = "MYDISK";
  config.settings.EXTLINE = 2;
  struct Case {
    int kBytes;
    std::string line;
  } cases[] = {
      {75, std::string(75, 'K') + " MYD"},
      // A line of 78 bytes takes nothing more: the disk name would begin in column 79.
      {77, std::string(77, 'K') + " "},
      {78, std::string(78, 'K')},
  };
  for (const Case& c : cases) {
    CardFieldValues values;
    values.kText = std::string(c.kBytes, 'k');
    values.eText = "EXT";
    EXPECT_EQ(BuildFieldLine(config.settings, pass, 2, values), c.line) << c.kBytes;
  }
}

TEST_F(CardWriterTest, NoFilesGiveAnEmptyNewCardsFile) {
  WriteWork("tovikVD~.$$$", "*\r\n");
  WriteCards(config, library, pass, ui);
  // "カードファイル作成中" on the message row, after the message area is cleared.
  EXPECT_EQ(ui.events, (std::vector<std::string>{
                           "clear messages",
                           "message 4 \x83\x4A\x81\x5B\x83\x68\x83\x74\x83\x40\x83\x43\x83\x8B"
                           "\x8D\xEC\x90\xAC\x92\x86"}));
  EXPECT_TRUE(std::filesystem::exists(tmp_.path() / "work" / "tovikCD~.$$$"));
  EXPECT_EQ(ReadWork("tovikCD~.$$$"), "");
}

// The mark turns every eight records, drawn for every record, a card written or not.
TEST_F(CardWriterTest, TheActivityMarkTurnsEveryEightRecords) {
  struct MarkUi : testing::RecordingUi {
    std::string marks;
    void ShowActivity(bool hollow) override { marks += hollow ? 'o' : '*'; }
  } markUi;
  WriteWork("tovikVD~.$$$", "*\r\n");
  for (int i = 0; i < 20; ++i) AddRecord("GONE     TXT", -1);
  WriteCards(config, library, pass, markUi);
  EXPECT_EQ(markUi.marks, "********oooooooo****");
}

TEST_F(CardWriterTest, NoListingWritesNoCards) {
  AddRecord("FOO      TXT", -1);
  WriteCards(config, library, pass, ui);
  EXPECT_EQ(ReadWork("tovikCD~.$$$"), "");
}

TEST_F(CardWriterTest, AFailedWriteToTheNewCardsFileEndsTheRun) {
  WriteWork("tovikVD~.$$$", "*\r\nFOO.TXT       6 26-01-01 00:00\r\n");
  AddRecord("FOO      TXT", -1);
  platform::Sys().write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  int status = -1;
  try {
    WriteCards(config, library, pass, ui);
  } catch (const ExitRequest& exit) {
    status = exit.status;
  }
  platform::Sys() = platform::RealSysCalls();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ui.events.back(), "work file write failed");
}

TEST_F(CardWriterTest, ADirectoryCutOnTheCardStillGivesTheSampleOfItsFile) {
  config.settings.TEXTCHK = 2;
  // Cut to 40 bytes, the header would name the directory above the file's own.
  std::string above = "D1234567\\D1234567\\D1234567\\D1234567\\XYZ\\";
  std::string header = above + "C\\";
  WriteDisk("D1234567/D1234567/D1234567/D1234567/XYZ/C/NOTE.TXT", "deep\r\nsecond\r\n");
  WriteDisk("D1234567/D1234567/D1234567/D1234567/XYZ/NOTE.TXT", "shallow\r\n");
  WriteWork("tovikVD~.$$$", "*" + header + "\r\nNOTE.TXT      6 26-01-01 00:00\r\n");
  AddRecord("NOTE     TXT", -1);
  WriteCards(config, library, pass, ui);
  const std::string cards = ReadWork("tovikCD~.$$$");
  EXPECT_EQ(cards,
            "NOTE     TXT  6 26-01-01 00:00\r\n"
            "\r\n"
            "\r\n" +
                above +
                "\r\n"  // the header cut to 40 bytes
                "NOTE.TXT\r\n"
                "\r\n"
                "\r\n"
                "\r\n"
                "deep\r\n"
                "second\r\n");
}

int sampleOpens = 0;

// The sample is taken from one open of the file: it is probed as bytes, then read as text.
TEST_F(CardWriterTest, ATextSampleIsTakenFromOneOpenOfItsFile) {
  const std::string longLine = std::string(79, 'a') + "\x88\x9F" + "rest";
  WriteDisk("NOTE.TXT", "first  \r\nlone\rCR\r\n" + longLine +
                            "\r\nfourth\r\n\x1A"
                            "after\r\n");
  WriteDisk("DATA.BIN", "MZ\x00\x01"s);
  platform::Sys().open = [](const char* path, int flags, mode_t mode) {
    ++sampleOpens;
    return platform::RealSysCalls().open(path, flags, mode);
  };
  sampleOpens = 0;
  const TextSample text = TakeTextSample("D:\\NOTE.TXT");
  const int textOpens = sampleOpens;
  sampleOpens = 0;
  const TextSample binary = TakeTextSample("D:\\DATA.BIN");
  const int binaryOpens = sampleOpens;
  platform::Sys() = platform::RealSysCalls();
  EXPECT_EQ(textOpens, 1);
  EXPECT_EQ(binaryOpens, 1);
  ASSERT_TRUE(text.taken);
  // Line ends and trailing blanks go, a lone CR stays, a long line goes on without splitting
  // its last character.
  EXPECT_EQ(text.lines, (std::array<std::string, 4>{"first", "lone\rCR", std::string(79, 'a'),
                                                    "\x88\x9Frest"}));
  EXPECT_FALSE(binary.taken);
  EXPECT_FALSE(TakeTextSample("D:\\MISSING.TXT").taken);
}

// The sample taken from the bytes a listing read is the one the text-mode runtime reads from
// the file line by line: lone CRs, CR LF cut by the 80-byte limit, 0x1A, double-byte
// characters at the cut, in many random mixes.
TEST_F(CardWriterTest, ASampleFromBytesIsTheSampleReadLineByLine) {
  auto byLines = [](const std::string& path) {
    TextSample sample;
    File text(path, OpenMode::Read, Translation::Binary);
    if (!text.ok() || !IsTextSample(text) || !text.Seek(0)) return sample;
    text.ReadAs(Translation::Text);
    for (std::string& line : sample.lines) {
      if (!text.ReadLine(line, 81)) break;
      if (line.back() == '\n') {
        line.pop_back();
      } else {
        const std::size_t whole = line.size();
        DropPartialCharacter(line);
        if (line.size() < whole) text.Seek(text.Tell() - 1);
      }
      TrimTrailingBlanks(line);
    }
    sample.taken = true;
    return sample;
  };
  const std::string pieces[] = {"a",
                                "a",
                                "a",
                                " ",
                                "\r",
                                "\n",
                                "\r\n",
                                "\x1A",
                                "\x88\x9F",
                                "\x88",
                                std::string(70, 'b'),
                                std::string(79, 'c')};
  unsigned seed = 16;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  int taken = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string bytes;
    const unsigned count = next() % 40;
    for (unsigned i = 0; i < count; ++i) bytes += pieces[next() % std::size(pieces)];
    WriteDisk("RANDOM.TXT", bytes);
    const TextSample expected = byLines("D:\\RANDOM.TXT");
    const TextSample fromBytes = TextSampleOf(std::string_view(bytes).substr(0, kSampleHeadBytes));
    ASSERT_EQ(fromBytes.taken, expected.taken) << round;
    ASSERT_EQ(fromBytes.lines, expected.lines) << round;
    ASSERT_EQ(TakeTextSample("D:\\RANDOM.TXT").lines, expected.lines) << round;
    taken += expected.taken;
  }
  EXPECT_GT(taken, 300);  // the mixes are text often enough to test the lines
}

// The card's line 1 keeps the alias the listing gives (the merge matches on it); only the
// contents line of a plain file shows the host name behind it.
TEST_F(CardWriterTest, APlainFileUnderAnAliasShowsItsHostNameAsContents) {
  config.settings.TEXTCHK = 2;
  config.settings.CHARS = 1;  // LOWER: DOS names follow it, a host name stays as the host keeps it
  std::string nichi = "\xE6\x97\xA5";  // 日 in UTF-8
  std::string longName = "x";
  for (int i = 0; i < 41; ++i) longName += nichi;  // 83 bytes in Shift-JIS, before ".txt"
  WriteDisk("PLAIN.TXT", "plain\r\n");
  WriteDisk("Readme first b.html", "<p>hello\r\n");
  WriteDisk("line\nbreak.txt", "");
  WriteDisk("snow\xE2\x98\x83man.txt", "");
  WriteDisk(longName + ".txt", "");
  std::string listing = "*\r\n";
  for (const platform::DirEntry& e : platform::FindFiles("D:\\*.*", 0x01)) {
    std::string line = e.name;
    line.resize(12, ' ');
    listing += line + "     6 26-01-01 00:00\r\n";
    AddRecord(ToDirectoryForm(e.name), -1);
  }
  WriteWork("tovikVD~.$$$", listing);
  WriteCards(config, library, pass, ui);

  std::vector<std::string> lines;
  std::string cards = ReadWork("tovikCD~.$$$");
  for (std::size_t at = 0, end; (end = cards.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(cards.substr(at, end - at));
  ASSERT_EQ(lines.size(), 50u) << cards;
  std::string sjisNichi = "\x93\xFA";
  std::string half;
  for (int i = 0; i < 20; ++i) half += sjisNichi;
  struct Card {
    const char* line1;
    std::string contents1, contents2;
  } want[] = {
      {"PLAIN    TXT", "plain.txt", ""},
      {"REA~RCJU HTM", "Readme first b.html", ""},
      {"LIN~", "line_break.txt", ""},  // a line end would break the card apart
      {"SNO~", "snow_man.txt", ""},
      // Cut to 82 bytes without splitting the 41st character, then split after 41 columns.
      {"X\x93\xFA~", "x" + half, half},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i * 10].substr(0, std::strlen(want[i].line1)), want[i].line1);
    EXPECT_EQ(lines[i * 10 + 4], want[i].contents1);
    EXPECT_EQ(lines[i * 10 + 5], want[i].contents2);
  }
  // Still a plain file: its text sample is taken.
  EXPECT_EQ(lines[18], "<p>hello");
  EXPECT_EQ(lines[8], "plain");
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

std::vector<std::string> CardLines(const std::string& cards) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = cards.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(cards.substr(at, end - at));
  return lines;
}

// The walk and the lister read a directory at two moments: files created or deleted in between
// are in one of them only, and no card may take another file's line for it.
TEST_F(CardWriterTest, CardsPairWithTheLinesOfTheirOwnNames) {
  config.settings.TEXTCHK = 2;
  config.settings.DISKNO = 0;
  config.settings.DIRLINE = 3;
  WriteDisk("SUB/S.TXT", "sub file\r\n");
  WriteDisk("B.TXT", "bee\r\n");
  WriteDisk("A.TXT", "a\r\n");
  WriteDisk("DUP.TXT", "dup\r\n");
  WriteWork("tovikVD~.$$$",
            "*SUB\\\r\n"  // the lister stopped before listing S.TXT
            "*\r\n"
            "a.txt             2 26-01-01 00:00\r\n"  // the lister's case
            "NEW.LZH          30 26-01-02 00:00\r\n"  // created after the walk
            " -> X.EXE\r\n"
            "DUP.TXT           5 26-01-03 00:00\r\n"    // GONE.TXT and B.TXT are not listed
            "DUP.TXT           5 26-01-03 00:00\r\n");  // two patterns, two lines
  AddRecord("S        TXT", -1);
  AddRecord("A        TXT", -1);
  AddRecord("GONE     TXT", -1);  // deleted before the lister ran
  AddRecord("B        TXT", -1);
  AddRecord("DUP      TXT", -1);
  AddRecord("DUP      TXT", -1);
  WriteCards(config, library, pass, ui);

  std::vector<std::string> lines = CardLines(ReadWork("tovikCD~.$$$"));
  ASSERT_EQ(lines.size(), 50u) << ReadWork("tovikCD~.$$$");
  struct Card {
    std::string line1, directory, contents, sample;
  } want[] = {
      {"S        TXT        10 ", "SUB\\", "S.TXT", "sub file"},
      {"A        TXT      2 26-01-01 00:00", "", "A.TXT", "a"},
      {"B        TXT         5 ", "", "B.TXT", "bee"},
      {"DUP      TXT      5 26-01-03 00:00", "", "DUP.TXT", "dup"},
      {"DUP      TXT      5 26-01-03 00:00", "", "DUP.TXT", "dup"},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const std::string& line1 = lines[i * 10];
    EXPECT_EQ(line1.substr(0, want[i].line1.size()), want[i].line1);
    EXPECT_EQ(lines[i * 10 + 2], want[i].directory);
    EXPECT_EQ(lines[i * 10 + 4], want[i].contents);
    EXPECT_EQ(lines[i * 10 + 8], want[i].sample);
  }
  // Lines made from the directory entry keep the lister's columns, which the merge reads.
  for (std::size_t card : {0u, 2u}) {
    const std::string& line1 = lines[card * 10];
    ASSERT_EQ(line1.size(), 37u) << line1;
    EXPECT_EQ(line1[25], '-');
    EXPECT_EQ(line1[34], ':');
  }
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// Cards built side by side are the cards built on one thread, in the same order, over rounds
// and tasks of many sizes: archives with members, samples the listing took and ones only the
// disk has, records the lister missed (found on the disk, or gone), lines without a record,
// and entries with list texts.
TEST_F(CardWriterTest, CardsBuiltSideBySideAreTheCardsOfOneThread) {
  config.settings.TEXTCHK = 4;
  config.settings.LIBLINE = 7;
  config.settings.FORUMDIR = 1;
  config.settings.DIRLINE = 3;
  constexpr int kRecords = 5000;  // past a round of cards
  AllocateFileTable(pass.fileTable, kRecords);
  WriteWork("tovikLN~.$$$", "\r\nD:\\FORUM\\GAMES\\LIB1.LST\r\nE:\\PDS\\LIB2.LST\r\n");
  std::string listing, entries;
  int gone = 0;
  const char* headers[] = {"", "SUB\\", "SUB\\DEEP\\"};
  std::size_t header = 0;
  listing = "*\r\n";
  for (int k = 0; k < kRecords; ++k) {
    if (k == kRecords / 3 || k == 2 * kRecords / 3) {
      listing += "*" + std::string(headers[++header]) + "\r\n";
      std::filesystem::create_directories(tmp_.path() / "disk" / headers[header]);
    }
    char base[9];
    std::snprintf(base, sizeof base, "F%05d", k);
    const std::string dotted = std::string(base) + (k % 7 == 0 ? ".LZH" : ".TXT");
    std::string diskPath = std::string(headers[header]) + dotted;
    std::replace(diskPath.begin(), diskPath.end(), '\\', '/');
    std::string line = dotted;
    line.resize(12, ' ');
    line += "    42 26-01-01 00:00\r\n";
    int link = -1;
    // The files only the disk can tell of are few, as in a pass: each is looked up there.
    const bool few = k % 7 == 1 || k % 7 == 3 || k % 7 == 4 || k % 7 == 6;
    const int kind = few && k / 7 % 8 != 0 ? 2 : k % 7;
    switch (kind) {
      case 0:
        listing += line + " -> A.EXE\r\n -> B.DOC\r\n -> C.DAT\r\n";
        break;
      case 1:  // only the disk has its sample
        listing += line;
        WriteDisk(diskPath, "from the disk " + std::to_string(k) + "\r\nsecond\r\n");
        break;
      case 2: {  // the listing took its sample
        listing += line;
        TextSample sample;
        sample.taken = true;
        sample.lines = {"known " + std::to_string(k), "b", "c", "d"};
        pass.textSamples.Put(std::size_t(k), header, sample);
        break;
      }
      case 3:  // the lister missed it; the disk has it
        WriteDisk(diskPath, "missed\r\n");
        break;
      case 4:  // deleted before the lister ran
        ++gone;
        break;
      case 5:
        listing += line;
        link = int(entries.size());
        entries +=
            "\x01"
            "description " +
            std::to_string(k) + "\x02K" + std::to_string(k % 13) + "\x04" +
            std::to_string(1 + k % 2) + "\r\n";
        break;
      case 6:  // a line of a file the walk did not see, then the record's own
        listing += "EXTRA" + std::to_string(k % 1000) + ".TXT    1 26-01-01 00:00\r\n" + line;
        break;
    }
    AddRecord(ToDirectoryForm(dotted), link);
  }
  WriteWork("tovikVD~.$$$", listing);
  WriteWork("tovikLB~.$$$", entries);

  WriteCards(config, library, pass, ui);
  const std::string alone = ReadWork("tovikCD~.$$$");
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    std::filesystem::remove(tmp_.path() / "work" / "tovikCD~.$$$");
    library.listText = ListTextCache{};
    platform::WorkerThreads helpers(threads);
    WriteCards(config, library, pass, ui, &helpers);
    const std::string sideBySide = ReadWork("tovikCD~.$$$");
    ASSERT_EQ(sideBySide.size(), alone.size());
    EXPECT_TRUE(sideBySide == alone);
    EXPECT_GE(library.listText.number, 1);
  }
  // Every kind of card is there: the fixture tests what it means to.
  for (const char* text : {"from the disk 4985", "known 4993", "GAMES:LIB1.LST", "PDS:LIB2.LST",
                           "description 4996", "missed", "A.EXE C.DAT B.DOC"})
    EXPECT_NE(alone.find(text), std::string::npos) << text;
  EXPECT_EQ(CardLines(alone).size(), 10u * std::size_t(kRecords - gone));
}

}  // namespace
}  // namespace tovik
