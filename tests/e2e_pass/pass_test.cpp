// Whole passes from the dialog to the end-of-pass message, with the card file, the deletion
// file and the report compared byte for byte with files written from the rules.
#include <fstream>
#include <string>

#include "e2e_pass/pass_fixture.h"

namespace tovik::e2e {
namespace {

// The files of the pass, compared after it (or after the program ended).
#define EXPECT_FILES(card, del, report)                                 \
  do {                                                                  \
    EXPECT_EQ(Read("tmpcard.tvk"), Expected(card)) << "card file";      \
    if (std::string(del).empty())                                       \
      EXPECT_FALSE(Exists("tmpcard.del")) << "no deletion file";        \
    else                                                                \
      EXPECT_EQ(Read("tmpcard.del"), Expected(del)) << "deletion file"; \
    EXPECT_EQ(Read("tmpcard.dfr"), ExpectedReport(report)) << "report"; \
  } while (0)

// Both passes run in one session against an unchanged disk. The second is held to the same
// expected files as the first, so at the default merge level 1 a rerun has to leave the card file
// byte for byte as it was.
TEST_F(PassTest, LevelOneThenTheSameDiskAgainAppendsNothing) {
  auto s = Start();
  ASSERT_TRUE(Shows(*s, kTargetPrompt, kTargetRow));
  EXPECT_EQ(s->TextAt(4, kTargetRow, 36), std::string(kTargetPrompt) + "A:\\");
  ASSERT_TRUE(EnterThroughFields(*s));
  SaveScreen(*s, "dialog");
  // Every field shows its default at column 37; the confirmation stands one row lower.
  EXPECT_EQ(s->TextAt(kValueColumn, kDiskRow, 2), "V ");
  EXPECT_EQ(s->TextAt(kValueColumn, kSearchRow, 2), "Y ");
  EXPECT_EQ(s->TextAt(kValueColumn, kCardRow, 12), "tmpcard.tvk ");
  EXPECT_EQ(s->TextAt(kValueColumn, kMergeRow, 2), "1 ");
  EXPECT_EQ(s->TextAt(4, kConfirmRow, 34), std::string(kConfirmPrompt) + "Y");
  EXPECT_EQ(s->TextAt(18, 19, 45), "対象のフロッピーをドライブ A:に準備して下さい");

  ASSERT_TRUE(ConfirmAndWaitForLabelChoice(*s));
  EXPECT_EQ(s->TextAt(16, 18, 47), "対象のフロッピーのボリュームラベルは ありません");
  EXPECT_EQ(s->TextAt(17, 20, 45), kLabelChoice);
  auto cells = s->CaptureCells();
  // CaptureCells is indexed row first, while TextAt takes the column first: cells[20][17] is the
  // first cell of the text read above with TextAt(17, 20, 45).
  EXPECT_TRUE(cells[20][17].reverse) << "Y is proposed";
  EXPECT_FALSE(cells[20][30].reverse);
  // The line starts at column 16; its 18 double-byte characters and a blank take 37 cells, so
  // column 53 is the first cell of the answer itself.
  EXPECT_EQ(cells[18][53].fg, 1) << "no label: in the error colour (red)";
  SaveScreen(*s, "label-choice");

  ASSERT_TRUE(StartAndWaitForEnd(*s));
  EXPECT_EQ(s->TextAt(16, 19, 49), kRunFinished);
  SaveScreen(*s, "end-of-pass");
  EXPECT_FILES("full.tvk", "", "full.dfr");

  ASSERT_TRUE(NextPass(*s));
  ASSERT_TRUE(PassWithDefaults(*s));
  EXPECT_FILES("full.tvk", "", "full.dfr");
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
  EXPECT_TRUE(WorkFiles().empty());
}

// The disk of the level 2 and 3 passes carries a label, as a directory drive keeps it.
TEST_F(PassTest, LevelTwoMovesTheCardOfADeletedFile) {
  // Configuration and label are in place before the program starts, so that the first pass already
  // runs with them.
  WriteConfig({"MRGLEVEL=2"});
  dir.Write("disk/.tovik-volume-label", "SAMPLE1");
  auto s = Start();
  ASSERT_TRUE(PassWithDefaults(*s));
  EXPECT_FILES("label.tvk", "", "label.dfr");

  // The disk is a plain host directory, so a file can vanish from it between two passes of one
  // session. The report is still compared with that of the first pass.
  std::filesystem::remove(DiskPath("MEMO.TXT"));
  ASSERT_TRUE(NextPass(*s));
  ASSERT_TRUE(PassWithDefaults(*s));
  EXPECT_FILES("level2.tvk", "level2.del", "label.dfr");
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
}

// PHOTO.BIN gets a new size and a new time, README.TXT a new time alone. No file is removed, yet a
// deletion file is expected: here the card of a file that still exists can end up in it.
TEST_F(PassTest, LevelThreeTreatsChangedSizeOrTimeAsANewFile) {
  WriteConfig({"MRGLEVEL=3"});
  dir.Write("disk/.tovik-volume-label", "SAMPLE1");
  auto s = Start();
  ASSERT_TRUE(PassWithDefaults(*s));
  EXPECT_FILES("label.tvk", "", "label.dfr");

  // The temporary stream is closed at the end of this statement. SetTime has to come afterwards,
  // since writing sets the file's time to the present and the expected files need a fixed one. The
  // zero bytes are built by count because a literal would end at its first zero.
  std::ofstream(DiskPath("PHOTO.BIN"), std::ios::binary | std::ios::app) << std::string(7, '\0');
  SetTime(DiskPath("PHOTO.BIN"), "1993-04-01 12:00");
  SetTime(DiskPath("README.TXT"), "1993-04-02 08:30");
  ASSERT_TRUE(NextPass(*s));
  ASSERT_TRUE(PassWithDefaults(*s));
  EXPECT_FILES("level3.tvk", "level3.del", "label.dfr");
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
}

TEST_F(PassTest, DiskNumberCountsUpFromPassToPass) {
  WriteConfig({"DISKNO=5"});
  auto s = Start();
  ASSERT_TRUE(ToDiskField(*s));
  EXPECT_EQ(s->TextAt(kValueColumn, kDiskRow, 2), "5 ");
  // The dialog already stands at the disk field, so the helper is told to go on from that row.
  ASSERT_TRUE(PassWithDefaults(*s, kDiskRow));
  ASSERT_TRUE(NextPass(*s));
  ASSERT_TRUE(ToDiskField(*s));
  EXPECT_EQ(s->TextAt(kValueColumn, kDiskRow, 2), "6 ");
  ASSERT_TRUE(PassWithDefaults(*s, kDiskRow));
  // Level 1 keeps disks apart: disk 6's cards are all new.
  EXPECT_FILES("disk56.tvk", "", "disk56.dfr");
  ASSERT_TRUE(NextPass(*s));
  ASSERT_TRUE(ToDiskField(*s));
  EXPECT_EQ(s->TextAt(kValueColumn, kDiskRow, 2), "7 ");
  // The third dialog is opened to read the number and is then left from the disk field; Enter
  // takes the answer proposed in the quit question.
  s->SendKeys({"Escape"});
  ASSERT_TRUE(Shows(*s, kQuitQuestion, 19));
  s->SendKeys({"Enter"});
  EXPECT_EQ(s->WaitForExit(kStep), 0);
  EXPECT_NE(Read("tovik.cfg").find("DISKNO=5\r\n"), std::string::npos) << "only in memory";
}

TEST_F(PassTest, TypedDiskNameOnCardsAsTypedAndUpperCasedInTheReport) {
  auto s = Start();
  ASSERT_TRUE(ToDiskField(*s));
  s->SendText("disk-a");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(Shows(*s, kSearchPrompt, kSearchRow));
  // Typing replaces the default "V"; the blank in the seventh cell shows that nothing follows the
  // six letters.
  EXPECT_EQ(s->TextAt(kValueColumn, kDiskRow, 7), "disk-a ");
  ASSERT_TRUE(PassWithDefaults(*s, kSearchRow));
  EXPECT_FILES("typed.tvk", "", "typed.dfr");
  // The next pass offers the name as the merge left it.
  ASSERT_TRUE(NextPass(*s));
  ASSERT_TRUE(ToDiskField(*s));
  EXPECT_EQ(s->TextAt(kValueColumn, kDiskRow, 7), "DISK-A ");
}

TEST_F(PassTest, JapaneseDiskNameTypedInUtf8IsWrittenInShiftJis) {
  auto s = Start();
  ASSERT_TRUE(ToDiskField(*s));
  s->SendText("テスト１");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(Shows(*s, kSearchPrompt, kSearchRow));
  // Four double-byte characters over "V": eight cells, the field's end stays blank.
  EXPECT_EQ(s->TextAt(kValueColumn, kDiskRow, 9), "テスト１ ");
  ASSERT_TRUE(PassWithDefaults(*s, kSearchRow));
  EXPECT_FILES("japanese.tvk", "", "japanese.dfr");
  ASSERT_TRUE(NextPass(*s));
  ASSERT_TRUE(ToDiskField(*s));
  // The name must survive upper-casing too. In Shift_JIS テ is 83 65 and ト is 83 67, with trail
  // bytes equal to the letters e and g; changing case byte by byte would make them 45 and 47,
  // which are other characters.
  EXPECT_EQ(s->TextAt(kValueColumn, kDiskRow, 9), "テスト１ ");
}

TEST_F(PassTest, RejectedMergeLevelIsOfferedAgain) {
  auto s = Start();
  // Walks from the start of the dialog to the merge field, taking the defaults on the way.
  // ASSERT_TRUE returns from the function it stands in, so the lambda has to return void, and a
  // failure ends the lambda and not the test body.
  auto toMergeField = [&] {
    ASSERT_TRUE(ToDiskField(*s));
    for (const auto& [prompt, row] :
         {std::pair{kDiskPrompt, kDiskRow}, {kSearchPrompt, kSearchRow}, {kCardPrompt, kCardRow}}) {
      ASSERT_TRUE(Shows(*s, prompt, row));
      s->SendKeys({"Enter"});
    }
    ASSERT_TRUE(Shows(*s, kMergePrompt, kMergeRow));
  };
  toMergeField();
  s->SendKeys({"7", "Enter"});
  ASSERT_TRUE(Shows(*s, "入力に誤りがあります", 19));
  EXPECT_EQ(s->TextAt(30, 19, 20), "入力に誤りがあります");
  // Any key ends the pause; the quit hint comes back and the field offers 7, so Enter is
  // refused again.
  s->SendKeys({"C-a"});
  ASSERT_TRUE(Shows(*s, "TOVIK終了は[ESC]", 19));
  EXPECT_EQ(s->TextAt(kValueColumn, kMergeRow, 2), "7 ");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(Shows(*s, "入力に誤りがあります", 19));
  s->SendKeys({"C-a"});
  ASSERT_TRUE(Shows(*s, "TOVIK終了は[ESC]", 19));
  // With no earlier cards to compare with, a first pass at level 0 gives the same files as one at
  // level 1.
  s->SendKeys({"0", "Enter"});
  ASSERT_TRUE(ConfirmAndWaitForLabelChoice(*s));
  ASSERT_TRUE(StartAndWaitForEnd(*s));
  EXPECT_FILES("full.tvk", "", "full.dfr");
  // Level 0 stays for the next pass and appends everything again.
  ASSERT_TRUE(NextPass(*s));
  toMergeField();
  EXPECT_EQ(s->TextAt(kValueColumn, kMergeRow, 2), "0 ");
  ASSERT_TRUE(PassWithDefaults(*s, kMergeRow));
  EXPECT_FILES("level0.tvk", "", "full.dfr");
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
}

TEST_F(PassTest, VolumeLabelSetFromTheDialogIsReadBack) {
  auto s = Start();
  ASSERT_TRUE(EnterThroughFields(*s));
  ASSERT_TRUE(ConfirmAndWaitForLabelChoice(*s));
  s->SendKeys({"V"});
  ASSERT_TRUE(Shows(*s, "ﾎﾞﾘｭｰﾑﾗﾍﾞﾙを指定してください", 19));
  EXPECT_EQ(s->TextAt(26, 19, 28), "ﾎﾞﾘｭｰﾑﾗﾍﾞﾙを指定してください");
  EXPECT_EQ(s->TextAt(34, 21, 11), "-----------");
  s->SendText("SAMPLE1");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(Shows(*s, "対象のフロッピーのボリュームラベルは SAMPLE1", 18));
  EXPECT_EQ(s->TextAt(16, 18, 44), "対象のフロッピーのボリュームラベルは SAMPLE1");
  EXPECT_EQ(s->CaptureCells()[18][53].fg, 3) << "the label in yellow";
  ASSERT_TRUE(Shows(*s, kLabelChoice, 20));
  ASSERT_TRUE(StartAndWaitForEnd(*s));
  EXPECT_FILES("label.tvk", "", "label.dfr");
  EXPECT_EQ(Read("disk/.tovik-volume-label"), "SAMPLE1");
  // The label stays with the disk: a new run reads it back.
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
  // The first program has ended by now, so the label can come from the disk alone and not from
  // memory.
  s = Start();
  ASSERT_TRUE(EnterThroughFields(*s));
  ASSERT_TRUE(ConfirmAndWaitForLabelChoice(*s));
  EXPECT_EQ(s->TextAt(16, 18, 44), "対象のフロッピーのボリュームラベルは SAMPLE1");
  ASSERT_TRUE(StartAndWaitForEnd(*s));
  EXPECT_FILES("label.tvk", "", "label.dfr");
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
}

}  // namespace
}  // namespace tovik::e2e
