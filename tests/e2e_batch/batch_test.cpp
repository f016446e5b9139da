// Whole runs of tovik-batch over floppy images made by mtools and over directories: each
// target's cards are the cards of a tovik pass over the same disk, disk names follow their
// rule, a damaged target is left out alone, and parallel reading, a second run and a stop by
// SIGTERM leave the card file as they should.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/host_files.h"
#include "e2e/tmux_harness.h"
#include "images/hard_disk_maker.h"
#include "images/image_maker.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;
namespace t = tovik::testing;
using namespace std::chrono_literals;

// Time the programs get for any one step; generous for the sanitizer build.
constexpr std::chrono::milliseconds kStep = 20s;
constexpr std::chrono::milliseconds kRun = 120s;

constexpr const char* kTargetPrompt = "対象ドライブ/ディレクトリ      : ";
constexpr const char* kDiskPrompt = "DISK名      V=VolumeLabel N=無 : ";
// The dialog's fields after the disk name, down to the merge level.
constexpr const char* kLaterPrompts[] = {
    "ディレクトリサーチ   N=無 Y=有 : ", "作成するカードファイル         : ",
    "カードのマージレベル     0～3  : "};
constexpr const char* kConfirmPrompt = "以上の内容でミスが   N=無 Y=有 : ";
constexpr const char* kLabelChoice = "Y:作成開始   N:ﾊﾟﾗﾒｰﾀ再入力   V:ﾎﾞﾘｭｰﾑﾗﾍﾞﾙ設定";
constexpr const char* kRunFinished = "カードファイル作成終了 どれかキーを押してください";
constexpr const char* kQuitQuestion = "トヴィクカードユーティリティを終了しますか";
constexpr const char* kQuitHint = "TOVIK終了は[ESC]";
constexpr int kTargetRow = 5, kDiskRow = 6, kConfirmRow = 11, kMessageRow = 19, kChoiceRow = 20;

constexpr const char* kSampleTime = "1993-04-01 12:00";
// The sample disk's seven files and the one file of each target's own.
constexpr std::size_t kFilesPerDisk = 8;
// PC-98 2HD: 77 cylinders, 2 heads, 8 sectors of 1,024 bytes.
constexpr const char* kPc98Format = "-t 77 -h 2 -s 8 -S 3 -c 1 -r 6 -m 0xfe";

// A card file as its ten-line cards (CR LF kept), in file order.
std::vector<std::string> Cards(const std::string& cardFile) {
  const std::vector<std::string> lines = Split(cardFile, "\r\n");
  EXPECT_EQ(lines.size() % 10, 0u) << "not whole cards";
  std::vector<std::string> cards;
  for (std::size_t i = 0; i + 10 <= lines.size(); i += 10) {
    std::string card;
    for (std::size_t k = i; k < i + 10; ++k) card += lines[k] + "\r\n";
    cards.push_back(card);
  }
  return cards;
}

// The disk field of a card: the first word of line 3, the sample's DISKLINE, where the
// directory follows it.
std::string DiskOf(const std::string& card) {
  const std::string line = Split(card, "\r\n")[2];
  return line.substr(0, line.find(' '));
}

// The cards of one disk, in file order, as card file bytes.
std::string CardsOf(const std::string& cardFile, const std::string& disk) {
  std::string out;
  for (const std::string& card : Cards(cardFile))
    if (DiskOf(card) == disk) out += card;
  return out;
}

// The disks of a card file in the order they first appear, with their card counts.
std::vector<std::pair<std::string, std::size_t>> DisksOf(const std::string& cardFile) {
  std::vector<std::pair<std::string, std::size_t>> disks;
  for (const std::string& card : Cards(cardFile)) {
    const std::string disk = DiskOf(card);
    if (disks.empty() || disks.back().first != disk) disks.push_back({disk, 0});
    ++disks.back().second;
  }
  return disks;
}

// The disk names of a report, in its order.
std::vector<std::string> ReportNames(const std::string& report) {
  std::vector<std::string> names;
  for (const std::string& line : Split(report, "\n")) {
    std::string name = line.substr(0, line.find('|'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  return names;
}

struct RunResult {
  int status = -1;  // 128 + n after signal n
  std::string err;
};

// Raw, FDI and D88 are wrapped here; NFD, DIM, Virtual98 FDD and a D88 of mixed sector sizes
// by the generator of the image tests.
enum class Kind { Raw, Fdi, D88, Nfd0, Nfd1, Dim, Vfd, Dir };
struct Target {
  std::string file;
  Kind kind;
  std::string label;      // "" for none
  bool iplTrack = false;  // track 0 side 0 in 128-byte sectors (the generator's kinds)
};

const char* GeneratorFormat(Kind kind) {
  switch (kind) {
    case Kind::Nfd0:
      return "nfd0";
    case Kind::Nfd1:
      return "nfd1";
    case Kind::Dim:
      return "dim";
    case Kind::Vfd:
      return "vfd";
    default:
      return "d88";
  }
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"mformat", "mcopy"})
      if (!OnPath(tool)) GTEST_SKIP() << "mtools is not installed";
    if (!fs::exists(Batch())) GTEST_SKIP() << "tovik-batch is not built";
    // A DOS 8.3 name: tovik keeps its own directory as a DOS path for the whole run.
    std::string name = (fs::temp_directory_path() / "TVXXXXXX").string();
    ASSERT_TRUE(mkdtemp(name.data()));
    dir_ = name;
    t::UseMtoolsIn(dir_.string());
    const fs::path examples = TOVIK_EXAMPLES;
    fs::copy(examples / "lists", dir_ / "lists", fs::copy_options::recursive);
    fs::copy_file(examples / "tovik.cfg", dir_ / "tovik.cfg");
    fs::create_directories(dir_ / "work");
  }

  void TearDown() override {
    std::error_code ignored;
    if (!errPath_.empty()) fs::remove(errPath_, ignored);
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  static fs::path Batch() { return fs::path(TOVIK_E2E_BIN) / "tovik-batch"; }

  // The sample disk's files and one file of the disk's own (its size differs per `id`), so
  // that no two targets have the same cards.
  void MakeTree(const fs::path& path, int id) {
    fs::create_directories(path.parent_path());
    fs::copy(fs::path(TOVIK_EXAMPLES) / "disk", path, fs::copy_options::recursive);
    // The sample's label is a hidden file of the directory drive, not one of its files.
    fs::remove(path / ".tovik-volume-label");
    std::string text;
    for (int i = 0; i <= id; ++i) text += "Disk " + std::to_string(id) + "\r\n";
    std::ofstream(path / ("DISK" + std::to_string(id) + ".TXT"), std::ios::binary) << text;
    for (const auto& entry : fs::recursive_directory_iterator(path))
      SetTime(entry.path(), kSampleTime);
  }

  // `target` made in the test directory: a directory, or a PC-98 2HD FAT image made by mtools
  // holding the same files, raw or wrapped as FDI or D88.
  void Make(const Target& target, int id) {
    if (target.kind == Kind::Dir) return MakeTree(dir_ / target.file, id);
    const fs::path tree = dir_ / "src" / target.file;
    MakeTree(tree, id);
    const std::string raw = (dir_ / "raw.img").string();
    fs::remove(raw);
    // With the IPL track, track 0 side 0 is reserved: the FAT starts on side 1.
    t::Run("TZ=UTC mformat -C -i " + t::Quote(raw) + " " + kPc98Format +
           (target.iplTrack ? " -R 8" : "") + (target.label.empty() ? "" : " -v " + target.label) +
           " ::");
    for (const auto& entry : fs::directory_iterator(tree))
      t::Run("TZ=UTC mcopy -s -m -i " + t::Quote(raw) + " " + t::Quote(entry.path().string()) +
             " ::");
    const fs::path image = dir_ / target.file;
    if (target.kind == Kind::Raw) return fs::rename(raw, image);
    if (target.kind != Kind::Fdi && (target.kind != Kind::D88 || target.iplTrack)) {
      t::Run("python3 " + t::Quote(std::string(TOVIK_FIXTURES) + "/images/make_container.py") +
             " wrap " + GeneratorFormat(target.kind) + " " + t::Quote(raw) + " " +
             t::Quote(image.string()) + (target.iplTrack ? " --ipl-track" : ""));
      fs::remove(image.string() + ".map");
      return;
    }
    const t::Bytes bytes = t::ReadBytes(raw);
    t::WriteBytes(image, target.kind == Kind::Fdi ? t::WrapFdi(bytes, t::kPc98_2hd)
                                                  : t::WrapD88(bytes, t::kPc98_2hd));
  }

  std::vector<std::string> MakeAll(const std::vector<Target>& targets) {
    std::vector<std::string> files;
    for (const Target& target : targets) {
      Make(target, int(files.size()) + 1);
      files.push_back(target.file);
    }
    return files;
  }

  // Starts tovik-batch in the test directory with `arguments` (after --config tovik.cfg when
  // `withConfig`), its standard error into err.txt. The program's pid.
  pid_t Spawn(const std::vector<std::string>& arguments, bool withConfig = true) {
    std::vector<std::string> args = {Batch().string()};
    if (withConfig) args.insert(args.end(), {"--config", (dir_ / "tovik.cfg").string()});
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::vector<std::string> env = {"TOVIK_DRIVE_L=" + (dir_ / "lists").string(), "TMP=work",
                                          "TZ=UTC", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string errPath = (dir_ / ".." / (dir_.filename().string() + "-err.txt")).string();
    errPath_ = errPath;
    const pid_t pid = fork();
    if (pid == 0) {
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = open("/dev/null", O_RDWR);
      if (err < 0 || null < 0 || chdir(dir_.c_str()) != 0) _exit(126);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  // The exit status of `pid` (128 + n after signal n), waiting at most kRun; nullopt while it
  // runs on.
  static std::optional<int> Wait(pid_t pid, std::chrono::milliseconds timeout = kRun) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }

  RunResult Run(const std::vector<std::string>& arguments, bool withConfig = true) {
    const pid_t pid = Spawn(arguments, withConfig);
    EXPECT_GT(pid, 0);
    RunResult result;
    const std::optional<int> status = Wait(pid);
    if (!status) {
      kill(pid, SIGKILL);
      Wait(pid);
      ADD_FAILURE() << "tovik-batch did not end";
    }
    result.status = status.value_or(-1);
    result.err = ReadHostFile(errPath_);
    fs::remove(errPath_);
    return result;
  }

  std::string Read(const std::string& name) const { return ReadHostFile(dir_ / name); }

  // The work directory is left as it was: empty.
  ::testing::AssertionResult NoWorkFiles() const {
    std::string left;
    for (const auto& entry : fs::directory_iterator(dir_ / "work"))
      left += " " + entry.path().filename().string();
    if (left.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "left in the work directory:" << left;
  }

  // Every name in the test directory, recursively.
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      names.insert(fs::relative(entry.path(), dir_).string());
    return names;
  }

  ::testing::AssertionResult Shows(TmuxSession& s, const std::string& text, int row) {
    if (s.WaitForText(text, kStep, row)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" not on row " << row << ":\n"
                                         << s.LastScreen();
  }

  // One tovik pass in tmux over `driveA` (target A:\ as the dialog proposes), with
  // `diskField` typed into the disk name field ("" keeps its V); the card file and the report
  // are renamed to `name`.tvk and `name`.dfr.
  void TovikPass(const std::string& driveA, const std::string& diskField, const std::string& name) {
    const fs::path bin = TOVIK_E2E_BIN;
    for (const char* program : {"tovik", "arkliz"})
      if (!fs::exists(dir_ / program)) fs::copy_file(bin / program, dir_ / program);
    TmuxSession::Options options;
    options.workDirectory = dir_.string();
    options.environment = {"TOVIK_DRIVE_A=" + driveA, "TOVIK_DRIVE_L=" + (dir_ / "lists").string(),
                           "TMP=work", "TZ=UTC"};
    TmuxSession s({"./tovik"}, options);
    ASSERT_TRUE(Shows(s, kTargetPrompt + std::string("A:\\"), kTargetRow));
    s.SendKeys({"Enter"});
    ASSERT_TRUE(Shows(s, kDiskPrompt + std::string("V"), kDiskRow));
    if (!diskField.empty()) s.SendText(diskField);
    s.SendKeys({"Enter"});
    int row = kDiskRow + 1;
    for (const char* prompt : kLaterPrompts) {
      ASSERT_TRUE(Shows(s, prompt, row++));
      s.SendKeys({"Enter"});
    }
    ASSERT_TRUE(Shows(s, kConfirmPrompt, kConfirmRow));
    s.SendKeys({"N", "Enter"});
    ASSERT_TRUE(Shows(s, kLabelChoice, kChoiceRow));
    s.SendKeys({"Y"});
    ASSERT_TRUE(Shows(s, kRunFinished, kMessageRow));
    // A key the dialog ignores, repeated in case it met the flush before the wait.
    bool again = false;
    for (int attempt = 0; attempt < 5 && !again; ++attempt) {
      s.SendKeys({"C-a"});
      again = s.WaitForText(kQuitHint, kStep / 5, kMessageRow) &&
              s.WaitForText(kTargetPrompt, kStep, kTargetRow);
    }
    ASSERT_TRUE(again) << "no new dialog after the pass:\n" << s.LastScreen();
    s.SendKeys({"Escape"});
    ASSERT_TRUE(Shows(s, kQuitQuestion, kMessageRow));
    s.SendKeys({"Enter"});
    ASSERT_EQ(s.WaitForExit(kStep), 0) << s.LastScreen();
    fs::rename(dir_ / "tmpcard.tvk", dir_ / (name + ".tvk"));
    fs::rename(dir_ / "tmpcard.dfr", dir_ / (name + ".dfr"));
  }

  fs::path dir_;
  std::string errPath_;
};

// The four kinds of target, two of them labelled: each target's cards and report line are
// those of a tovik pass over the same disk named the same way ("V" in the dialog for a
// labelled disk, the typed base name for an unlabelled one).
TEST_F(BatchTest, EachTargetGetsTheCardsOfATovikPass) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    Target target;
    std::string diskName;
  };
  const std::vector<Case> cases = {{{"rawdisk.hdm", Kind::Raw, "RAWLBL"}, "RAWLBL"},
                                   {{"nolabel.fdi", Kind::Fdi, ""}, "NOLABEL"},
                                   {{"d88disk.d88", Kind::D88, "D88LBL"}, "D88LBL"},
                                   {{"tree", Kind::Dir, ""}, "TREE"}};
  std::vector<std::string> arguments = {"--card", "cards.tvk"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Make(cases[i].target, int(i) + 1);
    arguments.push_back(cases[i].target.file);
  }
  const RunResult batch = Run(arguments);
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_TRUE(NoWorkFiles());
  const std::string cards = Read("cards.tvk");
  const std::string report = Read("cards.dfr");

  std::vector<std::string> expectedReport;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.file);
    const std::string ref = "ref-" + c.diskName;
    ASSERT_NO_FATAL_FAILURE(
        TovikPass((dir_ / c.target.file).string(), c.target.label.empty() ? c.diskName : "", ref));
    const std::string expected = Read(ref + ".tvk");
    ASSERT_EQ(Cards(expected).size(), kFilesPerDisk) << expected;
    EXPECT_EQ(CardsOf(cards, c.diskName), expected);
    for (const std::string& line : Split(Read(ref + ".dfr"), "\n")) expectedReport.push_back(line);
  }
  EXPECT_EQ(Cards(cards).size(), cases.size() * kFilesPerDisk);
  std::sort(expectedReport.begin(), expectedReport.end());
  EXPECT_EQ(Split(report, "\n"), expectedReport);
}

// The label, else the base name; the base name only; numbers counting up over every target,
// failed ones included; and a name taken twice gets ~2, with a word on stderr.
TEST_F(BatchTest, DiskNamesFollowTheNamingRule) {
  MakeAll({{"a.hdm", Kind::Raw, "SAME"},
           {"nolabel.fdi", Kind::Fdi, ""},
           {"b.d88", Kind::D88, "SAME"},
           {"tree", Kind::Dir, ""},
           {"my disk.hdm", Kind::Raw, ""},
           {"averylongdiskname.hdm", Kind::Raw, ""},
           {"averylongdiskname2.fdi", Kind::Fdi, ""},
           {"漢字のディスク名.hdm", Kind::Raw, ""},
           {"café.d88", Kind::D88, ""},
           {"games.hdm", Kind::Raw, "LABEL1"}});
  // Cut to 11 bytes between two double-byte characters of 漢字のディスク名.
  const std::string kanjiName = "\x8A\xBF\x8E\x9A\x82\xCC\x83\x66\x83\x42";
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> targets;
    std::vector<std::string> names;  // of the targets that are catalogued, in order
    int status;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {{},
       {"a.hdm", "nolabel.fdi", "b.d88", "tree", "my disk.hdm", "averylongdiskname.hdm",
        "averylongdiskname2.fdi", "漢字のディスク名.hdm", "café.d88"},
       {"SAME", "NOLABEL", "SAME~2", "TREE", "MY_DISK", "AVERYLONGDI", "AVERYLONG~2", kanjiName,
        "CAF_"},
       0,
       {"tovik-batch: b.d88: disk name SAME is already used by a.hdm; catalogued as SAME~2\n",
        "tovik-batch: averylongdiskname2.fdi: disk name AVERYLONGDI is already used by "
        "averylongdiskname.hdm; catalogued as AVERYLONG~2\n"}},
      {{"--disk-name", "file"}, {"games.hdm", "tree"}, {"GAMES", "TREE"}, 0, {}},
      {{"--disk-name=7"},
       {"a.hdm", "missing.hdm", "tree"},
       {"7", "9"},
       2,
       {"tovik-batch: missing.hdm: no such file or directory\n"}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string card = "names" + std::to_string(run++) + ".tvk";
    std::vector<std::string> arguments = {"--card", card};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), c.targets.begin(), c.targets.end());
    const RunResult batch = Run(arguments);
    EXPECT_EQ(batch.status, c.status) << batch.err;
    for (const std::string& message : c.messages)
      EXPECT_NE(batch.err.find(message), std::string::npos) << batch.err;
    std::vector<std::pair<std::string, std::size_t>> expected;
    for (const std::string& name : c.names) expected.push_back({name, kFilesPerDisk});
    EXPECT_EQ(DisksOf(Read(card)), expected);
    std::vector<std::string> sorted = c.names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ReportNames(Read(card.substr(0, card.size() - 4) + ".dfr")), sorted);
    EXPECT_TRUE(NoWorkFiles());
  }
}

// Points every entry of the root directory of a raw FAT image that has clusters at a cluster
// past the end of the disk, as a garbled directory sector would.
void GarbleRootClusters(t::Bytes& image) {
  auto u16 = [&](std::size_t at) {
    return std::size_t(image[at]) | std::size_t(image[at + 1]) << 8;
  };
  const std::size_t sectorSize = u16(11), reserved = u16(14), fats = image[16],
                    rootEntries = u16(17), fatSectors = u16(22);
  const std::size_t start = (reserved + fats * fatSectors) * sectorSize;
  for (std::size_t at = start; at < start + rootEntries * 32; at += 32) {
    if (image[at] == 0) break;
    if (u16(at + 26) == 0) continue;  // the label, an empty file, a long-name slot
    image[at + 26] = 0xF0;
    image[at + 27] = 0x0F;
  }
}

// A disk whose root directory is garbled, and a file that is no disk image at all, among good
// targets: the run names both with a reason, catalogues the others and writes nothing of the
// two.
TEST_F(BatchTest, DamagedTargetsAreLeftOutAndTheOthersCatalogued) {
  MakeAll({{"good.hdm", Kind::Raw, "GOOD"},
           {"broken.hdm", Kind::Raw, "BROKEN"},
           {"tree", Kind::Dir, ""}});
  t::Bytes image = t::ReadBytes((dir_ / "broken.hdm").string());
  GarbleRootClusters(image);
  t::WriteBytes((dir_ / "broken.hdm").string(), image);
  std::ofstream(dir_ / "notimage.img", std::ios::binary) << "not a disk, only a few words\r\n";

  const RunResult batch =
      Run({"--card", "cards.tvk", "good.hdm", "broken.hdm", "notimage.img", "tree"});
  EXPECT_EQ(batch.status, 2) << batch.err;
  EXPECT_NE(batch.err.find("tovik-batch: broken.hdm: read error: the disk image is damaged\n"),
            std::string::npos)
      << batch.err;
  EXPECT_NE(batch.err.find("tovik-batch: notimage.img: not a disk image that can be read\n"),
            std::string::npos)
      << batch.err;
  using Disks = std::vector<std::pair<std::string, std::size_t>>;
  EXPECT_EQ(DisksOf(Read("cards.tvk")), (Disks{{"GOOD", kFilesPerDisk}, {"TREE", kFilesPerDisk}}));
  EXPECT_EQ(ReportNames(Read("cards.dfr")), (std::vector<std::string>{"GOOD", "TREE"}));
  EXPECT_TRUE(NoWorkFiles());
}

// One image of each floppy container, every one holding the same files, each labelled.
const Target kContainers[] = {
    {"plain.img", Kind::Raw, "RAW"}, {"disk.fdi", Kind::Fdi, "FDI"},
    {"disk.d88", Kind::D88, "D88"},  {"mixed.d88", Kind::D88, "MIXED", true},
    {"r0.nfd", Kind::Nfd0, "NFDR0"}, {"r1.nfd", Kind::Nfd1, "NFDR1", true},
    {"disk.dim", Kind::Dim, "DIM"},  {"v98.fdd", Kind::Vfd, "V98FDD"},
};

// A card without its disk name (the first word of line 3 and the blanks after it).
std::string WithoutDisk(const std::string& card) {
  std::string out;
  int n = 0;
  for (std::string line : Split(card, "\r\n")) {
    if (++n == 3) line.erase(0, std::min(line.size(), line.find_first_not_of(' ', line.find(' '))));
    out += line + "\r\n";
  }
  return out;
}

// The cards of one disk without the disk name, sorted: a directory and an image list their
// files in orders of their own.
std::vector<std::string> SortedCardsOf(const std::string& cardFile, const std::string& disk) {
  std::vector<std::string> cards;
  for (const std::string& card : Cards(cardFile))
    if (DiskOf(card) == disk) cards.push_back(WithoutDisk(card));
  std::sort(cards.begin(), cards.end());
  return cards;
}

// The card of `name` (its first line's start, as "GAME     LZH") among a disk's cards.
std::string CardNamed(const std::string& cardFile, const std::string& disk,
                      const std::string& name) {
  for (const std::string& card : Cards(cardFile))
    if (DiskOf(card) == disk && card.compare(0, name.size(), name) == 0) return card;
  return "";
}

// Each floppy container holding the sample disk's files: its cards are those of the same files
// in a host directory, but for the disk name, and the archives' cards carry their members; the
// IPL track of 128-byte sectors is read in a D88 and an NFD r1.
TEST_F(BatchTest, EveryFloppyContainerIsCataloguedAsItsFiles) {
  std::vector<std::string> arguments = {"--card", "cards.tvk", "tree"};
  Make({"tree", Kind::Dir, ""}, 1);
  for (const Target& target : kContainers) {
    Make(target, 1);
    arguments.push_back(target.file);
  }
  const RunResult batch = Run(arguments);
  ASSERT_EQ(batch.status, 0) << batch.err;
  const std::string cards = Read("cards.tvk");
  const std::vector<std::string> expected = SortedCardsOf(cards, "TREE");
  ASSERT_EQ(expected.size(), kFilesPerDisk) << cards;
  // What the copies hold: the archive's name, size, time and members.
  const std::string game = CardNamed(cards, "TREE", "GAME     LZH");
  EXPECT_EQ(Split(game, "\r\n")[0], "GAME     LZH       264 93-04-01 12:00  LZH");
  EXPECT_EQ(Split(game, "\r\n")[4], "GAME.EXE STAGE1.DAT GAME.DOC \x95\x5C\x8E\x86.TXT");
  for (const Target& target : kContainers) {
    SCOPED_TRACE(target.file);
    EXPECT_EQ(SortedCardsOf(cards, target.label), expected);
  }
  std::vector<std::string> names = {"TREE"};
  for (const Target& target : kContainers) names.push_back(target.label);
  std::vector<std::string> disks;
  for (const auto& [disk, count] : DisksOf(cards)) disks.push_back(disk);
  EXPECT_EQ(disks, names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ReportNames(Read("cards.dfr")), names);
  EXPECT_TRUE(NoWorkFiles());
}

// A copy of each container cut to its first 8 KiB (within its header, or short of its root
// directory) and one with a header field made nonsense, before a good image: each is named
// with its reason, no reader crashes, and the good image is catalogued whole.
TEST_F(BatchTest, DamagedContainersAreNamedAndTheGoodImageCatalogued) {
  struct Patch {
    std::size_t at;
    t::Bytes bytes;
  };
  const auto nonsense = [](const Target& target) -> std::vector<Patch> {
    switch (target.kind) {
      case Kind::Raw:
        // No header: the parameter block's bytes per sector, and the FAT's media byte that
        // names the format of a disk without a parameter block.
        return {{11, {0x03, 0x00}}, {1024, {0xF7}}};
      case Kind::Fdi:
        return {{16, {0x03, 0x00, 0x00, 0x00}}};  // sector size
      case Kind::D88:
        return {{0x1C, {0xB0, 0x02, 0x00, 0x00}}};  // disk size: the track table's end
      case Kind::Nfd0:
      case Kind::Nfd1:
        return {{0x110, {0x10, 0x00, 0x00, 0x00}}};  // header size: inside the ID
      case Kind::Dim:
        return {{0, {0x55}}};  // media type
      default:
        return {{0xDC + 8, {0xF0, 0xFF, 0xFF, 0x7F}}};  // the boot sector's data offset
    }
  };
  std::vector<std::string> damaged;
  for (const Target& target : kContainers) {
    Make(target, 1);
    const t::Bytes good = t::ReadBytes((dir_ / target.file).string());
    t::Bytes cut = good;
    cut.resize(8192);
    t::WriteBytes((dir_ / ("cut-" + target.file)).string(), cut);
    t::Bytes bad = good;
    for (const Patch& patch : nonsense(target))
      std::copy(patch.bytes.begin(), patch.bytes.end(), bad.begin() + std::ptrdiff_t(patch.at));
    t::WriteBytes((dir_ / ("bad-" + target.file)).string(), bad);
    damaged.push_back("cut-" + target.file);
    damaged.push_back("bad-" + target.file);
  }
  Make({"good.hdm", Kind::Raw, "GOOD"}, 2);
  std::vector<std::string> arguments = {"--card", "cards.tvk"};
  arguments.insert(arguments.end(), damaged.begin(), damaged.end());
  arguments.push_back("good.hdm");
  const RunResult batch = Run(arguments);
  EXPECT_EQ(batch.status, 2) << batch.err;
  for (const std::string& file : damaged)
    EXPECT_NE(batch.err.find("tovik-batch: " + file + ": "), std::string::npos) << file << "\n"
                                                                                << batch.err;
  EXPECT_EQ(batch.err.find("ended unexpectedly"), std::string::npos) << batch.err;
  using Disks = std::vector<std::pair<std::string, std::size_t>>;
  EXPECT_EQ(DisksOf(Read("cards.tvk")), (Disks{{"GOOD", kFilesPerDisk}}));
  EXPECT_EQ(ReportNames(Read("cards.dfr")), (std::vector<std::string>{"GOOD"}));
  EXPECT_TRUE(NoWorkFiles());
}

// A PC-98 disk of a labelled FAT16 partition, another system's and an unlabelled FAT12 one.
t::Bytes Pc98HardDisk(const std::string& dir) {
  constexpr t::Geometry kScsi{512, 17, 8, 160};
  std::vector<t::Pc98Entry> entries;
  entries.push_back({t::MakeFatVolume(dir, 16, 8160, 512, "SYSTEM", "first"), 0xA1, "MS-DOS"});
  entries.push_back({{}, 0xC4, "FreeBSD", 3});
  entries.push_back({t::MakeFatVolume(dir, 12, 2040, 512, "", "second"), 0x81, "DATA", 0, true});
  std::uint64_t header = 0;
  return t::WrapHardDisk(t::HardDiskContainer::Hdi, t::MakePc98Disk(kScsi, entries), kScsi,
                         &header);
}

// Each DOS partition of an image is a disk of its own, in partition order, with the cards that
// the partitions mapped one by one through "#N" give.
TEST_F(BatchTest, EachDosPartitionOfAHardDiskIsADisk) {
  if (!OnPath("mkfs.fat")) GTEST_SKIP() << "dosfstools is not installed";
  t::WriteBytes((dir_ / "sys.hdi").string(), Pc98HardDisk(dir_.string()));
  const RunResult whole = Run({"--card", "whole.tvk", "sys.hdi"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const RunResult mapped = Run({"--card", "mapped.tvk", "sys.hdi#1", "sys.hdi#2"});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(Read("whole.tvk"), Read("mapped.tvk"));
  EXPECT_EQ(Read("whole.dfr"), Read("mapped.dfr"));
  std::vector<std::string> disks;
  for (const auto& [disk, cards] : DisksOf(Read("whole.tvk"))) disks.push_back(disk);
  EXPECT_EQ(disks, (std::vector<std::string>{"SYSTEM", "SYS#2"}));
  EXPECT_NE(Read("whole.tvk").find("README"), std::string::npos);

  const struct {
    const char* rule;
    std::vector<std::string> names;
  } rules[] = {{"file", {"SYS#1", "SYS#2"}}, {"101", {"101", "102"}}};
  for (const auto& rule : rules) {
    const std::string card = std::string("rule") + rule.rule + ".tvk";
    const RunResult run = Run({"--card", card, "--disk-name", rule.rule, "sys.hdi"});
    ASSERT_EQ(run.status, 0) << run.err;
    disks.clear();
    for (const auto& [disk, cards] : DisksOf(Read(card))) disks.push_back(disk);
    EXPECT_EQ(disks, rule.names) << rule.rule;
  }
}

// A DOS/V disk with an MBR: the primary FAT16 partition and the FAT12 one inside the extended
// partition are two disks, their files' names, sizes and times on their cards.
TEST_F(BatchTest, EachDosPartitionOfAnMbrDiskIsADisk) {
  if (!OnPath("mkfs.fat") || !OnPath("sfdisk")) GTEST_SKIP() << "dosfstools or fdisk is missing";
  std::vector<std::uint64_t> starts;
  t::MakeMbrDisk((dir_ / "dosv.img").string(), 24,
                 {{t::MakeFatVolume(dir_.string(), 16, 8160, 512, "PRIMARY", "first"), "6"}},
                 {{t::MakeFatVolume(dir_.string(), 12, 2040, 512, "", "second!"), "1"}}, starts);
  ASSERT_EQ(starts.size(), 2u);
  const RunResult batch = Run({"--card", "cards.tvk", "dosv.img"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  const std::string cards = Read("cards.tvk");
  std::vector<std::string> disks;
  for (const auto& [disk, count] : DisksOf(cards)) disks.push_back(disk);
  EXPECT_EQ(disks, (std::vector<std::string>{"PRIMARY", "DOSV#2"}));
  // The DOS times mcopy wrote from the files' stamps (2001-02-03 04:05:06): FAT keeps local
  // time, so the run's zone does not move them.
  // A label fills its 11 bytes on the card, as the volume label did; a name given for the
  // disk is written as it is.
  const struct {
    const char* disk;
    const char* readme;
    const char* innerDirectory;
  } expected[] = {{"PRIMARY", "README   TXT         5 01-02-03 04:05", "PRIMARY     SUB\\"},
                  {"DOSV#2", "README   TXT         7 01-02-03 04:05", "DOSV#2 SUB\\"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.disk);
    EXPECT_EQ(Split(CardNamed(cards, e.disk, "README   TXT"), "\r\n")[0], e.readme) << cards;
    EXPECT_EQ(Split(CardNamed(cards, e.disk, "INNER    TXT"), "\r\n")[2], e.innerDirectory);
  }
  EXPECT_EQ(ReportNames(Read("cards.dfr")), (std::vector<std::string>{"DOSV#2", "PRIMARY"}));
  EXPECT_TRUE(NoWorkFiles());
}

// Damaged hard disks, a damaged floppy and a good floppy holding a damaged archive: the run
// names each target that cannot be read and catalogues the rest.
TEST_F(BatchTest, DamagedHardDisksAndFloppiesAreNamedAndTheRunGoesOn) {
  if (!OnPath("mkfs.fat") || !OnPath("zip")) GTEST_SKIP() << "dosfstools or zip is missing";
  const t::Bytes good = Pc98HardDisk(dir_.string());
  // Cut after the boot sector of the FAT12 partition (cylinder 124 of 160): the table stands,
  // the partition's FAT and directory do not.
  constexpr std::size_t kCylinder = 512 * 17 * 8;
  const std::size_t header = good.size() - 160 * kCylinder;
  t::Bytes cut = good;
  cut.resize(header + 124 * kCylinder + 512);
  t::WriteBytes((dir_ / "cut.hdi").string(), cut);
  t::Bytes noise = good;
  for (std::size_t i = 0; i < 512; ++i) noise[4096 + 512 + i] = std::uint8_t(i * 37 + 11);
  for (std::size_t i = 0; i < 512; ++i) noise[4096 + i] = std::uint8_t(i * 53 + 7);
  t::WriteBytes((dir_ / "noise.hdi").string(), noise);
  MakeAll({{"good.hdm", Kind::Raw, "GOOD"}, {"broken.hdm", Kind::Raw, "BROKEN"}});
  t::Bytes floppy = t::ReadBytes((dir_ / "broken.hdm").string());
  GarbleRootClusters(floppy);
  t::WriteBytes((dir_ / "broken.hdm").string(), floppy);
  // An archive cut in half on a good disk: listed as damaged, the disk catalogued.
  fs::create_directories(dir_ / "zipsrc");
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\r\n";
  std::ofstream(dir_ / "zipsrc" / "A.TXT", std::ios::binary) << text;
  std::ofstream(dir_ / "zipsrc" / "B.TXT", std::ios::binary) << text << text;
  t::Run("cd " + t::Quote((dir_ / "zipsrc").string()) + " && zip -q ../HALF.ZIP A.TXT B.TXT");
  t::Bytes zip = t::ReadBytes((dir_ / "HALF.ZIP").string());
  zip.resize(zip.size() / 2);
  t::WriteBytes((dir_ / "HALF.ZIP").string(), zip);
  t::Run("mcopy -m -i " + t::Quote((dir_ / "good.hdm").string()) + " " +
         t::Quote((dir_ / "HALF.ZIP").string()) + " ::");

  const RunResult batch =
      Run({"--card", "cards.tvk", "cut.hdi", "noise.hdi", "broken.hdm", "good.hdm"});
  EXPECT_EQ(batch.status, 2) << batch.err;
  for (const char* target : {"cut.hdi#2: ", "noise.hdi: ", "broken.hdm: "})
    EXPECT_NE(batch.err.find(std::string("tovik-batch: ") + target), std::string::npos)
        << target << "\n"
        << batch.err;
  std::vector<std::string> disks;
  for (const auto& [disk, cards] : DisksOf(Read("cards.tvk"))) disks.push_back(disk);
  EXPECT_EQ(disks, (std::vector<std::string>{"SYSTEM", "GOOD"}));
  EXPECT_NE(Read("cards.tvk").find("HALF"), std::string::npos);
  EXPECT_TRUE(NoWorkFiles());
}

// Cataloguing the same disks again at level 1 finds every card in place.
TEST_F(BatchTest, SecondRunAtLevelOneAddsNothing) {
  std::vector<std::string> arguments = {"--card", "cards.tvk", "--level", "1"};
  for (const std::string& file : MakeAll({{"rawdisk.hdm", Kind::Raw, "RAWLBL"},
                                          {"nolabel.fdi", Kind::Fdi, ""},
                                          {"d88disk.d88", Kind::D88, "D88LBL"},
                                          {"tree", Kind::Dir, ""}}))
    arguments.push_back(file);
  const RunResult first = Run(arguments);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string cards = Read("cards.tvk"), report = Read("cards.dfr");
  ASSERT_EQ(Cards(cards).size(), 4 * kFilesPerDisk);
  const RunResult second = Run(arguments);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Read("cards.tvk"), cards);
  EXPECT_EQ(Read("cards.dfr"), report);
  EXPECT_FALSE(fs::exists(dir_ / "cards.del"));
  EXPECT_TRUE(NoWorkFiles());
}

// Reading four targets at once changes nothing in what is merged, nor in its order, also when
// one of them fails while others are being read, and when the first one takes longest: the
// ones after it are done first and wait for it.
TEST_F(BatchTest, FourJobsWriteWhatOneJobWrites) {
  const std::vector<std::string> files = MakeAll({{"big", Kind::Dir, ""},
                                                  {"raw1.hdm", Kind::Raw, "RAW1"},
                                                  {"raw2.hdm", Kind::Raw, ""},
                                                  {"fdi1.fdi", Kind::Fdi, "FDI1"},
                                                  {"broken.hdm", Kind::Raw, "BROKEN"},
                                                  {"fdi2.fdi", Kind::Fdi, ""},
                                                  {"d881.d88", Kind::D88, ""},
                                                  {"d882.d88", Kind::D88, "D882"},
                                                  {"tree", Kind::Dir, ""}});
  for (int i = 0; i < 200; ++i) {
    const fs::path file = dir_ / "big" / ("F" + std::to_string(i) + ".TXT");
    std::ofstream(file, std::ios::binary) << "file " << i << "\r\n";
    SetTime(file, kSampleTime);
  }
  t::Bytes image = t::ReadBytes((dir_ / "broken.hdm").string());
  GarbleRootClusters(image);
  t::WriteBytes((dir_ / "broken.hdm").string(), image);
  std::vector<std::string> one = {"--jobs", "1", "--card", "one.tvk"};
  std::vector<std::string> four = {"-j", "4", "--card", "four.tvk"};
  one.insert(one.end(), files.begin(), files.end());
  four.insert(four.end(), files.begin(), files.end());
  const RunResult serial = Run(one);
  EXPECT_EQ(serial.status, 2) << serial.err;
  const RunResult parallel = Run(four);
  EXPECT_EQ(parallel.status, 2) << parallel.err;
  const std::string cards = Read("one.tvk");
  EXPECT_EQ(DisksOf(cards).size(), files.size() - 1);
  EXPECT_EQ(Read("four.tvk"), cards) << parallel.err;
  EXPECT_EQ(Read("four.dfr"), Read("one.dfr"));
  EXPECT_TRUE(NoWorkFiles());
}

// A usage or configuration error ends the run before anything is read or written.
TEST_F(BatchTest, UsageErrorsExitOneAndWriteNothing) {
  MakeAll({{"tree", Kind::Dir, ""}});
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool withConfig;
  };
  const std::vector<Case> cases = {
      {"NoTarget", {"--card", "cards.tvk"}, true},
      {"LevelTooHigh", {"--card", "cards.tvk", "--level", "4", "tree"}, true},
      {"LevelNotANumber", {"--card", "cards.tvk", "--level=x", "tree"}, true},
      {"DiskNumberZero", {"--card", "cards.tvk", "--disk-name", "0", "tree"}, true},
      {"DiskNumberPast999", {"--card", "cards.tvk", "--disk-name=1000", "tree"}, true},
      {"DiskNameRuleUnknown", {"--card", "cards.tvk", "--disk-name", "volume", "tree"}, true},
      {"UnknownOption", {"--card", "cards.tvk", "--frobnicate", "tree"}, true},
      {"JobsZero", {"--card", "cards.tvk", "--jobs", "0", "tree"}, true},
      {"MissingConfig", {"--config", "nothere.cfg", "--card", "cards.tvk", "tree"}, false},
  };
  const std::set<std::string> before = Tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult batch = Run(c.arguments, c.withConfig);
    EXPECT_EQ(batch.status, 1) << batch.err;
    EXPECT_NE(batch.err.find("tovik-batch"), std::string::npos) << batch.err;
    EXPECT_EQ(Tree(), before);
  }
}

// SIGTERM during a long batch: the targets begun are finished and merged, no new one starts,
// the work files go, and the card file holds only whole targets' cards.
TEST_F(BatchTest, SigtermLeavesOnlyWholeTargets) {
  constexpr int kTargets = 30;
  Make({"disk.hdm", Kind::Raw, ""}, 1);
  std::vector<std::string> arguments = {"--jobs", "1", "--disk-name", "1", "--card", "cards.tvk"};
  for (int i = 1; i <= kTargets; ++i) {
    // Built in steps: GCC 12 warns falsely on "d" + std::to_string(i) here.
    std::string file = "d";
    file += std::to_string(i) + ".hdm";
    fs::copy_file(dir_ / "disk.hdm", dir_ / file);
    arguments.push_back(file);
  }
  const pid_t pid = Spawn(arguments);
  ASSERT_GT(pid, 0);
  const auto until = std::chrono::steady_clock::now() + kRun;
  while (!fs::exists(dir_ / "cards.tvk") && std::chrono::steady_clock::now() < until &&
         waitpid(pid, nullptr, WNOHANG) == 0)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(fs::exists(dir_ / "cards.tvk"));
  ASSERT_EQ(kill(pid, SIGTERM), 0) << "the batch had ended before the signal";
  const std::optional<int> status = Wait(pid);
  if (!status) {
    kill(pid, SIGKILL);
    Wait(pid);
  }
  EXPECT_EQ(status, 143) << ReadHostFile(errPath_);

  const std::string cards = Read("cards.tvk");
  EXPECT_EQ(Split(cards, "\r\n").size() % 10, 0u);
  const auto disks = DisksOf(cards);
  ASSERT_FALSE(disks.empty());
  EXPECT_LT(disks.size(), std::size_t(kTargets)) << "the signal stopped nothing";
  std::vector<std::string> names;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    // The first targets in order, each with all its cards.
    EXPECT_EQ(disks[i].first, std::to_string(i + 1));
    EXPECT_EQ(disks[i].second, kFilesPerDisk) << disks[i].first;
    names.push_back(disks[i].first);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ReportNames(Read("cards.dfr")), names);
  EXPECT_TRUE(NoWorkFiles());
  fs::remove(errPath_);
}

}  // namespace
}  // namespace tovik::e2e
