// A library load set up in a fresh temporary directory: drive L holds the fixture lists,
// drive W the configuration, the work files and the cache.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/run_control.h"
#include "config/settings.h"
#include "console/backend.h"
#include "library/library_record.h"
#include "scan/file_table.h"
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

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "W");
    std::filesystem::copy(FixturePath("lists"), dir.path() / "L",
                          std::filesystem::copy_options::recursive);
    lists = std::make_unique<DriveMapping>('L', (dir.path() / "L").string());
    work = std::make_unique<DriveMapping>('W', (dir.path() / "W").string());
    ResetSettings();
    dir.Write("W/tovik.cfg", ReadHostFile(FixturePath("tovik.cfg")));
    settingsPath = "W:\\tovik.cfg";
    blankLine = std::string(79, ' ');
    auto refuse = [](int line, const std::string&) { FAIL() << "cfg line " << line; };
    ASSERT_TRUE(ReadSettingsFile(settingsPath, runConfiguration, refuse));
    workFiles.entries = "W:\\tovikLB~.$$$";
    workFiles.pages = "W:\\tovikPT~.$$$";
    workFiles.listPaths = "W:\\tovikLN~.$$$";
    libraryBlock.assign(kLibraryBlockBytes, 0);
    AllocateFileTable(256);
    fileCount = 0;
    console = &UseHeadlessConsole();
  }

  std::string Work(const std::string& name) const { return dir.Read("W/" + name); }
  bool WorkExists(const std::string& name) const {
    return std::filesystem::exists(dir.path() / "W" / name);
  }
  void SetFiles(std::initializer_list<const char*> dottedNames) {
    fileCount = 0;
    for (const char* n : dottedNames) {
      std::string form = ToDirectoryForm(n);
      std::memcpy(fileTable[fileCount].name, form.data(), 12);
      fileTable[fileCount++].link = 1234;  // matching must reset it
    }
  }

  TempDir dir;
  std::unique_ptr<DriveMapping> lists, work;
  HeadlessBackend* console = nullptr;
};

}  // namespace tovik::testing
