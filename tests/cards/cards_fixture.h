// A fresh pass state for card-writer tests: work files on drive W:, the disk on drive D:, a
// headless console, default settings and an empty FileTable.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cards/field_sources.h"
#include "config/settings.h"
#include "console/backend.h"
#include "platform/syscalls.h"
#include "scan/file_table.h"
#include "support/temp_dir.h"

namespace tovik::testing {

class CardsTest : public ::testing::Test {
 protected:
  CardsTest()
      : work_(MakeDir("work")),
        disk_(MakeDir("disk")),
        workDrive_('W', work_),
        diskDrive_('D', disk_) {
    ResetSettings();
    settings.workDirectory = "W:\\";
    settings.targetPath = "D:\\";
    workFiles.listing = "W:\\tovikVD~.$$$";
    workFiles.entries = "W:\\tovikLB~.$$$";
    workFiles.newCards = "W:\\tovikCD~.$$$";
    workFiles.listPaths = "W:\\tovikLN~.$$$";
    UseHeadlessConsole();
    AllocateFileTable(256);
    fileCount = 0;
    volumeLabel.clear();
    diskName.clear();
    ForgetLibraryListText();
  }
  ~CardsTest() override { platform::Sys() = platform::RealSysCalls(); }

  std::string MakeDir(const std::string& name) {
    std::filesystem::create_directories(tmp_.path() / name);
    return tmp_.str() + "/" + name;
  }

  // Appends a record to the FileTable.
  void AddRecord(const std::string& name12, int link) {
    FileRecord& r = fileTable[fileCount++];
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

  TempDir tmp_;
  std::string work_, disk_;
  DriveMapping workDrive_, diskDrive_;
};

}  // namespace tovik::testing
