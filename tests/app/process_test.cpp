// The real program, started as a user would start it, for the ends before the screen is used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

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
    std::filesystem::create_directories(dir_.path() / "work");
  }
  struct Options {
    // NAME=value; the locale when none is given is C.UTF-8.
    std::vector<std::string> locale = {"LC_ALL=C.UTF-8"};
    rlim_t fileHandles = 0;        // the descriptor limit of the run; 0 leaves it as it is
    std::vector<std::string> env;  // more NAME=value
  };
  // Runs the copy in a session of its own, without a controlling terminal and with standard
  // input from /dev/null, so that a run never reaches the terminal of whoever runs the tests.
  Outcome Run(std::vector<std::string> args) { return Run(std::move(args), Options{}); }
  Outcome Run(std::vector<std::string> args, const Options& options) {
    std::string outPath = (dir_.path() / "out.txt").string();
    std::string errPath = (dir_.path() / "err.txt").string();
    args.insert(args.begin(), program_);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The work directory on a drive, so that its names fit whatever the host path's length; the
    // drive does not reach the program.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TOVIK_DRIVE_W=" + dir_.str() + "/work",
                                    "TMP=W:\\"};
    env.insert(env.end(), options.locale.begin(), options.locale.end());
    env.insert(env.end(), options.env.begin(), options.env.end());
    if (const char* locales = std::getenv("LOCPATH"))
      env.push_back(std::string("LOCPATH=") + locales);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    Outcome outcome;
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(126);
      close(in);
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      close(out);
      close(err);
      if (options.fileHandles != 0) {
        struct rlimit limit = {options.fileHandles, options.fileHandles};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
      }
      execve(program_.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (pid > 0) {
      int wstatus = 0;
      waitpid(pid, &wstatus, 0);
      if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
    }
    outcome.out = dir_.Read("out.txt");
    outcome.err = dir_.Read("err.txt");
    return outcome;
  }
  // The work files ("tovik??~.$$$") in TMP, links included.
  std::vector<std::string> WorkFilesLeft() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "work")) {
      std::string name = entry.path().filename().string();
      if (name.size() == 12 && name.starts_with("tovik") && name.ends_with("~.$$$"))
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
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
    Options options;
    options.env = {"TOVIK_DRIVE_C=" + c};
    Outcome run = Run({}, options);
    EXPECT_EQ(run.status, 255) << c;
    EXPECT_EQ(run.out, "tovik.cfg(1) syntax error\n") << c;
  }
  // A drive that reaches the program's directory serves as well.
  Options options;
  options.env = {"TOVIK_DRIVE_C=" + elsewhere.string(), "TOVIK_DRIVE_P=" + dir_.str()};
  Outcome run = Run({}, options);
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
  EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{}) << "the check's work files are gone";
}

TEST_F(ProgramRun, TooFewFileHandlesAreReported) {
  // Five descriptors: the streams and two work files; the third work file finds none free.
  dir_.Write("tovik.cfg", "DESTCARD=cards.tvk\r\n");
  for (const char* locale : {"LC_ALL=C.UTF-8", "LANG=C"}) {
    Options options;
    options.locale = {locale};
    options.fileHandles = 5;
    Outcome run = Run({}, options);
    EXPECT_EQ(run.status, 1) << locale;
    EXPECT_TRUE(run.err.starts_with("CONFIG.SYSのFILESの数が足りません\n"))
        << locale << ": " << run.err;
    EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{}) << locale;
  }
}

TEST_F(ProgramRun, MessagesComeInUtf8WhereTheLocaleCannotHoldJapanese) {
  dir_.Write("tovik.cfg", "; defaults\r\n");
  const std::vector<std::vector<std::string>> locales = {
      {"LANG=C"}, {"LC_ALL=POSIX"}, {}, {"LANG=C.UTF-8"}, {"LC_ALL=C", "LANG=C.UTF-8"}};
  for (const std::vector<std::string>& locale : locales) {
    Options options;
    options.locale = locale;
    Outcome run = Run({"-x"}, options);
    std::string named = locale.empty() ? "no locale" : locale.front();
    EXPECT_EQ(run.status, 1) << named;
    EXPECT_EQ(run.err, kUsage) << named;
  }
}

TEST_F(ProgramRun, MessagesComeInTheSetOfAJapaneseLocale) {
  locale_t eucJp = newlocale(LC_CTYPE_MASK, "ja_JP.eucJP", locale_t(0));
  if (eucJp == locale_t(0)) GTEST_SKIP() << "the locale ja_JP.eucJP is not installed";
  freelocale(eucJp);
  dir_.Write("tovik.cfg", "; defaults\r\n");
  Options options;
  options.locale = {"LANG=ja_JP.eucJP"};
  Outcome run = Run({"-x"}, options);
  EXPECT_EQ(run.status, 1);
  // "Usage: tovik [-Nカードファイル名] ..." in EUC-JP.
  EXPECT_NE(run.err.find("Usage: tovik [-N\xA5\xAB\xA1\xBC\xA5\xC9\xA5\xD5\xA5\xA1\xA5\xA4"
                         "\xA5\xEB\xCC\xBE] "),
            std::string::npos)
      << run.err;
}

TEST_F(ProgramRun, AWorkFileNameHeldByALinkOrAnotherUserIsNamed) {
  dir_.Write("tovik.cfg", "DESTCARD=cards.tvk\r\n");
  dir_.Write("elsewhere", "not a work file");
  const std::string held = (dir_.path() / "work" / "tovikVD~.$$$").string();
  struct Case {
    const char* what;
    bool (*make)(const std::string& target, const std::string& path);
  } cases[] = {
      {"symbolic link",
       [](const std::string& target, const std::string& path) {
         return symlink(target.c_str(), path.c_str()) == 0;
       }},
      {"file of another user",
       [](const std::string& target, const std::string& path) {
         std::filesystem::copy_file(target, path);
         return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(held);
    if (!c.make((dir_.path() / "elsewhere").string(), held)) {
      std::cout << "(" << c.what << ": needs root, left out)\n";
      continue;
    }
    Outcome run = Run({});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_TRUE(
        run.err.starts_with("テンポラリのディレクトリかファイルの指定に誤りがあります\n"
                            "tovik:テンポラリファイル " +
                            held + " は他のユーザーのものかリンクなので使えません\n"))
        << c.what << ": " << run.err;
    EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{"tovikVD~.$$$"})
        << c.what << ": only this run's work files are removed";
    EXPECT_EQ(dir_.Read("elsewhere"), "not a work file") << c.what;
  }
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
      {{"TERM=dumb"}, "tovik:端末 TERM=dumb はカーソルを動かせないため画面を表示できません\n"},
      {{"TERM=no-such-terminal"}, "tovik:端末の種類 TERM=no-such-terminal が分かりません\n"},
      {{}, "tovik:端末の種類(TERM)が設定されていません\n"},
      // A known type, but standard input is not a terminal and there is no controlling one.
      {{"TERM=xterm"}, "tovik:キー入力と画面に使える端末がありません\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("TOVIK_DRIVE_A=" + (dir_.path() / "disk").string());
    Options options;
    options.env = env;
    Outcome run = Run({}, options);
    SCOPED_TRACE(c.env.empty() ? "no TERM" : c.env[0]);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no escape sequence in the output";
  }
}

}  // namespace
}  // namespace tovik
