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
  // Runs the copy in a session of its own, without a controlling terminal, so that a run
  // never reaches the terminal of whoever runs the tests.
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
    std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "TMP=" + dir_.str()};
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    if (posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0) {
      int wstatus = 0;
      waitpid(pid, &wstatus, 0);
      if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
    }
    posix_spawnattr_destroy(&attributes);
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

TEST_F(ProgramRun, MissingConfigurationEndsAtOnce) {
  Outcome run = Run({"-x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "TOVIK.CFG が見つかりません");
}

TEST_F(ProgramRun, FailedChecksEndBeforeTheScreenIsTaken) {
  // No lister beside the copy nor on PATH; the work files go to TMP, the fresh directory.
  dir_.Write("tovik.cfg", "DESTCARD=cards.tvk\r\n");
  Outcome run = Run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "arkliz.comのバージョンが違います。\n"
            "tvk135f.lzh に同梱されている、arkliz v1.1 を使用してください。\n");
  EXPECT_EQ(run.out, "\a");  // the cue, and no terminal control sequence
}

TEST_F(ProgramRun, TerminalsThatCannotShowTheScreenAreRefused) {
  // Past the checks: a configuration and a lister that answers the version query.
  dir_.Write("tovik.cfg", "DESTDIR=A:\\\r\nDESTCARD=cards.tvk\r\n");
  dir_.Write("arkliz", "#!/bin/sh\n[ \"$1\" = -v ] && exit 11\nexit 0\n");
  std::filesystem::permissions(dir_.path() / "arkliz", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir_.path() / "disk");
  struct Case {
    std::vector<std::string> env;
    const char* message;
  } cases[] = {
      {{"TERM=dumb"}, "tovik:端末 TERM=dumb はカーソルを動かせないため画面を表示できません"},
      {{"TERM=no-such-terminal"}, "tovik:端末の種類 TERM=no-such-terminal が分かりません"},
      {{}, "tovik:端末の種類(TERM)が設定されていません"},
      // A known type, but standard input is not a terminal and there is no controlling one.
      {{"TERM=xterm"}, "tovik:キー入力と画面に使える端末がありません"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("TOVIK_DRIVE_A=" + (dir_.path() / "disk").string());
    Outcome run = Run({}, env);
    SCOPED_TRACE(c.env.empty() ? "no TERM" : c.env[0]);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no escape sequence in the output";
  }
}

}  // namespace
}  // namespace tovik
