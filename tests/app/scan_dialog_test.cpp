#include "app/scan_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "config/settings.h"
#include "console/backend.h"
#include "console/screen.h"
#include "library/library.h"
#include "platform/find.h"
#include "platform/system.h"
#include "scan/file_table.h"
#include "support/temp_dir.h"
#include "text/encoding.h"

namespace tovik {
namespace {

using testing::DriveMapping;
using testing::TempDir;

std::string Sjis(const char* utf8) {
  return Utf8ToCp932(utf8).value();
}

const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
// Empties the field (the editor starts in overwrite mode on the default), types text, accepts.
std::string Replace(const std::string& text) {
  return std::string(40, '\x07') + text + kEnter;
}

// The dialog runs until the scripted keys are used up; the headless console then throws, and
// the screen shows the place where the dialog stopped.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = Configuration{};
    pass_ = Pass{};
    library_.reloadPending = false;
    SetInsertMode(false);
    drive_.reset();  // a test that starts afresh must not have the old mapping undo the new
    drive_ = std::make_unique<DriveMapping>('A', tmp_.str());
    console_ = &UseHeadlessConsole();
    config_.settings.targetPath = "A:\\";
  }

  // Runs the dialog over the keys; true when it stopped for want of keys.
  bool RunUntilKeysEnd(const std::string& keys) {
    console_->Type(keys);
    try {
      result_ = RunScanDialog(config_, library_, pass_);
      return false;
    } catch (const std::runtime_error&) {
      return true;
    }
  }
  std::string Row(int y) const { return Screen().RowText(y); }
  std::string Value(int y, int n = 39) const { return Row(y).substr(37, n); }
  static std::string Padded(const std::string& s, int n = 39) {
    return s + std::string(n - s.size(), ' ');
  }
  std::string Label() const {
    auto found = platform::FindFiles("A:\\*.*", platform::kAttrVolume);
    return found.empty() ? "" : found[0].name;
  }

  TempDir tmp_;
  Configuration config_;
  Library library_;
  Pass pass_;
  std::unique_ptr<DriveMapping> drive_;
  HeadlessBackend* console_ = nullptr;
  int result_ = -99;
};

TEST_F(DialogTest, RowsAndDefaultsWithoutWildcardOrLibrarySets) {
  ASSERT_TRUE(RunUntilKeysEnd(std::string(5, '\r')));
  struct {
    int row;
    const char* prompt;
    const char* value;
  } rows[] = {
      {5, "対象ドライブ/ディレクトリ      : ", "A:\\"},
      {6, "DISK名      V=VolumeLabel N=無 : ", "V"},
      {7, "ディレクトリサーチ   N=無 Y=有 : ", "Y"},
      {8, "作成するカードファイル         : ", "tmpcard.tvk"},
      {9, "カードのマージレベル     0～3  : ", "1"},
      {11, "以上の内容でミスが   N=無 Y=有 : ", "Y"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(Row(r.row).substr(4, 33), Sjis(r.prompt));
    EXPECT_EQ(Value(r.row), Padded(r.value));
    EXPECT_EQ(Screen().cells[r.row][4].attr, 7);
  }
  EXPECT_EQ(Row(10), std::string(80, ' '));
  EXPECT_NE(Row(19).find(Sjis("対象のフロッピーをドライブ A:に準備して下さい")), std::string::npos);
  EXPECT_EQ(Screen().cursorX, 37);
  EXPECT_EQ(Screen().cursorY, 11);
  EXPECT_TRUE(Screen().cursorShown);
}

TEST_F(DialogTest, AllRowsPutTheConfirmationOnRow13) {
  config_.settings.WILDCARD = "*.LZH";
  config_.settings.librarySetGiven = true;
  config_.settings.librarySetNames = "NIFTY";
  pass_.diskName = "MYDISK";
  config_.settings.DISKNO = -2;
  config_.settings.SEARCH = 0;
  ASSERT_TRUE(RunUntilKeysEnd(std::string(7, '\r')));
  EXPECT_EQ(Row(6).substr(4, 33), Sjis("ワイルドカード                 : "));
  EXPECT_EQ(Value(6), Padded("*.LZH"));
  EXPECT_EQ(Value(7), Padded("MYDISK"));
  EXPECT_EQ(Value(8), Padded("N"));
  EXPECT_EQ(Row(11).substr(4, 33), Sjis("ライブラリセット名             : "));
  EXPECT_EQ(Value(11), Padded("NIFTY"));
  EXPECT_EQ(Row(13).substr(4, 33), Sjis("以上の内容でミスが   N=無 Y=有 : "));
  EXPECT_EQ(Screen().cursorY, 13);
  EXPECT_FALSE(library_.reloadPending) << "the same names need no reload";
}

TEST_F(DialogTest, LibrarySetChangeAsksForAReload) {
  config_.settings.librarySetGiven = true;
  config_.settings.librarySetNames = "NIFTY";
  ASSERT_TRUE(RunUntilKeysEnd(std::string(5, '\r') + Replace("PCVAN")));
  EXPECT_EQ(config_.settings.librarySetNames, "PCVAN");
  EXPECT_TRUE(library_.reloadPending);
}

TEST_F(DialogTest, DiskInputs) {
  struct {
    const char* typed;
    int disk;
    const char* name;
  } cases[] = {
      {"v", -1, ""},     {"V", -1, ""},  {"n", 0, ""},      {"12", 12, ""},
      {" 999", 999, ""}, {"-1", -1, ""}, {"-2", -2, "OLD"}, {"DISK-A", -2, "DISK-A"},
      {"", -2, ""},      {"0", -2, "0"}, {"NO", -2, "NO"},  {"3X", 3, "OLD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUp();
    pass_.diskName = "OLD";
    ASSERT_TRUE(RunUntilKeysEnd(kEnter + Replace(c.typed)));
    EXPECT_EQ(config_.settings.DISKNO, c.disk);
    if (c.disk == -2 || *c.name) {
      EXPECT_EQ(pass_.diskName, c.name);
    }
    EXPECT_EQ(Screen().cursorY, 7) << "on to the search row";
  }
}

TEST_F(DialogTest, OutOfRangeDiskNumbersAreRejectedAndOfferN) {
  for (const char* typed : {"-3", "1000", "99999999999999999999"}) {
    SCOPED_TRACE(typed);
    SetUp();
    // The key after the rejected input ends the error pause.
    ASSERT_TRUE(RunUntilKeysEnd(kEnter + Replace(typed) + "x"));
    EXPECT_EQ(config_.settings.DISKNO, 0);
    EXPECT_EQ(Screen().cursorY, 6) << "the disk row again";
    EXPECT_EQ(Value(6), Padded("N"));
    EXPECT_EQ(console_->bells, 1) << "the console cue of the error pause";
  }
}

TEST_F(DialogTest, RejectedMergeLevelIsOfferedAgain) {
  ASSERT_TRUE(RunUntilKeysEnd(std::string(4, '\r') + Replace("7") + "x"));
  EXPECT_EQ(config_.settings.MRGLEVEL, 7);
  EXPECT_EQ(Screen().cursorY, 9);
  EXPECT_EQ(Value(9), Padded("7"));

  SetUp();
  ASSERT_TRUE(RunUntilKeysEnd(std::string(4, '\r') + Replace("7") + "x" + Replace("3")));
  EXPECT_EQ(config_.settings.MRGLEVEL, 3);
  EXPECT_EQ(Screen().cursorY, 11);
}

TEST_F(DialogTest, SearchTakesOnlyNOrY) {
  ASSERT_TRUE(RunUntilKeysEnd(std::string(2, '\r') + Replace("YES") + "x" + Replace("n")));
  EXPECT_EQ(config_.settings.SEARCH, 0);
  EXPECT_EQ(Screen().cursorY, 8);
  EXPECT_EQ(console_->bells, 1);
}

TEST_F(DialogTest, EnterOnTheConfirmationKeepsYAndStartsAgain) {
  ASSERT_TRUE(RunUntilKeysEnd(Replace("a:\\sub") + std::string(4, '\r') + kEnter));
  EXPECT_EQ(config_.settings.targetPath, "A:\\SUB");
  EXPECT_EQ(Screen().cursorY, 5) << "back on the first row";
  EXPECT_EQ(Value(5), Padded("A:\\SUB"));
  EXPECT_EQ(Screen().cells[4][1].attr & 0xFF, 4) << "the empty main box";
  EXPECT_EQ(Row(19).find(Sjis("ドライブ A:")), std::string::npos) << "message area cleared";

  SetUp();
  ASSERT_TRUE(RunUntilKeysEnd(std::string(5, '\r') + Replace("Q")));
  EXPECT_EQ(Screen().cursorY, 11) << "an unexpected answer is asked again";
  EXPECT_EQ(console_->bells, 0);
}

// The editor keeps 39 cells; a longer value is cut there, never through a double-byte character.
TEST_F(DialogTest, ALongValueIsCutToWholeCharactersOfTheField) {
  const std::string kanji = Sjis("漢");
  // The kanji at 38-39.
  config_.settings.targetPath = "A:\\" + std::string(35, 'D') + kanji + "XYZ";
  console_->Type(kEnter + kEsc);
  EXPECT_EQ(RunScanDialog(config_, library_, pass_), 1);
  EXPECT_EQ(config_.settings.targetPath, "A:\\" + std::string(35, 'D'));
}

// Start-up lets through values of up to kDialogValueMax bytes; each comes back whole.
TEST_F(DialogTest, ValuesAtTheFieldLimitComeBackWhole) {
  const std::string kanji = Sjis("漢");
  const std::string target = "A:\\" + std::string(34, 'D') + kanji;  // the kanji at 38-39
  const std::string wildcard = "*.LZH " + std::string(33, '?');
  const std::string card = "C:\\" + std::string(30, 'c') + "\\" + kanji + ".tv";
  const std::string sets = "FORUM1," + std::string(32, 'S');
  ASSERT_EQ(target.size(), kDialogValueMax);
  ASSERT_EQ(wildcard.size(), kDialogValueMax);
  ASSERT_EQ(card.size(), kDialogValueMax);
  ASSERT_EQ(sets.size(), kDialogValueMax);
  config_.settings.targetPath = target;
  config_.settings.WILDCARD = wildcard;
  config_.settings.cardPath = card;
  config_.settings.librarySetGiven = true;
  config_.settings.librarySetNames = sets;
  ASSERT_TRUE(RunUntilKeysEnd(std::string(7, '\r')));
  EXPECT_EQ(Screen().cursorY, 13) << "on the confirmation";
  EXPECT_EQ(config_.settings.targetPath, target);
  EXPECT_EQ(config_.settings.WILDCARD, wildcard);
  EXPECT_EQ(config_.settings.cardPath, card);
  EXPECT_EQ(config_.settings.librarySetNames, sets);
  EXPECT_FALSE(library_.reloadPending);
  EXPECT_EQ(Value(9), card) << "inside the frame";
}

TEST_F(DialogTest, EscInAFieldKeepsWhatWasEdited) {
  config_.settings.WILDCARD = " ";
  console_->Type(Replace("b:\\x") + kEnter + kEsc);
  EXPECT_EQ(RunScanDialog(config_, library_, pass_), 1);
  EXPECT_EQ(config_.settings.targetPath, "B:\\X");
  EXPECT_EQ(config_.settings.WILDCARD, "*.*") << "an empty wildcard stands for all files";
}

TEST_F(DialogTest, TheLabelIsShownAndYStarts) {
  ASSERT_TRUE(RunUntilKeysEnd(std::string(5, '\r') + Replace("N")));
  EXPECT_EQ(Row(18).substr(16, 47), Sjis("対象のフロッピーのボリュームラベルは ありません"));
  EXPECT_EQ(Screen().cells[18][53].attr, 2);

  SetUp();
  ASSERT_EQ(platform::CreateVolumeLabel('A', "FLOPPY1"), 0);
  console_->Type(std::string(5, '\r') + Replace("N") + "y");
  EXPECT_EQ(RunScanDialog(config_, library_, pass_), 0);
  EXPECT_EQ(pass_.volumeLabel, "FLOPPY1");
  EXPECT_EQ(Row(18), std::string(80, ' ')) << "message area cleared";
}

TEST_F(DialogTest, NOnTheLabelChoiceStartsAgain) {
  ASSERT_TRUE(RunUntilKeysEnd(std::string(5, '\r') + Replace("N") + "n"));
  EXPECT_EQ(Screen().cursorY, 5);
  EXPECT_EQ(Row(18).find(Sjis("ボリュームラベル")), std::string::npos);
}

TEST_F(DialogTest, VSetsTheVolumeLabel) {
  ASSERT_TRUE(RunUntilKeysEnd(std::string(5, '\r') + Replace("N") + "v" + "NEWLABEL\r"));
  EXPECT_EQ(Label(), "NEWLABEL");
  EXPECT_EQ(pass_.volumeLabel, "NEWLABEL");
  EXPECT_EQ(Row(18).substr(16, 45), Sjis("対象のフロッピーのボリュームラベルは NEWLABEL"));
  EXPECT_EQ(Screen().cells[18][53].attr, 6);
}

TEST_F(DialogTest, LabelEntryScreenAndAnEmptyEntryKeepTheLabel) {
  ASSERT_EQ(platform::CreateVolumeLabel('A', "OLD"), 0);
  pass_.volumeLabel = "OLD";
  console_->Type(std::string(11, '\x07'));
  EXPECT_THROW(AskVolumeLabel('A', pass_.volumeLabel), std::runtime_error);
  EXPECT_EQ(Row(19).substr(26, 28), Sjis("ﾎﾞﾘｭｰﾑﾗﾍﾞﾙを指定してください"));
  EXPECT_EQ(Row(20).substr(34, 11), std::string(11, ' '));
  EXPECT_EQ(Row(21).substr(34, 11), "-----------");

  SetUp();
  ASSERT_EQ(platform::CreateVolumeLabel('A', "OLD"), 0);
  console_->Type(std::string(11, '\x07') + kEnter);
  EXPECT_EQ(AskVolumeLabel('A', "OLD"), 0);
  EXPECT_EQ(Label(), "OLD");

  console_->Type("X" + kEsc);
  EXPECT_EQ(AskVolumeLabel('A', "OLD"), -1);
  EXPECT_EQ(Label(), "OLD");
}

TEST_F(DialogTest, ARefusedLabelIsReportedAndAskedForAgain) {
  ASSERT_EQ(platform::CreateVolumeLabel('A', "OLD"), 0);
  std::string messageRow;
  std::uint64_t waitedMs = 0;
  const std::uint64_t start = console_->clock.ms;
  console_->onIdle = [&] {
    if (messageRow.empty()) messageRow = Row(20);
    waitedMs = console_->clock.ms - start;
  };
  console_->Type(Replace("A*B").substr(29));  // 11 deletes, the name, Enter
  EXPECT_THROW(AskVolumeLabel('A', "OLD"), std::runtime_error);
  EXPECT_NE(messageRow.find(Sjis("指定した名前に誤りがあります")), std::string::npos);
  EXPECT_GE(waitedMs, 4000u);
  EXPECT_LE(waitedMs, 5000u);
  EXPECT_EQ(Row(20).substr(34, 11), Padded("OLD", 11)) << "the typed text is dropped";
}

TEST_F(DialogTest, ATargetWithoutDriveUsesTheCurrentDrive) {
  TempDir c;
  DriveMapping driveC('C', c.str());
  ASSERT_EQ(platform::CreateVolumeLabel('C', "SYSTEM"), 0);
  ASSERT_TRUE(RunUntilKeysEnd(Replace("\\") + std::string(4, '\r')));
  EXPECT_EQ(Row(19).find(Sjis("ドライブ")), std::string::npos) << "no floppy message";

  SetUp();
  ASSERT_TRUE(RunUntilKeysEnd(Replace("\\") + std::string(4, '\r') + Replace("N")));
  EXPECT_EQ(Row(18).substr(16, 43), Sjis("対象のフロッピーのボリュームラベルは SYSTEM"));
}

}  // namespace
}  // namespace tovik
