// A library load set up in a fresh temporary directory: drive L holds the fixture lists,
// drive W the configuration, the work files and the cache.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/settings.h"
#include "library/library.h"
#include "library/library_record.h"
#include "scan/file_table.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace tovik::testing {

inline std::string FixturePath(const std::string& relative) {
  return std::string(TOVIK_FIXTURES) + "/library/" + relative;
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A recording UI that also keeps the activity marks in order: H hollow, S solid.
struct MarkRecordingUi : RecordingUi {
  std::string marks;
  void ShowActivity(bool hollow) override { marks += hollow ? 'H' : 'S'; }
};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "W");
    std::filesystem::copy(FixturePath("lists"), dir.path() / "L",
                          std::filesystem::copy_options::recursive);
    lists = std::make_unique<DriveMapping>('L', (dir.path() / "L").string());
    work = std::make_unique<DriveMapping>('W', (dir.path() / "W").string());
    dir.Write("W/tovik.cfg", ReadHostFile(FixturePath("tovik.cfg")));
    ReadConfiguration();
    library.block.assign(kLibraryBlockBytes, 0);
    AllocateFileTable(pass.fileTable, 256);
  }

  // Reads W:\tovik.cfg as the loader does, over the settings so far and with no templates
  // before its own; the work files lie on drive W.
  void ReadConfiguration() {
    auto refuse = [](int line, const std::string&) { FAIL() << "cfg line " << line; };
    config.templates = ListTemplates{};
    config.settingsPath = "W:\\tovik.cfg";
    ASSERT_TRUE(ReadSettingsFile(config.settingsPath, config, refuse));
    config.workFiles.entries = "W:\\tovikLB~.$$$";
    config.workFiles.pages = "W:\\tovikPT~.$$$";
    config.workFiles.listPaths = "W:\\tovikLN~.$$$";
  }

  std::string Work(const std::string& name) const { return dir.Read("W/" + name); }
  bool WorkExists(const std::string& name) const {
    return std::filesystem::exists(dir.path() / "W" / name);
  }
  void SetFiles(std::initializer_list<const char*> dottedNames) {
    pass.fileCount = 0;
    for (const char* n : dottedNames) {
      std::string form = ToDirectoryForm(n);
      FileRecord& record = pass.fileTable[pass.fileCount++];
      std::memcpy(record.name, form.data(), 12);
      record.link = 1234;  // matching must reset it
    }
  }

  TempDir dir;
  std::unique_ptr<DriveMapping> lists, work;
  Configuration config;
  Library library;
  Pass pass;
  MarkRecordingUi ui;
};

}  // namespace tovik::testing
