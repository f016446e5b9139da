// A card file, a deletion file and a work directory on a mapped drive, for MergeCards tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_control.h"
#include "config/settings.h"
#include "console/backend.h"
#include "merge/card_builder.h"
#include "merge/card_merge.h"
#include "merge/card_scan.h"
#include "scan/file_table.h"
#include "support/temp_dir.h"

namespace tovik::testing {

class MergeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    std::filesystem::create_directories(dir.path() / "WORK");
    settings.cardPath = "M:\\CARDS.TVK";
    settings.workDirectory = "M:\\WORK\\";
    workFiles.newCards = "M:\\WORK\\tovikCD~.$$$";
    settings.DISKLINE = 3;
    settings.DISKNO = -2;
    diskName = "D1";
    volumeLabel = "";
    console = &UseHeadlessConsole();
  }

  // Writes the card file (when given) and the new-cards file, then merges at the level.
  void Merge(int level, const std::string* oldCards, const std::string& newCards) {
    if (oldCards) dir.Write("CARDS.TVK", *oldCards);
    dir.Write("WORK/tovikCD~.$$$", newCards);
    settings.MRGLEVEL = level;
    MergeCards();
  }

  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(dir.path() / relative);
  }
  std::string Cards() const { return dir.Read("CARDS.TVK"); }
  // The deletion file takes the extension ".del" as written, beside "CARDS.TVK".
  std::string DeletionName() const {
    return std::filesystem::exists(dir.path() / "CARDS.del") ? "CARDS.del" : "CARDS.DEL";
  }
  bool DeletionExists() const { return Exists(DeletionName()); }
  std::string Deleted() const { return dir.Read(DeletionName()); }
  std::string Row(int y) const { return Screen().RowText(y); }

  HeadlessBackend* console = nullptr;
  TempDir dir;
  DriveMapping drive{'M', dir.str()};
};

}  // namespace tovik::testing
