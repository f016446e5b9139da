// Whole passes of the real program in tmux: a fresh directory per test with the program, its
// lister and configuration, a copy of the sample disk as drive A, a copy of the sample lists as
// drive L and the work directory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/tmux_harness.h"

namespace tovik::e2e {

using namespace std::chrono_literals;

// Time the program gets for any one step; generous for the sanitizer build.
inline constexpr std::chrono::milliseconds kStep = 20s;

// The dialog's prompts, as the screen shows them (UTF-8).
inline constexpr const char* kTargetPrompt = "対象ドライブ/ディレクトリ      : ";
inline constexpr const char* kDiskPrompt = "DISK名      V=VolumeLabel N=無 : ";
inline constexpr const char* kSearchPrompt = "ディレクトリサーチ   N=無 Y=有 : ";
inline constexpr const char* kCardPrompt = "作成するカードファイル         : ";
inline constexpr const char* kMergePrompt = "カードのマージレベル     0～3  : ";
inline constexpr const char* kConfirmPrompt = "以上の内容でミスが   N=無 Y=有 : ";
inline constexpr const char* kLabelChoice = "Y:作成開始   N:ﾊﾟﾗﾒｰﾀ再入力   V:ﾎﾞﾘｭｰﾑﾗﾍﾞﾙ設定";
inline constexpr const char* kRunFinished = "カードファイル作成終了 どれかキーを押してください";
inline constexpr const char* kQuitQuestion = "トヴィクカードユーティリティを終了しますか";

// Rows of the dialog without a wildcard or library-set field.
inline constexpr int kTargetRow = 5, kDiskRow = 6, kSearchRow = 7, kCardRow = 8, kMergeRow = 9,
                     kConfirmRow = 11;
inline constexpr int kValueColumn = 37;

// The test's directory, removed afterwards. Its name is a DOS 8.3 name ("TVa1B2c3"): the
// program keeps its own directory as a DOS path for the whole run, and an alias could still
// move if another test's directory beside it gave the same one.
class PassDir {
 public:
  PassDir();
  ~PassDir();
  PassDir(const PassDir&) = delete;
  PassDir& operator=(const PassDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes (or replaces) a file below the directory, creating its parent directories.
  void Write(const std::string& relative, const std::string& bytes) const;
  // A file below the directory; "" when it is missing.
  std::string Read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

class PassTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // tovik.cfg: the sample configuration, each KEY=value of `overrides` replacing the line of
  // that key.
  void WriteConfig(const std::vector<std::string>& overrides = {});
  // Starts the program (a path relative to the test directory) in the test directory.
  std::unique_ptr<TmuxSession> Start(const std::string& program = "./tovik");

  // Waits for `text` on `row`; false (with the screen in the failure message) on timeout.
  ::testing::AssertionResult Shows(TmuxSession& s, const std::string& text, int row);
  // Enter on every field from `firstRow` to the merge level, each once its prompt shows.
  ::testing::AssertionResult EnterThroughFields(TmuxSession& s, int firstRow = kTargetRow);
  // Enter at the target, then waits for the disk field.
  ::testing::AssertionResult ToDiskField(TmuxSession& s);
  // N at the confirmation, then waits for the label choice.
  ::testing::AssertionResult ConfirmAndWaitForLabelChoice(TmuxSession& s);
  // Y at the label choice, then waits for the end-of-pass message.
  ::testing::AssertionResult StartAndWaitForEnd(TmuxSession& s);
  // A whole pass with every default taken from `firstRow` on.
  ::testing::AssertionResult PassWithDefaults(TmuxSession& s, int firstRow = kTargetRow);
  // Answers the end-of-pass message and waits for the next dialog. The key is one the dialog
  // ignores, so it may be repeated in case it met the flush before the wait.
  ::testing::AssertionResult NextPass(TmuxSession& s);
  // ESC in the dialog's first field, Enter at the quit box: the program ends with status 0 and
  // the terminal as it was.
  ::testing::AssertionResult QuitFromDialog(TmuxSession& s);

  // Host path of a file on drive A, and of the test directory.
  std::string DiskPath(const std::string& relative) const;
  // A file of the test directory ("" when missing).
  std::string Read(const std::string& relative) const { return dir.Read(relative); }
  bool Exists(const std::string& relative) const;
  // An expected file of tests/fixtures/e2e_pass; a missing one fails the test loudly.
  std::string Expected(const std::string& name) const;
  // An expected report with its figures: "{FREE}" and "{TOTAL}" replaced by the free and total
  // bytes that the host reports for drive A, in the report's 9 right-aligned columns.
  std::string ExpectedReport(const std::string& name) const;
  // The names in the work directory (empty after the program ended).
  std::vector<std::string> WorkFiles() const;

  // Sets a file's modification time (UTC).
  static void SetTime(const std::string& hostPath, const std::string& utc);
  // When TOVIK_E2E_SCREENS names a directory, the screen is written there as `name`.txt.
  static void SaveScreen(TmuxSession& s, const std::string& name);

  PassDir dir;
};

}  // namespace tovik::e2e
