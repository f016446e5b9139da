/*
 * Checks the texts that go into a card: path pieces, extension kinds, archive contents, fields of
 * an entry line and list names. The plain functions run on tables of cases, while the rest use
 * CardsTest for its work files. A list number leads to a line of the list-path file, and the
 * resulting text stays in a ListTextCache until that cache is replaced.
 */
#include "cards/field_sources.h"

#include <gtest/gtest.h>

#include "cards_fixture.h"
#include "platform/file.h"

namespace tovik {
namespace {

using testing::CardsTest;

TEST(PathComponentFromEnd, CountsPiecesAfterBackslashesFromTheEnd) {
  struct Case {
    const char* path;
    int k;
    const char* piece;
  } cases[] = {
      {"D:\\FORUM\\GAMES\\LIB1.LST", 0, "LIB1.LST"},
      {"D:\\FORUM\\GAMES\\LIB1.LST", 1, "GAMES"},
      {"D:\\FORUM\\GAMES\\LIB1.LST", 2, "FORUM"},
      {"D:\\FORUM\\GAMES\\LIB1.LST", 3, ""},  // the drive is never a piece
      {"D:\\FORUM\\GAMES\\LIB1.LST", 9, ""},
      {"LIB1.LST", 0, ""},
      {"D:\\SUB\\", 0, ""},
      {"D:\\SUB\\", 1, "SUB"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathComponentFromEnd(c.path, c.k), c.piece) << c.path << " " << c.k;
  }
}

// The argument must be a prefix of an entry, not the reverse, so COMX fails though COM is there.
TEST(ExtensionTables, MatchTheFirstEntryThatBeginsWithTheExtension) {
  struct Case {
    const char* ext;
    bool program, document;
  } cases[] = {
      {"COM", true, false},   {"EXE", true, false},  {"WSP", true, false},
      {"C", true, true},     // COM among the programs; "C  " among the documents
      {"C  ", false, true},  // only the padded form reaches the document entry
      {"X", true, false},     {"H", false, true},    {"CPP", false, true},
      {"TXT", false, true},   {"", true, true},  // every entry begins with nothing
      {"COMX", false, false}, {"DAT", false, false}, {"   ", false, false},
      {"***", false, false},  // the end mark is no entry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProgramExtension(c.ext), c.program) << '"' << c.ext << '"';
    EXPECT_EQ(IsDocumentExtension(c.ext), c.document) << '"' << c.ext << '"';
  }
}

// An item costs its length plus one byte for the blank after it. ABCDEFGH.COM would need 70 + 12 +
// 1 = 83, so the result is 1 and the list stays as it was.
TEST(AppendItem, KeepsTheListWithin82Bytes) {
  std::string list(70, 'x');
  EXPECT_EQ(AppendItem(list, "ABCDEFGH.CO"), 0);  // 70 + 11 + 1 = 82
  EXPECT_EQ(list.size(), 82u);
  std::string full(70, 'x');
  EXPECT_EQ(AppendItem(full, "ABCDEFGH.COM"), 1);
  EXPECT_EQ(full, std::string(70, 'x'));
}

// Members keep their order within a kind. END. has an empty extension, which the program table
// accepts, so it comes before README, which has no dot. In the last case five programs take 65
// bytes; OTHERNAME0001.DAT would make 83 and ends the text, though A.TXT would fit at 71.
TEST(ContentsFromMembers, OrdersByKindAndDropsFromTheEnd) {
  // With no members the text is this name, without its padding and with a dot.
  const char* name = "ARC      LZH";
  struct Case {
    std::vector<std::string> members;
    const char* contents;
  } cases[] = {
      {{}, "ARC.LZH"},
      {{"B.TXT", "A.DOC"}, "B.TXT A.DOC "},
      {{"README", "X.DOC", "RUN.EXE", "FOO.C", "FOO.H", "END.", "DATA.BIN"},
       "RUN.EXE FOO.C END. README DATA.BIN X.DOC FOO.H "},
      // Programs first even when listed last; documents are the first to go.
      {{"LONGDOC1.TXT", "LONGDOC2.TXT", "LONGDOC3.TXT", "OTHER001.DAT", "OTHER002.DAT",
        "OTHER003.DAT", "PROGRAM1.EXE", "PROGRAM2.EXE"},
       "PROGRAM1.EXE PROGRAM2.EXE OTHER001.DAT OTHER002.DAT OTHER003.DAT LONGDOC1.TXT "},
      // An other item that does not fit ends the text: no shorter document is tried.
      {{"PROGRAM1.EXE", "PROGRAM2.EXE", "PROGRAM3.EXE", "PROGRAM4.EXE", "PROGRAM5.EXE",
        "OTHERNAME0001.DAT", "A.TXT"},
       "PROGRAM1.EXE PROGRAM2.EXE PROGRAM3.EXE PROGRAM4.EXE PROGRAM5.EXE "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContentsFromMembers(c.members, name), c.contents);
  }
}

// With its blank the huge name takes 85 bytes, too many even for an empty list.
TEST(ContentsFromMembers, AMemberTooLongForItsListIsDroppedAndShorterOnesStillGoIn) {
  std::string huge = std::string(80, 'P') + ".EXE";
  std::string name12 = "ARC      LZH";
  EXPECT_EQ(ContentsFromMembers({huge, "A.COM"}, name12.c_str()), "A.COM ");
}

// A control byte ends one field and opens the next, and the line end closes the description. The
// literals are split because a hex escape would swallow a following letter such as the E of EXT.
TEST_F(CardsTest, EntryFieldTakesTheTextAfterItsCodeUpToTheNextControlByte) {
  std::string line =
      "\x05"
      "EXT\x02"
      "KEY \x81\x40\x03"
      "ID\x01"
      "desc\x8A\xBF end\n";
  EXPECT_EQ(EntryField(line, kFieldE), "EXT");
  EXPECT_EQ(EntryField(line, kFieldK), "KEY \x81\x40");
  EXPECT_EQ(EntryField(line, kFieldId), "ID");
  EXPECT_EQ(EntryField(line, kFieldDescription), "desc\x8A\xBF end");
  EXPECT_EQ(EntryField(line, kFieldListNumber), "");
  // No such field: no list text is looked up.
  EXPECT_EQ(EntryListText(config, library.listText, line), "");
  // -1 is the number of a cache that has looked nothing up.
  EXPECT_EQ(library.listText.number, -1);
  EXPECT_EQ(EntryField("", kFieldDescription), "");
  // The last line of the work file may lack its line end.
  EXPECT_EQ(EntryField("\x01no newline", kFieldDescription), "no newline");
}

// The file opens with an empty line, which is number 0, so list 1 is the line after it. FORUMDIR
// picks the directory by its count from the end: 2 gives FORUM, while 0 and 3, which runs past the
// directories, add none.
TEST_F(CardsTest, LibraryListTextNamesForumAndList) {
  WriteWork("tovikLN~.$$$", "\r\nD:\\FORUM\\GAMES\\LIB1.LST\r\nE:\\PDS\\LIB2.LST\r\n");
  struct Case {
    int forumDir, number;
    const char* text;
  } cases[] = {
      {0, 1, "LIB1.LST"},     {1, 1, "GAMES:LIB1.LST"}, {2, 1, "FORUM:LIB1.LST"},
      {3, 1, "LIB1.LST"},     {1, 2, "PDS:LIB2.LST"},   {1, 0, ""},
      {1, 7, "PDS:LIB2.LST"},  // beyond the end: the last line read
  };
  for (const Case& c : cases) {
    config.settings.FORUMDIR = c.forumDir;
    // The cache is keyed by the number alone; without a new one the second case would get the text
    // made for FORUMDIR 0.
    library.listText = ListTextCache{};
    EXPECT_EQ(LibraryListText(config, library.listText, c.number), c.text)
        << c.forumDir << " " << c.number;
  }
  library.listText = ListTextCache{};
  WriteWork("tovikLN~.$$$", "\r\nD:\\FORUM\\GAMES\\LIB1.LST\r\n");
  config.settings.FORUMDIR = 0;
  EXPECT_EQ(EntryListText(config, library.listText,
                          std::string("\x04") + " 1\x01"
                                                "d\n"),
            "LIB1.LST");
}

TEST_F(CardsTest, LibraryListTextIsKeptUntilTheLibraryIsReloaded) {
  WriteWork("tovikLN~.$$$", "\r\nD:\\OLD\\LIB1.LST\r\n");
  EXPECT_EQ(LibraryListText(config, library.listText, 1), "LIB1.LST");
  WriteWork("tovikLN~.$$$", "\r\nD:\\NEW\\LIB9.LST\r\n");
  // The same number: the kept text.
  EXPECT_EQ(LibraryListText(config, library.listText, 1), "LIB1.LST");
  library.listText = ListTextCache{};  // as a reload does
  EXPECT_EQ(LibraryListText(config, library.listText, 1), "LIB9.LST");
}

// The card writer's texts of a whole run must be those that each card looked up alone.
TEST_F(CardsTest, ListTextsGiveTheTextsOfLibraryListText) {
  // This path of 312 bytes must count as one line, or numbers 3 and 4 would lead to the wrong
  // lists.
  const std::string longLine = "D:\\" + std::string(300, 'X') + "\\LONG.LST";
  WriteWork("tovikLN~.$$$", "\r\nD:\\FORUM\\GAMES\\LIB1.LST\r\n" + longLine +
                                "\r\nE:\\PDS\\LIB3.LST\r\nE:\\PDS\\TAIL.LST");
  config.settings.FORUMDIR = 1;
  // library.listText carries over from number to number while alone starts empty, so a text left
  // from the number before would show as a mismatch.
  for (int n : {1, 0, 2, 3, 4, 9, -1, 1, 3}) {
    const std::string entry = "\x04" + std::to_string(n) + "\x01" + "d\n";
    ListTextCache alone;
    const std::string expected = LibraryListText(config, alone, n);
    ListTexts texts(config, library.listText);
    EXPECT_EQ(texts.ForEntry(entry), expected) << n;
    // ForEntry also leaves its result in the library's cache.
    EXPECT_EQ(library.listText.number, n);
    EXPECT_EQ(library.listText.text, expected);
  }
  ListTexts texts(config, library.listText);
  EXPECT_EQ(texts.ForEntry("\x01no list\n"), "");
  EXPECT_EQ(texts.ForEntry("\x04"
                           "4\x01"
                           "d\n"),
            "PDS:TAIL.LST");
  // Read once: a list-path file written since leaves the run's texts as they were.
  WriteWork("tovikLN~.$$$", "\r\nD:\\NEW\\LIB9.LST\r\n");
  EXPECT_EQ(texts.ForEntry("\x04"
                           "1\x01"
                           "d\n"),
            "GAMES:LIB1.LST");
}

TEST_F(CardsTest, ListTextsWithoutAListPathFileGiveNoText) {
  ListTexts texts(config, library.listText);
  EXPECT_EQ(texts.ForEntry("\x04"
                           "1\x01"
                           "d\n"),
            "");
  // The empty result is recorded under its number too.
  EXPECT_EQ(library.listText.number, 1);
}

// A link is a byte offset into the stored file: 0x01, five letters and CR LF make 8. Record 1 has
// link 0 but gets the line of record 0, because their names differ only in case.
TEST_F(CardsTest, LoadLibraryEntryFindsTheFirstRecordOfTheNameInAnyCase) {
  std::string entries =
      "\x01"
      "first\r\n\x01"
      "second\r\n";
  WriteWork("tovikLB~.$$$", entries);
  AddRecord("readme   txt", 8);  // the second line
  AddRecord("README   TXT", 0);
  AddRecord("NOLINK   TXT", -1);
  platform::File file(config.workFiles.entries, platform::OpenMode::Read,
                      platform::Translation::Text);
  platform::FileLines lines(file);
  FirstLinkIndex links(pass);
  for (std::size_t record : {0u, 1u})
    EXPECT_EQ(LoadLibraryEntry(lines, links, record),
              "\x01"
              "second\n")
        << record;
  EXPECT_EQ(LoadLibraryEntry(lines, links, 2), "");
  EXPECT_EQ(LoadLibraryEntry(lines, links, 3), "");  // past the records
}

TEST_F(CardsTest, AnEntryLineOverTheBufferKeepsItsFirst199BytesAndWholeCharacters) {
  // The cut at 199 bytes falls inside the first double-byte character.
  std::string text = "\x01" + std::string(197, 'd') + "\x88\x9F\x88\x9F" + "tail\r\n";
  WriteWork("tovikLB~.$$$", text);
  AddRecord("LONG     TXT", 0);
  platform::File file(config.workFiles.entries, platform::OpenMode::Read,
                      platform::Translation::Text);
  platform::FileLines lines(file);
  std::string line = LoadLibraryEntry(lines, FirstLinkIndex(pass), 0);
  // 0x01 and 197 letters make 198 bytes; byte 199 is a lead byte without its second half, so it
  // goes too.
  EXPECT_EQ(line, "\x01" + std::string(197, 'd'));
}

}  // namespace
}  // namespace tovik
