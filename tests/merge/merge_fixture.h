// A card file, a deletion file and a work directory on a mapped drive, for MergeCards tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "merge/card_builder.h"
#include "merge/card_merge.h"
#include "merge/card_scan.h"
#include "platform/exit_request.h"
#include "scan/file_table.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace tovik::testing {

// A recording UI whose waits for a key can run a step of the test; they tell whether ESC came.
struct MergeUi : RecordingUi {
  std::function<bool()> onWait;
  bool EscapeWithin(int milliseconds) override {
    return onWait ? onWait() : RecordingUi::EscapeWithin(milliseconds);
  }
};

class MergeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "WORK");
    config.settings.cardPath = "M:\\CARDS.TVK";
    config.settings.workDirectory = "M:\\WORK\\";
    config.workFiles.newCards = "M:\\WORK\\tovikCD~.$$$";
    config.settings.DISKLINE = 3;
    config.settings.DISKNO = -2;
    pass.diskName = "D1";
  }

  // Writes the card file (when given) and the new-cards file, then merges at the level.
  void Merge(int level, const std::string* oldCards, const std::string& newCards) {
    if (oldCards) dir.Write("CARDS.TVK", *oldCards);
    dir.Write("WORK/tovikCD~.$$$", newCards);
    config.settings.MRGLEVEL = level;
    MergeNow();
  }
  // Merges the files as they are, with the settings and the pass as they are.
  void MergeNow() { result = MergeCards(MergeRequestFor(config, pass), ui); }
  std::optional<platform::CardFileLock> Lock() {
    return LockCardFileForPass(MergeRequestFor(config, pass), ui);
  }
  bool Shown(const std::string& event) const {
    return std::find(ui.events.begin(), ui.events.end(), event) != ui.events.end();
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

  Configuration config;
  Pass pass;
  MergeUi ui;
  MergeResult result;
  TempDir dir;
  DriveMapping drive{'M', dir.str()};
};

}  // namespace tovik::testing
