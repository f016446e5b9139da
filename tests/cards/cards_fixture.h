// A fresh pass state for card-writer tests: work files on drive W:, the disk on drive D:,
// default settings, an empty FileTable, an empty library and a recording UI.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cards/field_sources.h"
#include "config/settings.h"
#include "library/library.h"
#include "platform/syscalls.h"
#include "scan/file_table.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace tovik::testing {

class CardsTest : public ::testing::Test {
 protected:
  CardsTest()
      : work_(MakeDir("work")),
        disk_(MakeDir("disk")),
        workDrive_('W', work_),
        diskDrive_('D', disk_) {
    config.settings.workDirectory = "W:\\";
    config.settings.targetPath = "D:\\";
    config.workFiles.listing = "W:\\tovikVD~.$$$";
    config.workFiles.entries = "W:\\tovikLB~.$$$";
    config.workFiles.newCards = "W:\\tovikCD~.$$$";
    config.workFiles.listPaths = "W:\\tovikLN~.$$$";
    pass.target = "D:\\";
    AllocateFileTable(pass.fileTable, 256);
  }
  ~CardsTest() override { platform::Sys() = platform::RealSysCalls(); }

  std::string MakeDir(const std::string& name) {
    std::filesystem::create_directories(tmp_.path() / name);
    return tmp_.str() + "/" + name;
  }

  // Appends a record to the FileTable.
  void AddRecord(const std::string& name12, int link) {
    FileRecord& r = pass.fileTable[pass.fileCount++];
    ASSERT_EQ(name12.size(), 12u);
    std::copy(name12.begin(), name12.end(), r.name);
    r.link = link;
  }

  void WriteWork(const std::string& name, const std::string& bytes) {
    tmp_.Write("work/" + name, bytes);
  }
  std::string ReadWork(const std::string& name) { return tmp_.Read("work/" + name); }
  void WriteDisk(const std::string& name, const std::string& bytes) {
    tmp_.Write("disk/" + name, bytes);
  }

  Configuration config;
  Pass pass;
  Library library;
  RecordingUi ui;

  TempDir tmp_;
  std::string work_, disk_;
  DriveMapping workDrive_, diskDrive_;
};

}  // namespace tovik::testing
