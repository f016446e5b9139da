/*
 * Exercises the calls that face the host against the real system: environment, standard error,
 * child processes, disk figures and signals. Much of the state they touch belongs to the whole
 * process, so EnvValue and StderrUnder put back what they change. The Programs fixture maps drive
 * W: to a fresh temporary directory, and what a call did through a DOS path is then read back on
 * the host side. Child scripts leave their process ids in files there, which lets a test see
 * whether they have ended.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "platform/dos_path.h"
#include "platform/find.h"
#include "platform/signal_cleanup.h"
#include "support/temp_dir.h"
#include "sys_faults.h"

namespace tovik::platform {
namespace {

using testing::DriveMapping;
using testing::TempDir;

// Sets an environment variable for one test.
class EnvValue {
 public:
  // A null value removes the variable for the test. The old value is copied before the change,
  // since setenv and unsetenv may invalidate the string that getenv returned.
  EnvValue(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvValue() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  // Empty when the variable was not set before, so that the destructor removes it instead of
  // leaving it set to an empty string.
  std::optional<std::string> old_;
};

TEST(System, EnvironmentComesInCp932) {
  EnvValue tmp("TOVIK_TEST_VALUE", "/tmp/\xE6\x97\xA5\xE6\x9C\xAC");  // /tmp/日本
  EXPECT_EQ(GetEnv("TOVIK_TEST_VALUE"), "/tmp/\x93\xFA\x96\x7B");
  EnvValue none("TOVIK_TEST_NONE", nullptr);
  EXPECT_EQ(GetEnv("TOVIK_TEST_NONE"), std::nullopt);
  EnvValue snow("TOVIK_TEST_SNOW", "\xE2\x98\x83");
  // U+2603 has no CP932 form, and such a value reads as if the variable were not set.
  EXPECT_EQ(GetEnv("TOVIK_TEST_SNOW"), std::nullopt);
  EXPECT_LE(std::labs(long(NowSeconds()) - long(std::time(nullptr))), 1);
}

// What WriteStderr wrote under the locale that PrepareStderr found.
std::string StderrUnder(const char* locale, const std::string& text,
                        void (*write)(const std::string&) = WriteStderr) {
  TempDir tmp;
  std::string path = tmp.str() + "/err";
  int saved = dup(STDERR_FILENO);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  dup2(fd, STDERR_FILENO);
  close(fd);
  // Copied at once, because the next setlocale may overwrite the string it returned.
  std::string oldLocale = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, locale);
  PrepareStderr();
  // The set stays the one found at preparation, whatever the locale is later switched to.
  std::setlocale(LC_CTYPE, oldLocale.c_str());
  write(text);
  dup2(saved, STDERR_FILENO);
  close(saved);
  // Run again now that the old locale is back, so that later output does not keep the set chosen
  // for this call.
  PrepareStderr();
  return tmp.Read("err");
}

// トヴィク ok, then ① (no EUC-JP form), then a cut double-byte character.
const char kStderrText[] = "\x83\x67\x83\x94\x83\x42\x83\x4E ok\n\x87\x40\x81";

// The first of LC_ALL, LC_MESSAGES and LANG that is set decides, as it does for the C library.
TEST(System, MessagesAreJapaneseInAJapaneseLocale) {
  // A null unsets the variable; an empty string sets it but passes the choice on to the next name.
  // So "", "C", "ja_JP.UTF-8" stops at C and is not Japanese, while "ja_JP.eucJP" in LC_ALL wins
  // over the two C values behind it.
  const struct {
    const char* all;
    const char* messages;
    const char* lang;
    bool japanese;
  } cases[] = {
      {"", "", "ja_JP.UTF-8", true},     {"", "", "en_US.UTF-8", false},
      {"", "C", "ja_JP.UTF-8", false},   {"ja_JP.eucJP", "C", "C", true},
      {nullptr, nullptr, nullptr, false}, {"", "", "", false},
  };
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  for (const auto& c : cases) {
    const char* values[] = {c.all, c.messages, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i])
        setenv(names[i], values[i], 1);
      else
        unsetenv(names[i]);
    }
    EXPECT_EQ(MessagesInJapanese(), c.japanese)
        << (c.all ? c.all : "-") << "/" << (c.messages ? c.messages : "-") << "/"
        << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i])
      setenv(names[i], saved[i]->c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

TEST(System, StderrGetsUtf8WhereTheLocaleCannotHoldJapanese) {
  // The cut lead byte at the end of the text comes out as U+FFFD, the bytes EF BF BD.
  const std::string utf8 =
      "\xE3\x83\x88\xE3\x83\xB4\xE3\x82\xA3\xE3\x82\xAF ok\n\xE2\x91\xA0\xEF\xBF\xBD";
  // The C and POSIX sets would show only "?", so they get UTF-8, as the screen does.
  for (const char* locale : {"C.UTF-8", "C", "POSIX"})
    EXPECT_EQ(StderrUnder(locale, kStderrText), utf8) << locale;
}

TEST(System, StderrGetsTheSetOfAJapaneseLocale) {
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  // Asking for the locale is the way to learn whether it is installed, but success also switches
  // to it, so the old one is put back before anything else happens.
  bool available = std::setlocale(LC_CTYPE, "ja_JP.eucJP") != nullptr;
  std::setlocale(LC_CTYPE, old.c_str());
  if (!available) GTEST_SKIP() << "the locale ja_JP.eucJP is not installed";
  // The first "?" stands for the circled digit, the second for the cut lead byte.
  EXPECT_EQ(StderrUnder("ja_JP.eucJP", kStderrText), "\xA5\xC8\xA5\xF4\xA5\xA3\xA5\xAF ok\n??");
}

// トヴィク ok, then an emoji and a stray byte, which no Japanese set holds.
const char kUtf8StderrText[] =
    "\xE3\x83\x88\xE3\x83\xB4\xE3\x82\xA3\xE3\x82\xAF ok \xF0\x9F\x98\x80\xFF.";

TEST(System, Utf8ForStderrIsConvertedAsCp932Is) {
  // Where the output is UTF-8 the text goes through unchanged, even the byte FF, which is not
  // valid UTF-8.
  for (const char* locale : {"C.UTF-8", "C", "POSIX"})
    EXPECT_EQ(StderrUnder(locale, kUtf8StderrText, WriteStderrUtf8), kUtf8StderrText) << locale;
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  bool available = std::setlocale(LC_CTYPE, "ja_JP.eucJP") != nullptr;
  std::setlocale(LC_CTYPE, old.c_str());
  if (!available) GTEST_SKIP() << "the locale ja_JP.eucJP is not installed";
  // One "?" for each character the set lacks, however many bytes it took.
  EXPECT_EQ(StderrUnder("ja_JP.eucJP", kUtf8StderrText, WriteStderrUtf8),
            "\xA5\xC8\xA5\xF4\xA5\xA3\xA5\xAF ok ??.");
}

TEST(System, StderrIsATerminalOnlyWhenItIs) {
  int saved = dup(STDERR_FILENO);
  // A pseudo-terminal gives a real terminal wherever the tests run. O_NOCTTY keeps it from
  // becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  dup2(terminal, STDERR_FILENO);
  const bool onTerminal = StderrIsTerminal();
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  const bool onNull = StderrIsTerminal();
  // Both answers are held in flags until the real standard error is back, and only then checked.
  dup2(saved, STDERR_FILENO);
  for (int fd : {saved, master, terminal, null}) close(fd);
  EXPECT_TRUE(onTerminal);
  EXPECT_FALSE(onNull);
}

TEST(System, KindOfHostPathFollowsTheLastLink) {
  TempDir tmp;
  namespace fs = std::filesystem;
  const fs::path p = tmp.path();
  tmp.Write("dir/file.hdm", "x");
  fs::create_symlink(p / "dir", p / "dirlink");
  fs::create_symlink(p / "dir/file.hdm", p / "filelink");
  fs::create_symlink(p / "none", p / "dangling");
  // A link to itself fails with ELOOP, not with "no such file", and counts as Other. A dangling
  // link and a path that leads through a regular file count as Missing.
  fs::create_symlink(p / "loop", p / "loop");
  ASSERT_EQ(mkfifo((p / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    HostPathKind kind;
  } cases[] = {
      {(p / "dir").string(), HostPathKind::Directory},
      {(p / "dir/").string(), HostPathKind::Directory},
      {(p / "dir/file.hdm").string(), HostPathKind::RegularFile},
      {(p / "dirlink").string(), HostPathKind::Directory},
      {(p / "filelink").string(), HostPathKind::RegularFile},
      {(p / "dangling").string(), HostPathKind::Missing},
      {(p / "none").string(), HostPathKind::Missing},
      {(p / "dir/file.hdm/x").string(), HostPathKind::Missing},
      {"", HostPathKind::Missing},
      {(p / "loop").string(), HostPathKind::Other},
      {(p / "fifo").string(), HostPathKind::Other},
      {"/dev/null", HostPathKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOfHostPath(c.path), c.kind) << c.path;
}

class Programs : public ::testing::Test {
 protected:
  Programs() : drive_('W', tmp_.str()) {}
  // Declared before drive_, so the directory exists when it is mapped and outlives the mapping.
  TempDir tmp_;
  DriveMapping drive_;
};

TEST_F(Programs, RunAppendsOutputAndGivesTheExitStatus) {
  RunOptions append;
  append.appendStdoutTo = "W:\\tovikVD~.$$$";
  tmp_.Write("tovikVD~.$$$", "*\r\n");
  // Arguments go one by one, as their bytes, with no shell to split or expand them.
  EXPECT_EQ(
      RunProgram("/usr/bin/printf", {"%s|%s|%s\\n", "\x83\x5C *.LZH", "$HOME", "\xFF"}, append), 0);
  // With no slash in its name, the program is looked up along PATH.
  EXPECT_EQ(RunProgram("printf", {"second\\n"}, append), 0);
  EXPECT_EQ(tmp_.Read("tovikVD~.$$$"), "*\r\n\x83\x5C *.LZH|$HOME|\xFF\nsecond\n");

  RunOptions discard;
  discard.discardStdout = true;
  // A program that cannot be started gives -1, which no exit status can be. One ended by a signal
  // gives 128 plus the signal number, as a shell reports it: 128 + 15 = 143 for SIGTERM.
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "echo lost; exit 7"}, discard), 7);
  EXPECT_EQ(RunProgram("/no/such/program", {}, discard), -1);
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "kill -TERM $$"}, discard), 128 + SIGTERM);

  // The output file is a work file: a planted link is refused.
  std::filesystem::create_symlink(tmp_.path() / "elsewhere", tmp_.path() / "link.$$$");
  RunOptions linked;
  linked.appendStdoutTo = "W:\\LINK.$$$";
  EXPECT_EQ(RunProgram("/usr/bin/printf", {"x"}, linked), -1);
  // Opening the output through the link would have created its target.
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "elsewhere"));
}

// True once `pid` is gone or a zombie; waits a few seconds at most for the kill to land.
bool ProcessEnds(const std::string& pidText) {
  const std::string stat = "/proc/" + std::to_string(std::stol(pidText)) + "/stat";
  for (int i = 0; i < 1000; ++i) {
    FILE* f = std::fopen(stat.c_str(), "r");
    if (!f) return true;
    char state = '?';
    // A line begins like "4711 (sleep) S". The id and the name are skipped without being stored,
    // so a good read converts one item, the state. The pattern relies on a name without a closing
    // parenthesis, as sh and sleep have.
    int read = std::fscanf(f, "%*d (%*[^)]) %c", &state);
    std::fclose(f);
    // A killed process keeps its /proc entry as a zombie until its parent reaps it, so waiting for
    // the entry to vanish could outlast the loop.
    if (read == 1 && (state == 'Z' || state == 'X')) return true;
    usleep(10000);
  }
  return false;
}

TEST_F(Programs, QuietChildIsEndedWithItsWholeGroup) {
  RunOptions limited;
  limited.appendStdoutTo = "W:\\OUT.$$$";
  limited.quietLimit = std::chrono::milliseconds(500);
  // The script's own child would keep the output open if only the script were ended.
  const std::string script = "sleep 600 & echo $! > '" + tmp_.str() + "/sleeper'; echo $$ > '" +
                             tmp_.str() + "/leader'; echo started; wait";
  // After "started" the shell only waits for its ten-minute sleep, so nothing is written for 500
  // ms and the limit strikes. Output from before that moment stays in the file.
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", script}, limited), kRunTimedOut);
  EXPECT_EQ(tmp_.Read("OUT.$$$"), "started\n");
  EXPECT_TRUE(ProcessEnds(tmp_.Read("leader")));
  EXPECT_TRUE(ProcessEnds(tmp_.Read("sleeper")));

  // A child that ends in time gives its status as before.
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "exit 7"}, limited), 7);
  EXPECT_EQ(RunProgram("/no/such/program", {}, limited), -1);
}

TEST_F(Programs, OutputKeepsALimitedChildRunning) {
  RunOptions limited;
  limited.appendStdoutTo = "W:\\OUT.$$$";
  // Each line starts the limit over. A limit on the total time would end this child after 1 s,
  // when only the lines of 0, 0.4 and 0.8 s were out.
  limited.quietLimit = std::chrono::milliseconds(1000);
  // Twice the limit in all, never a second without a line.
  EXPECT_EQ(
      RunProgram("/bin/sh", {"-c", "for i in 1 2 3 4 5; do echo $i; sleep 0.4; done"}, limited), 0);
  EXPECT_EQ(tmp_.Read("OUT.$$$"), "1\n2\n3\n4\n5\n");
}

TEST_F(Programs, ChildIsEndedWhenTheWaitIsLeft) {
  RunOptions options;
  options.discardStdout = true;
  options.quietLimit = std::chrono::seconds(30);  // only should the script never start
  const std::string leader = tmp_.str() + "/leader";
  // Leaves RunProgram by an exception as soon as the script has written its id. On an error
  // file_size returns the largest value of its type, which is also above 0, so ec has to be tested
  // as well.
  options.whileWaiting = [&] {
    std::error_code ec;
    if (std::filesystem::file_size(leader, ec) > 0 && !ec) throw std::runtime_error("left");
  };
  // Written under another name and then moved, the file appears with its content complete. exec
  // keeps the process id, so the id in the file is that of the sleep itself.
  const std::string script =
      "echo $$ > '" + leader + ".new'; mv '" + leader + ".new' '" + leader + "'; exec sleep 600";
  EXPECT_THROW(RunProgram("/bin/sh", {"-c", script}, options), std::runtime_error);
  EXPECT_TRUE(ProcessEnds(tmp_.Read("leader")));
}

TEST_F(Programs, FatalSignalEndsTheChildGroupToo) {
  // The program is ended by a signal while a limited child, in a group of its own, runs.
  const std::string leader = tmp_.str() + "/leader";
  // The signal has to end a whole program, so a forked copy takes it while the test process stays
  // alive to look at the outcome.
  pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    RemoveOnFatalSignal({});
    RunOptions options;
    options.discardStdout = true;
    options.quietLimit = std::chrono::seconds(60);
    const std::string script =
        "echo $$ > '" + leader + ".new'; mv '" + leader + ".new' '" + leader + "'; exec sleep 600";
    RunProgram("/bin/sh", {"-c", script}, options);
    // Should RunProgram return after all, _exit skips the destructors: this copy must not delete
    // the directory that it shares with the test process, nor go on with the remaining tests.
    _exit(0);
  }
  std::error_code ec;
  // The signal is sent only once the child is known to run; sent earlier, it could find no child
  // group to end.
  for (int i = 0; i < 1000 && !(std::filesystem::file_size(leader, ec) > 0 && !ec); ++i)
    usleep(10000);
  ASSERT_GT(std::filesystem::file_size(leader, ec), 0u);
  ASSERT_EQ(kill(program, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  // The program must die of the signal itself, not exit with a status, so that its parent can tell
  // what ended it.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(ProcessEnds(tmp_.Read("leader")));
}

TEST_F(Programs, CompanionProgramIsFoundAlongPath) {
  std::string tool = tmp_.Write("bin/tovik-companion-test", "#!/bin/sh\n");
  chmod(tool.c_str(), 0755);
  tmp_.Write("bin2/tovik-plain-file", "");
  EnvValue path("PATH", (tmp_.str() + "/bin2:" + tmp_.str() + "/bin").c_str());
  EXPECT_EQ(FindCompanionProgram("tovik-companion-test"), tool);
  EXPECT_EQ(FindCompanionProgram("tovik-plain-file"), std::nullopt);  // not executable
  EXPECT_EQ(FindCompanionProgram("tovik-missing"), std::nullopt);
}

TEST_F(Programs, DiskFreeInTheDosCallsForm) {
  DiskFree d;
  // Drives are numbered from 1 for A, which makes W 23.
  ASSERT_TRUE(GetDiskFree('W' - 'A' + 1, d));
  EXPECT_EQ(d.bytesPerSector, 512);
  // x & (x - 1) clears the lowest set bit, so it gives 0 only for a power of two: 64 & 63 is 0,
  // but 48 & 47 is 32.
  EXPECT_TRUE(d.sectorsPerCluster >= 1 && d.sectorsPerCluster <= 64 &&
              (d.sectorsPerCluster & (d.sectorsPerCluster - 1)) == 0);
  EXPECT_LE(d.freeClusters, d.totalClusters);
  // The 16-bit product that the disk report forms must not overflow.
  EXPECT_LE(unsigned(d.sectorsPerCluster) * d.bytesPerSector, 0xFFFFu);
  struct statvfs vfs;
  ASSERT_EQ(statvfs(tmp_.str().c_str(), &vfs), 0);
  std::uint64_t total = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
  std::uint64_t shown = std::uint64_t(d.totalClusters) * d.sectorsPerCluster * d.bytesPerSector;
  std::uint64_t cluster = std::uint64_t(d.sectorsPerCluster) * d.bytesPerSector;
  // The most the 16-bit counts can express is 65535 clusters of 64 * 512 = 32768 bytes, just under
  // 2 GiB. Below that, rounding down to whole clusters loses less than one cluster.
  if (total < 65535ull * 32768)
    EXPECT_GT(shown + cluster, total);  // exact up to one cluster
  else
    EXPECT_EQ(d.totalClusters, 0xFFFF);  // large drives are clamped
  unsetenv("TOVIK_DRIVE_Q");
  EXPECT_FALSE(GetDiskFree('Q' - 'A' + 1, d));
  DriveMapping r('R', tmp_.str() + "/not-inserted");
  EXPECT_FALSE(GetDiskFree('R' - 'A' + 1, d));
  EXPECT_TRUE(GetDiskFree(0, d));  // the current drive
}

TEST_F(Programs, VolumeLabels) {
  // The limit is 11 bytes: "ELEVENBYTES" just fits and "TWELVE BYTES" is one too long. An empty or
  // blank label and one with a dot or a star are refused too, all with 0xFF.
  struct Case {
    std::string label;
    int result;
  } cases[] = {
      {"", 0xFF},    {"TWELVE BYTES", 0xFF},  {"A.B", 0xFF},      {"A*", 0xFF},
      {"   ", 0xFF}, {"\x93\xFA\x96\x7B", 0}, {"ELEVENBYTES", 0}, {"my disk", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CreateVolumeLabel('W', c.label), c.result) << c.label;
  // Each accepted label replaces the one before, so the last of the table is left, in upper case.
  EXPECT_EQ(tmp_.Read(".tovik-volume-label"), "MY DISK");
  EXPECT_TRUE(DeleteVolumeLabel('W'));
  EXPECT_FALSE(DeleteVolumeLabel('W'));
  unsetenv("TOVIK_DRIVE_Q");
  EXPECT_EQ(CreateVolumeLabel('Q', "X"), 0xFF);
  {
    testing::SysFaults faults;  // a write-protected disk
    // Opens 1 to 1000 from here fail, so the result does not depend on how many the call tries.
    faults.FailAt(testing::SysCall::Open, 1, EROFS, 1000);
    EXPECT_EQ(CreateVolumeLabel('W', "X"), 0xFF);
  }
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / ".tovik-volume-label"));

  // A hand-edited label: the line ends inside would break the card apart.
  tmp_.Write(".tovik-volume-label", "MY\r\nDISK\x7F\r\n");
  std::vector<DirEntry> label = FindFiles("W:\\*.*", kAttrVolume);
  ASSERT_EQ(label.size(), 1u);
  // CR, LF and 7F inside the label each become "_", and the line end after it is dropped, leaving
  // MY__DISK_. As in a file name, the dot comes after the eighth character.
  EXPECT_EQ(label[0].name, "MY__DISK._");
}

TEST(System, BreakCheckSwitchesSigint) {
  SetBreakCheck(false);
  raise(SIGINT);  // ignored: the test goes on
  struct sigaction sa {};
  sigaction(SIGINT, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);
  // Another raise would now end the test process, so only the disposition is read.
  SetBreakCheck(true);
  sigaction(SIGINT, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace tovik::platform
