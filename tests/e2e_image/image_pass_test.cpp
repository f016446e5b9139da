// Whole passes of the real program in tmux over a FAT floppy image mapped as drive A: the
// cards match those of a pass over a directory holding the same files, and a volume label set
// in the dialog is what mtools finds in the image afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/host_files.h"
#include "e2e/tmux_harness.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Time the program gets for any one step; generous for the sanitizer build.
constexpr std::chrono::milliseconds kStep = 20s;

constexpr const char* kTargetPrompt = "対象ドライブ/ディレクトリ      : ";
// The dialog's fields from the target (row 5) to the merge level (row 9).
constexpr const char* kFieldPrompts[] = {
    kTargetPrompt, "DISK名      V=VolumeLabel N=無 : ", "ディレクトリサーチ   N=無 Y=有 : ",
    "作成するカードファイル         : ", "カードのマージレベル     0～3  : "};
constexpr const char* kConfirmPrompt = "以上の内容でミスが   N=無 Y=有 : ";
constexpr const char* kLabelChoice = "Y:作成開始   N:ﾊﾟﾗﾒｰﾀ再入力   V:ﾎﾞﾘｭｰﾑﾗﾍﾞﾙ設定";
constexpr const char* kLabelShown = "対象のフロッピーのボリュームラベルは ";
constexpr const char* kLabelAsked = "ﾎﾞﾘｭｰﾑﾗﾍﾞﾙを指定してください";
constexpr const char* kRunFinished = "カードファイル作成終了 どれかキーを押してください";
constexpr const char* kQuitQuestion = "トヴィクカードユーティリティを終了しますか";
constexpr const char* kQuitHint = "TOVIK終了は[ESC]";
constexpr int kTargetRow = 5, kConfirmRow = 11, kLabelRow = 18, kMessageRow = 19, kChoiceRow = 20;

// The sample disk's files all carry this time, whatever the checkout gave them.
constexpr const char* kSampleTime = "1993-04-01 12:00";
// A Shift-JIS name is added to the sample: 漢字.TXT on the host, its CP932 8.3 form here.
const std::string kKanjiHostName = "漢字.TXT";
const std::string kKanjiEntry = "\x8A\xBF\x8E\x9A    TXT";
// Copied into the image in this order, so that its physical order is not the name order.
const std::vector<std::string> kCopyOrder = {"TOOLS.ZIP",  "SUB",       "MEMO.TXT",    "GAME.LZH",
                                             "README.TXT", "PHOTO.BIN", kKanjiHostName};
constexpr std::size_t kSampleFiles = 8;  // six in the root, two in SUB

struct Format {
  const char* name;
  const char* mformatArguments;
};
constexpr Format kPc1440{"Pc1440", "-f 1440"};
constexpr Format kPc98_2hd{"Pc98_2hd", "-t 77 -h 2 -s 8 -S 3 -c 1 -r 6 -m 0xfe"};

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A card file as its ten-line cards, sorted, so that two files compare as multisets.
std::vector<std::string> SortedCards(const std::string& cardFile) {
  std::vector<std::string> lines = Split(cardFile, "\r\n");
  EXPECT_EQ(lines.size() % 10, 0u) << "not whole cards";
  std::vector<std::string> cards;
  for (std::size_t i = 0; i + 10 <= lines.size(); i += 10) {
    std::string card;
    for (std::size_t k = i; k < i + 10; ++k) card += lines[k] + "\n";
    cards.push_back(card);
  }
  std::sort(cards.begin(), cards.end());
  return cards;
}

// One report line: the disk's name, then its free and total bytes.
struct ReportLine {
  std::string name, free, total;
};
std::vector<ReportLine> ReportLines(const std::string& report) {
  std::vector<ReportLine> lines;
  for (const std::string& line : Split(report, "\n")) {
    const std::vector<std::string> fields = Split(line, "|");
    EXPECT_EQ(fields.size(), 3u) << line;
    if (fields.size() != 3) continue;
    auto digits = [](const std::string& field) {
      std::string out;
      for (char c : field)
        if (c >= '0' && c <= '9') out += c;
      return out;
    };
    lines.push_back({fields[0], digits(fields[1]), digits(fields[2])});
  }
  return lines;
}

// Where the root directory lies in a raw FAT image, from its boot sector: [start, end).
std::pair<std::size_t, std::size_t> RootDirectory(const std::string& image) {
  auto u16 = [&](std::size_t at) {
    return std::size_t(static_cast<unsigned char>(image[at])) |
           std::size_t(static_cast<unsigned char>(image[at + 1])) << 8;
  };
  const std::size_t sectorSize = u16(11), reserved = u16(14),
                    fats = static_cast<unsigned char>(image[16]), rootEntries = u16(17),
                    fatSectors = u16(22);
  const std::size_t start = (reserved + fats * fatSectors) * sectorSize;
  return {start, start + rootEntries * 32};
}

class ImageDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    for (const char* tool : {"mformat", "mcopy", "mlabel", "mdir"})
      if (!OnPath(tool)) GTEST_SKIP() << "mtools is not installed";
    const fs::path bin = TOVIK_E2E_BIN;
    if (!fs::exists(bin / "tovik") || !fs::exists(bin / "arkliz"))
      GTEST_SKIP() << "tovik and arkliz are not built";
    // A DOS 8.3 name: the program keeps its own directory as a DOS path for the whole run.
    std::string name = (fs::temp_directory_path() / "TVXXXXXX").string();
    ASSERT_TRUE(mkdtemp(name.data()));
    dir_ = name;
    fs::copy_file(bin / "tovik", dir_ / "tovik");
    fs::copy_file(bin / "arkliz", dir_ / "arkliz");
    const fs::path examples = TOVIK_EXAMPLES;
    fs::copy(examples / "disk", dir_ / "disk", fs::copy_options::recursive);
    // The sample disk's label is a hidden file of the directory drive, not one of its files.
    fs::remove(dir_ / "disk" / ".tovik-volume-label");
    fs::copy(examples / "lists", dir_ / "lists", fs::copy_options::recursive);
    std::ofstream(dir_ / "disk" / kKanjiHostName, std::ios::binary)
        << "KANJI\r\n\x8A\xBF\x8E\x9A\x82\xCC\x96\xBC\x91\x4F\r\nthree\r\nfour\r\n";
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "disk"))
      SetTime(entry.path(), kSampleTime);
    fs::create_directories(dir_ / "work");
    std::ofstream(dir_ / "mtoolsrc") << "default_codepage=932\nmtools_skip_check=1\n";
    WriteConfig("DISKNO=7");
  }

  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // tovik.cfg: the sample configuration with the line of `override`'s key replaced.
  void WriteConfig(const std::string& override) {
    const std::string key = override.substr(0, override.find('=') + 1);
    std::istringstream sample(ReadHostFile(fs::path(TOVIK_EXAMPLES) / "tovik.cfg"));
    std::string config;
    for (std::string line; std::getline(sample, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      config += (line.rfind(key, 0) == 0 ? override : line) + "\r\n";
    }
    std::ofstream(dir_ / "tovik.cfg", std::ios::binary) << config;
  }

  // An mtools command line run with the test's mtools settings; its output, and a failure of
  // the test when it exits non-zero.
  std::string Mtools(const std::string& command) {
    const std::string line = "MTOOLSRC=" + Quote((dir_ / "mtoolsrc").string()) +
                             " TZ=UTC LC_ALL=C.UTF-8 " + command + " 2>&1";
    std::string out;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) {
      ADD_FAILURE() << "cannot run " << command;
      return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << out;
    return out;
  }

  // The free bytes mdir reports for the image ("1 453 568 bytes free").
  std::uint64_t MdirFree(const std::string& image) {
    for (const std::string& line : Split(Mtools("mdir -i " + Quote(image) + " ::"), "\n")) {
      if (line.find("bytes free") == std::string::npos) continue;
      std::string digits;
      for (char c : line)
        if (c >= '0' && c <= '9') digits += c;
      return std::stoull(digits);
    }
    ADD_FAILURE() << "mdir shows no free space";
    return 0;
  }

  // The label mlabel shows; "" for none.
  std::string Mlabel(const std::string& image) {
    const std::string out = Mtools("mlabel -s -i " + Quote(image) + " ::");
    const std::string marker = "Volume label is ";
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) return "";
    std::string label = out.substr(at + marker.size());
    label = label.substr(0, label.find_first_of("\n("));
    // mtools marks a label that is not the root's first entry with a trailing "_".
    while (!label.empty() && (label.back() == ' ' || label.back() == '_')) label.pop_back();
    return label;
  }

  // Every path in the image, recursively, one per line.
  std::string MdirTree(const std::string& image) {
    return Mtools("mdir -/ -b -i " + Quote(image) + " ::");
  }

  // A formatted image holding the sample disk's files with their times; `imageTotal_` gets
  // the free bytes of the empty image, which are the disk's total.
  std::string MakeImage(const Format& format, const std::string& label = "") {
    const std::string image = (dir_ / "disk.img").string();
    Mtools("mformat -C -i " + Quote(image) + " " + format.mformatArguments +
           (label.empty() ? "" : " -v " + label) + " ::");
    imageTotal_ = MdirFree(image);
    for (const std::string& name : kCopyOrder)
      Mtools("mcopy -s -m -i " + Quote(image) + " " + Quote((dir_ / "disk" / name).string()) +
             " ::");
    RestoreKanjiName(image);
    return image;
  }

  // mtools keeps only the first double-byte character of the Shift-JIS name in the 8.3 entry;
  // the entry gets the whole name, as DOS would have stored it.
  static void RestoreKanjiName(const std::string& image) {
    std::string bytes = ReadHostFile(image);
    const auto [start, end] = RootDirectory(bytes);
    for (std::size_t at = start; at + 32 <= end; at += 32) {
      if (bytes.compare(at, 2, kKanjiEntry, 0, 2) != 0 || bytes[at + 11] == 0x0F) continue;
      ASSERT_EQ(bytes.compare(at + 8, 3, "TXT"), 0);
      bytes.replace(at, 11, kKanjiEntry);
      std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
      return;
    }
    FAIL() << "no entry for the Shift-JIS name in the image";
  }

  std::unique_ptr<TmuxSession> Start(const std::string& driveA) {
    TmuxSession::Options options;
    options.workDirectory = dir_.string();
    // TMP relative to the working directory: the work-file names fit whatever TMPDIR is.
    options.environment = {"TOVIK_DRIVE_A=" + driveA, "TOVIK_DRIVE_L=" + (dir_ / "lists").string(),
                           "TMP=work", "TZ=UTC"};
    return std::make_unique<TmuxSession>(std::vector<std::string>{"./tovik"}, options);
  }

  ::testing::AssertionResult Shows(TmuxSession& s, const std::string& text, int row) {
    if (s.WaitForText(text, kStep, row)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" not on row " << row << ":\n"
                                         << s.LastScreen();
  }

  // Enter on every field from the target to the merge level, N at the confirmation; waits for
  // the label choice.
  ::testing::AssertionResult ToLabelChoice(TmuxSession& s) {
    int row = kTargetRow;
    for (const char* prompt : kFieldPrompts) {
      if (auto shown = Shows(s, prompt, row++); !shown) return shown;
      s.SendKeys({"Enter"});
    }
    if (auto shown = Shows(s, kConfirmPrompt, kConfirmRow); !shown) return shown;
    s.SendKeys({"N", "Enter"});
    return Shows(s, kLabelChoice, kChoiceRow);
  }

  // Y at the label choice, then the end-of-pass message is answered with a key the dialog
  // ignores (repeated in case it met the flush before the wait) until the next dialog shows.
  ::testing::AssertionResult FinishPass(TmuxSession& s) {
    s.SendKeys({"Y"});
    if (auto shown = Shows(s, kRunFinished, kMessageRow); !shown) return shown;
    for (int attempt = 0; attempt < 5; ++attempt) {
      s.SendKeys({"C-a"});
      if (s.WaitForText(kQuitHint, kStep / 5, kMessageRow) &&
          s.WaitForText(kTargetPrompt, kStep, kTargetRow))
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no new dialog after the pass:\n" << s.LastScreen();
  }

  // ESC in the dialog, Enter at the quit box: the program ends with status 0.
  ::testing::AssertionResult Quit(TmuxSession& s) {
    if (auto shown = Shows(s, kTargetPrompt, kTargetRow); !shown) return shown;
    s.SendKeys({"Escape"});
    if (auto shown = Shows(s, kQuitQuestion, kMessageRow); !shown) return shown;
    s.SendKeys({"Enter"});
    const std::optional<int> status = s.WaitForExit(kStep);
    if (status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "exit status " << (status ? std::to_string(*status) : "none") << ":\n"
           << s.LastScreen();
  }

  // A whole run of one pass with every default over `driveA`; the card file and the report
  // are then renamed to `name`.tvk and `name`.dfr.
  void PassOver(const std::string& driveA, const std::string& name) {
    auto s = Start(driveA);
    ASSERT_TRUE(ToLabelChoice(*s));
    ASSERT_TRUE(FinishPass(*s));
    ASSERT_TRUE(Quit(*s));
    fs::rename(dir_ / "tmpcard.tvk", dir_ / (name + ".tvk"));
    fs::rename(dir_ / "tmpcard.dfr", dir_ / (name + ".dfr"));
  }

  // The names in the test directory.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
  std::uint64_t imageTotal_ = 0;
};

class ImageCardsTest : public ImageDriveTest, public ::testing::WithParamInterface<Format> {};

TEST_P(ImageCardsTest, SameCardsAsADirectoryWithTheSameFiles) {
  const std::string image = MakeImage(GetParam());
  const std::uint64_t imageFree = MdirFree(image);
  ASSERT_NO_FATAL_FAILURE(PassOver(image, "image"));
  ASSERT_NO_FATAL_FAILURE(PassOver((dir_ / "disk").string(), "dir"));

  const std::string imageCards = ReadHostFile(dir_ / "image.tvk");
  const std::string dirCards = ReadHostFile(dir_ / "dir.tvk");
  ASSERT_EQ(SortedCards(dirCards).size(), kSampleFiles) << dirCards;
  EXPECT_EQ(SortedCards(imageCards), SortedCards(dirCards));
  // The image is walked in its physical order: the root's files as they were copied.
  std::vector<std::string> rootNames;
  const std::vector<std::string> lines = Split(imageCards, "\r\n");
  for (std::size_t i = 0; i + 10 <= lines.size(); i += 10)
    if (lines[i + 2].find("SUB\\") == std::string::npos)
      rootNames.push_back(lines[i].substr(0, 12));
  EXPECT_EQ(rootNames, (std::vector<std::string>{"TOOLS    ZIP", "MEMO     TXT", "GAME     LZH",
                                                 "README   TXT", "PHOTO    BIN",
                                                 kKanjiEntry.substr(0, 8) + " TXT"}));

  const std::vector<ReportLine> imageReport = ReportLines(ReadHostFile(dir_ / "image.dfr"));
  const std::vector<ReportLine> dirReport = ReportLines(ReadHostFile(dir_ / "dir.dfr"));
  ASSERT_EQ(imageReport.size(), 1u);
  ASSERT_EQ(dirReport.size(), 1u);
  EXPECT_EQ(imageReport[0].name, dirReport[0].name);
  // The image's figures come from its FAT, as mtools counts them.
  EXPECT_EQ(imageReport[0].free, std::to_string(imageFree));
  EXPECT_EQ(imageReport[0].total, std::to_string(imageTotal_));
  // The program only read the image.
  EXPECT_EQ(MdirFree(image), imageFree);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageCardsTest, ::testing::Values(kPc1440, kPc98_2hd),
                         [](const auto& info) { return std::string(info.param.name); });

struct LabelCase {
  const char* name;
  Format format;
  const char* oldLabel;  // "" for none; shorter than the new one, which overwrites it
  bool finishPass;       // else the pass is left (new parameters) and the program quit
};

class ImageLabelTest : public ImageDriveTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(ImageLabelTest, LabelSetInTheDialogIsSeenByMtools) {
  const LabelCase& c = GetParam();
  const std::string image = MakeImage(c.format, c.oldLabel);
  ASSERT_EQ(Mlabel(image), c.oldLabel);
  const std::string tree = MdirTree(image);
  const std::string before = ReadHostFile(image);
  const std::string newLabel = "NEWLABEL";
  const std::set<std::string> namesBefore = Names();

  auto s = Start(image);
  ASSERT_TRUE(ToLabelChoice(*s));
  EXPECT_TRUE(
      Shows(*s, std::string(kLabelShown) + (*c.oldLabel ? c.oldLabel : "ありません"), kLabelRow));
  s->SendKeys({"V"});
  ASSERT_TRUE(Shows(*s, kLabelAsked, kMessageRow));
  s->SendText(newLabel);
  s->SendKeys({"Enter"});
  ASSERT_TRUE(Shows(*s, kLabelShown + newLabel, kLabelRow));
  ASSERT_TRUE(Shows(*s, kLabelChoice, kChoiceRow));
  if (c.finishPass) {
    ASSERT_TRUE(FinishPass(*s));
  } else {
    s->SendKeys({"N"});
    ASSERT_TRUE(Shows(*s, kTargetPrompt, kTargetRow));
  }
  ASSERT_TRUE(Quit(*s));

  EXPECT_EQ(Mlabel(image), newLabel);
  // Only the root directory and the boot sector's label copy (11 bytes at 0x2B) were written:
  // every file is still there.
  EXPECT_EQ(MdirTree(image), tree);
  const std::string after = ReadHostFile(image);
  ASSERT_EQ(after.size(), before.size());
  std::string bootLabel = newLabel;
  bootLabel.resize(11, ' ');
  EXPECT_EQ(after.substr(0x2B, 11), bootLabel);
  const auto [rootStart, rootEnd] = RootDirectory(before);
  std::size_t outside = 0, first = 0;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i] && (i < rootStart || i >= rootEnd) && (i < 0x2B || i >= 0x36) &&
        outside++ == 0)
      first = i;
  EXPECT_EQ(outside, 0u) << "bytes changed outside the root directory [" << rootStart << ", "
                         << rootEnd << "), the first at " << first;
  // The write-back leaves nothing beside the image; a finished pass wrote its two files and
  // left the card file's hidden lock file.
  std::set<std::string> expected = namesBefore;
  if (c.finishPass) expected.insert({".tmpcard.tvk.lock", "tmpcard.dfr", "tmpcard.tvk"});
  EXPECT_EQ(Names(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageLabelTest,
                         ::testing::Values(LabelCase{"NewOnPc1440", kPc1440, "", true},
                                           LabelCase{"ReplacedOnPc98", kPc98_2hd, "OLDDISK",
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An image file that may not be written is a write-protected disk: setting the label brings
// the disk-error prompt, and retry once the file may be written sets it.
TEST_F(ImageDriveTest, LabelOnAReadOnlyImageAsksAsAWriteProtectedDisk) {
  const std::string image = MakeImage(kPc1440, "OLDDISK");
  ASSERT_EQ(chmod(image.c_str(), 0444), 0);
  auto s = Start(image);
  ASSERT_TRUE(ToLabelChoice(*s));
  s->SendKeys({"V"});
  ASSERT_TRUE(Shows(*s, kLabelAsked, kMessageRow));
  s->SendText("NEWLABEL");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(Shows(*s, "書き込み禁止です", 19));
  EXPECT_TRUE(Shows(*s, "中止<a>   もう一度<r>", 20));
  EXPECT_EQ(Mlabel(image), "OLDDISK");
  ASSERT_EQ(chmod(image.c_str(), 0644), 0);
  s->SendKeys({"r"});
  ASSERT_TRUE(Shows(*s, std::string(kLabelShown) + "NEWLABEL", kLabelRow));
  ASSERT_TRUE(Shows(*s, kLabelChoice, kChoiceRow));
  s->SendKeys({"N"});
  ASSERT_TRUE(Shows(*s, kTargetPrompt, kTargetRow));
  ASSERT_TRUE(Quit(*s));
  EXPECT_EQ(Mlabel(image), "NEWLABEL");
}

}  // namespace
}  // namespace tovik::e2e
