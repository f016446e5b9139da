// The real program, started as a user would start it, for the ends before the screen is used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace tovik {
namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// A copy of the built program in a fresh directory (the configuration lies beside the real
// executable, so a symbolic link would not do).
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = (dir_.path() / "tovik").string();
    std::filesystem::copy_file(TOVIK_PROGRAM, program_);
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }
  Outcome Run(std::vector<std::string> args, const std::vector<std::string>& moreEnv = {}) {
    std::string outPath = (dir_.path() / "out.txt").string();
    std::string errPath = (dir_.path() / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    args.insert(args.begin(), program_);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The work directory on a drive, so that its names fit whatever the host path's length; the
    // drive does not reach the program.
    std::filesystem::create_directories(dir_.path() / "work");
    std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin",
                                    "TOVIK_DRIVE_W=" + dir_.str() + "/work", "TMP=W:\\"};
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
      int wstatus = 0;
      waitpid(pid, &wstatus, 0);
      if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = dir_.Read("out.txt");
    outcome.err = dir_.Read("err.txt");
    return outcome;
  }
  testing::TempDir dir_;
  std::string program_;
};

const char kUsage[] =
    "\nVelmora トヴィク  カードユーティリティ v1.31  (C) the tovik developers\n"
    "Usage: tovik [-Nカードファイル名] [-Lライブラリセット] [dir]\n";

TEST_F(ProgramRun, UnknownOptionsShowTheUsage) {
  dir_.Write("tovik.cfg", "; defaults\r\n");
  for (std::string option : {"-x", "-"}) {
    Outcome run = Run({option});
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.err, kUsage) << option;
  }
}

TEST_F(ProgramRun, BadConfigurationListsItsLines) {
  dir_.Write("tovik.cfg", "MRGLEVEL=9\r\n; fine\r\nSEARCH\r\nDISKNO=5\r\n");
  Outcome run = Run({});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "tovik.cfg(1) syntax error\ntovik.cfg(3) syntax error\n");
}

TEST_F(ProgramRun, ConfigurationBesideTheProgramWhateverCMapsTo) {
  dir_.Write("tovik.cfg", "SEARCH\r\n");
  // C: elsewhere, and a configuration at the place the program's host path names on it.
  std::filesystem::path elsewhere = dir_.path() / "c-drive";
  dir_.Write("c-drive" + dir_.str() + "/tovik.cfg", "; fine\r\n");
  for (const std::string& c : {elsewhere.string(), (elsewhere / "missing").string()}) {
    Outcome run = Run({}, {"TOVIK_DRIVE_C=" + c});
    EXPECT_EQ(run.status, 255) << c;
    EXPECT_EQ(run.out, "tovik.cfg(1) syntax error\n") << c;
  }
  // A drive that reaches the program's directory serves as well.
  Outcome run = Run({}, {"TOVIK_DRIVE_C=" + elsewhere.string(), "TOVIK_DRIVE_P=" + dir_.str()});
  EXPECT_EQ(run.status, 255);
}

TEST_F(ProgramRun, MissingConfigurationEndsAtOnce) {
  Outcome run = Run({"-x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "TOVIK.CFG が見つかりません");
}

TEST_F(ProgramRun, FailedChecksEndBeforeTheScreenIsTaken) {
  // No lister beside the copy nor on PATH; the work files go to TMP, on the drive W:.
  dir_.Write("tovik.cfg", "DESTCARD=cards.tvk\r\n");
  Outcome run = Run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "arkliz.comのバージョンが違います。\n"
            "tvk135f.lzh に同梱されている、arkliz v1.1 を使用してください。\n");
  EXPECT_EQ(run.out, "\a");  // the cue, and no terminal control sequence
}

}  // namespace
}  // namespace tovik
