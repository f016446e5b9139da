// The stages of a pass on their own objects and a recording UI: this test is linked without the
// console, so a stage that drew on the screen or read a key would not even link.
#include "pass/catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "library/library.h"
#include "scan/file_table.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "text/encoding.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::DriveMapping;
using testing::RecordingUi;
using testing::TempDir;

std::string Cp932(const char* utf8) {
  return Utf8ToCp932(utf8).value();
}

// The cards of a card file: ten CR LF lines each.
std::vector<std::vector<std::string>> Cards(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::vector<std::string>> cards;
  for (std::size_t i = 0; i + 10 <= lines.size(); i += 10)
    cards.emplace_back(lines.begin() + i, lines.begin() + i + 10);
  EXPECT_EQ(lines.size() % 10, 0u) << "a card file holds whole cards";
  return cards;
}

std::vector<std::string> Names(const std::vector<std::vector<std::string>>& cards) {
  std::vector<std::string> names;
  for (const auto& card : cards) names.push_back(card[0].substr(0, 12));
  return names;
}

// The sample setup: its configuration and library lists; disks and work directories of the
// test's own. The real lister runs from the build.
class CataloguePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path examples = fs::path(TOVIK_FIXTURES).parent_path().parent_path() / "examples";
    fs::copy(examples / "disk", dir_.path() / "disk1", fs::copy_options::recursive);
    dir_.Write("disk2/ONLY2.TXT", "only on the second disk\r\n");
    dir_.Write("disk2/MEMO.TXT", "another memo\r\n");
    fs::copy(examples / "tovik.cfg", dir_.path() / "tovik.cfg");
    for (const char* work : {"work1", "work2"}) fs::create_directories(dir_.path() / work);
    lists_ = std::make_unique<DriveMapping>('L', (examples / "lists").string());
    driveA_ = std::make_unique<DriveMapping>('A', (dir_.path() / "disk1").string());
    driveB_ = std::make_unique<DriveMapping>('B', (dir_.path() / "disk2").string());
    driveW_ = std::make_unique<DriveMapping>('W', dir_.str());
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (std::string(TOVIK_BINARY_DIR) + "/bin:" + oldPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  // A configuration as start-up leaves it, with its own work directory and card file.
  Configuration ConfigurationFor(const std::string& work, const std::string& cardFile) {
    Configuration config;
    config.settingsPath = "W:\\tovik.cfg";
    EXPECT_TRUE(ReadSettingsFile(config.settingsPath, config, [](int line, const std::string&) {
      ADD_FAILURE() << "tovik.cfg line " << line;
    }));
    config.settings.workDirectory = "W:\\" + work + "\\";
    config.workFiles = WorkFilesIn(config.settings.workDirectory);
    config.settings.cardPath = "W:\\" + cardFile;
    return config;
  }
  static Pass PassOver(const Configuration& config, const std::string& target) {
    Pass pass;
    pass.target = target;
    AllocateFileTable(pass.fileTable, config.settings.MAXFILE);
    return pass;
  }
  static Library NewLibrary() {
    Library library;
    library.block.assign(kLibraryBlockBytes, 0);
    return library;
  }
  std::string Read(const std::string& name) const { return dir_.Read(name); }

  TempDir dir_;
  std::unique_ptr<DriveMapping> lists_, driveA_, driveB_, driveW_;
  std::string oldPath_;
};

TEST_F(CataloguePassTest, OnePassWritesACardPerFileWithItsLibraryEntry) {
  const Configuration config = ConfigurationFor("work1", "cards1.tvk");
  Library library = NewLibrary();
  Pass pass = PassOver(config, "A:\\");
  RecordingUi ui;
  CataloguePass(config, library, pass, ui);

  EXPECT_EQ(pass.volumeLabel, "SAMPLE01");
  EXPECT_EQ(pass.diskName, "SAMPLE01");
  const auto cards = Cards(Read("cards1.tvk"));
  ASSERT_EQ(cards.size(), pass.fileCount);
  EXPECT_EQ(Names(cards), (std::vector<std::string>{"FONT     LZH", "NOTE     DOC", "GAME     LZH",
                                                    "MEMO     TXT", "PHOTO    BIN", "README   TXT",
                                                    "TOOLS    ZIP"}));
  const auto& game = cards[2];
  EXPECT_NE(game[0].find("LZH"), std::string::npos);  // the lister's type column
  EXPECT_EQ(game[2], "SAMPLE01");
  EXPECT_EQ(game[3], "PCS00001 FORUMA:LIB1.LST");
  EXPECT_EQ(game[4].substr(0, 20), "GAME.EXE STAGE1.DAT ");
  EXPECT_EQ(game[6], Cp932("スペースゲーム 完全版"));
  EXPECT_EQ(cards[1][2], "SAMPLE01    SUB\\");

  // What the pass asked of the user, and nothing failed.
  EXPECT_EQ(ui.Count(RunningCount::FilesFound), pass.fileCount);
  EXPECT_GT(ui.Count(RunningCount::RecordsMatched), 0u);
  EXPECT_GT(ui.activityShown, 0u);
  for (const std::string& event : ui.events) {
    EXPECT_EQ(event.find("failed"), std::string::npos) << event;
    EXPECT_EQ(event.find("failure box"), std::string::npos) << event;
  }
  EXPECT_NE(Read("cards1.dfr").find("SAMPLE01"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.path() / "work1" / "tovikCD~.$$$"));  // merged, then removed
}

TEST_F(CataloguePassTest, TwoDisksGoIntoTwoCardFilesInOneProcess) {
  // Two runs' worth of objects side by side; nothing is reset between the passes.
  const Configuration first = ConfigurationFor("work1", "cards1.tvk");
  const Configuration second = ConfigurationFor("work2", "cards2.tvk");
  Library firstLibrary = NewLibrary(), secondLibrary = NewLibrary();
  RecordingUi ui;

  Pass one = PassOver(first, "A:\\");
  CataloguePass(first, firstLibrary, one, ui);
  const std::string firstCards = Read("cards1.tvk");

  Pass two = PassOver(second, "B:\\");
  CataloguePass(second, secondLibrary, two, ui);
  const auto secondCards = Cards(Read("cards2.tvk"));
  EXPECT_EQ(Names(secondCards), (std::vector<std::string>{"MEMO     TXT", "ONLY2    TXT"}));
  EXPECT_EQ(secondCards[0][6], Cp932("買い物メモ帳 サンプル"));  // its own library matched it
  EXPECT_EQ(secondCards[1][6], "only on the second disk");       // the text sample
  EXPECT_EQ(two.diskName, "");                                   // no label, no name
  EXPECT_EQ(Read("cards1.tvk"), firstCards);  // the second pass left the first file alone
  EXPECT_EQ(Read("cards1.dfr").find("ONLY2"), std::string::npos);

  // The first disk again, at its merge level 1: every card is there already.
  Pass again = PassOver(first, "A:\\");
  CataloguePass(first, firstLibrary, again, ui);
  EXPECT_EQ(Read("cards1.tvk"), firstCards);
  EXPECT_EQ(Names(Cards(Read("cards2.tvk"))), Names(secondCards));
  EXPECT_FALSE(fs::exists(dir_.path() / "cards1.del"));
}

}  // namespace
}  // namespace tovik
