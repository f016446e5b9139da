#include "e2e_pass/pass_fixture.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovik::e2e {

namespace fs = std::filesystem;

namespace {

// The sample disk's files all carry this time, whatever the checkout gave them.
constexpr const char* kSampleTime = "1993-04-01 12:00";

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string KeyOf(const std::string& line) {
  std::string key = line.substr(0, line.find('='));
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

PassDir::PassDir() {
  std::string name = (fs::temp_directory_path() / "TVXXXXXX").string();
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

PassDir::~PassDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void PassDir::Write(const std::string& relative, const std::string& bytes) const {
  const fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string PassDir::Read(const std::string& relative) const {
  return ReadHostFile(path_ / relative);
}

void PassTest::SetUp() {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const fs::path bin = TOVIK_E2E_BIN;
  if (!fs::exists(bin / "tovik") || !fs::exists(bin / "arkliz"))
    GTEST_SKIP() << "tovik and arkliz are not built";
  fs::copy_file(bin / "tovik", dir.path() / "tovik");
  fs::copy_file(bin / "arkliz", dir.path() / "arkliz");
  const fs::path examples = TOVIK_EXAMPLES;
  fs::copy(examples / "disk", dir.path() / "disk", fs::copy_options::recursive);
  // Passes start on an unlabelled disk; the tests that want a label write one.
  fs::remove(dir.path() / "disk" / ".tovik-volume-label");
  fs::copy(examples / "lists", dir.path() / "lists", fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "disk"))
    if (entry.is_regular_file()) SetTime(entry.path().string(), kSampleTime);
  fs::create_directories(dir.path() / "work");
  WriteConfig();
}

void PassTest::WriteConfig(const std::vector<std::string>& overrides) {
  std::istringstream sample(ReadHostFile(fs::path(TOVIK_EXAMPLES) / "tovik.cfg"));
  std::vector<bool> used(overrides.size());
  std::string config;
  for (std::string line; std::getline(sample, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (std::size_t i = 0; i < overrides.size(); ++i)
      if (line.find('=') != std::string::npos && KeyOf(line) == KeyOf(overrides[i]))
        line = overrides[i], used[i] = true;
    config += line + "\r\n";
  }
  for (std::size_t i = 0; i < overrides.size(); ++i)
    if (!used[i]) config += overrides[i] + "\r\n";
  dir.Write("tovik.cfg", config);
}

std::unique_ptr<TmuxSession> PassTest::Start(const std::string& program) {
  TmuxSession::Options options;
  options.workDirectory = dir.str();
  // TMP relative to the working directory: the work-file names fit whatever TMPDIR is.
  options.environment = {"TOVIK_DRIVE_A=" + DiskPath(""), "TOVIK_DRIVE_L=" + dir.str() + "/lists",
                         "TMP=work", "TZ=UTC"};
  return std::make_unique<TmuxSession>(std::vector<std::string>{program}, options);
}

::testing::AssertionResult PassTest::Shows(TmuxSession& s, const std::string& text, int row) {
  if (s.WaitForText(text, kStep, row)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" not on row " << row << ":\n"
                                       << s.LastScreen();
}

::testing::AssertionResult PassTest::EnterThroughFields(TmuxSession& s, int firstRow) {
  const std::pair<const char*, int> fields[] = {{kTargetPrompt, kTargetRow},
                                                {kDiskPrompt, kDiskRow},
                                                {kSearchPrompt, kSearchRow},
                                                {kCardPrompt, kCardRow},
                                                {kMergePrompt, kMergeRow}};
  for (const auto& [prompt, row] : fields) {
    if (row < firstRow) continue;
    if (auto shown = Shows(s, prompt, row); !shown) return shown;
    s.SendKeys({"Enter"});
  }
  return Shows(s, kConfirmPrompt, kConfirmRow);
}

::testing::AssertionResult PassTest::ToDiskField(TmuxSession& s) {
  if (auto shown = Shows(s, kTargetPrompt, kTargetRow); !shown) return shown;
  s.SendKeys({"Enter"});
  return Shows(s, kDiskPrompt, kDiskRow);
}

::testing::AssertionResult PassTest::ConfirmAndWaitForLabelChoice(TmuxSession& s) {
  if (auto shown = Shows(s, kConfirmPrompt, kConfirmRow); !shown) return shown;
  s.SendKeys({"N", "Enter"});
  return Shows(s, kLabelChoice, 20);
}

::testing::AssertionResult PassTest::StartAndWaitForEnd(TmuxSession& s) {
  s.SendKeys({"Y"});
  return Shows(s, kRunFinished, 19);
}

::testing::AssertionResult PassTest::PassWithDefaults(TmuxSession& s, int firstRow) {
  if (auto done = EnterThroughFields(s, firstRow); !done) return done;
  if (auto done = ConfirmAndWaitForLabelChoice(s); !done) return done;
  return StartAndWaitForEnd(s);
}

::testing::AssertionResult PassTest::NextPass(TmuxSession& s) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    s.SendKeys({"C-a"});
    if (s.WaitForText("TOVIK終了は[ESC]", kStep / 5, 19) &&
        s.WaitForText(kTargetPrompt, kStep, kTargetRow))
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no new dialog after the end of the pass:\n"
                                       << s.LastScreen();
}

::testing::AssertionResult PassTest::QuitFromDialog(TmuxSession& s) {
  if (auto shown = Shows(s, kTargetPrompt, kTargetRow); !shown) return shown;
  s.SendKeys({"Escape"});
  if (auto shown = Shows(s, kQuitQuestion, 19); !shown) return shown;
  s.SendKeys({"Enter"});
  const std::optional<int> status = s.WaitForExit(kStep);
  if (status != 0)
    return ::testing::AssertionFailure()
           << "exit status " << (status ? std::to_string(*status) : "none") << ":\n"
           << s.LastScreen();
  if (!s.TerminalRestored()) return ::testing::AssertionFailure() << "terminal not restored";
  return ::testing::AssertionSuccess();
}

std::string PassTest::DiskPath(const std::string& relative) const {
  return (dir.path() / "disk" / relative).string();
}

bool PassTest::Exists(const std::string& relative) const {
  return fs::exists(dir.path() / relative);
}

std::string PassTest::Expected(const std::string& name) const {
  const fs::path path = fs::path(TOVIK_FIXTURES) / "e2e_pass" / name;
  if (!fs::exists(path)) ADD_FAILURE() << "missing fixture " << path;
  return ReadHostFile(path);
}

std::string PassTest::ExpectedReport(const std::string& name) const {
  // The host's figures in the form of the DOS call: clusters of up to 64 sectors of 512
  // bytes, both counts at most 65535.
  struct statvfs vfs {};
  if (::statvfs(DiskPath("").c_str(), &vfs) != 0) ADD_FAILURE() << "statvfs failed";
  const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  const std::uint64_t total = std::uint64_t(vfs.f_blocks) * unit;
  const std::uint64_t avail = std::uint64_t(vfs.f_bavail) * unit;
  std::uint64_t sectors = 1;
  while (sectors < 64 && total / (sectors * 512) > 0xFFFF) sectors *= 2;
  const std::uint64_t cluster = sectors * 512;
  const std::uint64_t totalClusters = std::min<std::uint64_t>(total / cluster, 0xFFFF);
  const std::uint64_t freeClusters = std::min({avail / cluster, totalClusters});
  char figure[32];
  std::string report = Expected(name);
  std::snprintf(figure, sizeof figure, "%9llu",
                static_cast<unsigned long long>(freeClusters * cluster));
  ReplaceAll(report, "{FREE}", figure);
  std::snprintf(figure, sizeof figure, "%9llu",
                static_cast<unsigned long long>(totalClusters * cluster));
  ReplaceAll(report, "{TOTAL}", figure);
  return report;
}

std::vector<std::string> PassTest::WorkFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "work"))
    names.push_back(entry.path().filename().string());
  return names;
}

void PassTest::SetTime(const std::string& hostPath, const std::string& utc) {
  std::tm tm{};
  if (!strptime(utc.c_str(), "%Y-%m-%d %H:%M", &tm)) FAIL() << "bad time " << utc;
  const timeval times[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
  ASSERT_EQ(utimes(hostPath.c_str(), times), 0) << hostPath;
}

void PassTest::SaveScreen(TmuxSession& s, const std::string& name) {
  const char* target = std::getenv("TOVIK_E2E_SCREENS");
  if (!target || !*target) return;
  std::ofstream out(fs::path(target) / (name + ".txt"), std::ios::binary);
  for (const std::string& row : s.Capture()) out << row << "\n";
}

}  // namespace tovik::e2e
