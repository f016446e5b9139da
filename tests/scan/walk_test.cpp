#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>

#include "app/console_ui.h"
#include "config/settings.h"
#include "console/backend.h"
#include "console/screen.h"
#include "platform/exit_request.h"
#include "platform/system.h"
#include "scan/file_table.h"
#include "lister/listing.h"
#include "scan/lister_worker.h"
#include "scan/scan.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "text/encoding.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::DriveMapping;
using testing::TempDir;

std::string Sjis(const char* utf8) {
  return Utf8ToCp932(utf8).value();
}

// Keeps every state of the message row, so that messages later drawn over stay visible.
class RecordingConsole : public HeadlessBackend {
 public:
  void Present(const ScreenModel& model) override { messageRows.insert(model.RowText(19)); }
  std::set<std::string> messageRows;
};

// The fake lister prints one line naming the directory and the patterns it was given.
constexpr char kFakeLister[] = "#!/bin/sh\nshift\nprintf 'LIST %s\\n' \"$*\"\n";

// Removes what is inside the directory open as dirFd, however deep: a path to it may be too
// long for any call that takes one.
void RemoveInside(int dirFd) {
  DIR* dir = fdopendir(dup(dirFd));
  if (!dir) return;
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    if (unlinkat(dirFd, name.c_str(), 0) == 0) continue;
    const int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    RemoveInside(sub);
    close(sub);
    unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
  closedir(dir);
}

// The first words of the listing's file lines, headers, member and empty lines left out.
std::vector<std::string> FileLineNames(const std::string& listing) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < listing.size();) {
    std::size_t end = listing.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF";
      break;
    }
    std::string line = listing.substr(at, end - at);
    at = end + 2;
    if (line.empty() || line[0] == '*' || line.rfind(" -> ", 0) == 0) continue;
    std::string name = line.substr(0, 12);
    names.push_back(name.substr(0, name.find(' ')));
  }
  return names;
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Disk());
    fs::create_directories(tmp_.path() / "work");
    driveA_ = std::make_unique<DriveMapping>('A', Disk().string());
    driveW_ = std::make_unique<DriveMapping>('W', (tmp_.path() / "work").string());
    config_.workFiles.listing = "W:\\tovikVD~.$$$";
    pass_.target = "A:\\";
    config_.settings.SEARCH = 1;
    // The fake lister shows what the program is given; the worker's own tests say otherwise.
    config_.listByProgram = true;
    SetCapacity(16);
    pass_.fileCount = 0;

    std::string lister = tmp_.Write("bin/arkliz", kFakeLister);
    fs::permissions(lister, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", ((tmp_.path() / "bin").string() + ":" + oldPath_).c_str(), 1);

    UseHeadlessConsole();
    auto recorder = std::make_unique<RecordingConsole>();
    console_ = recorder.get();
    InstallBackend(std::move(recorder));
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  int Scan() { return ScanTarget(config_, pass_, ui_); }
  fs::path Disk() const { return tmp_.path() / "disk"; }
  void File(const std::string& relative) { tmp_.Write("disk/" + relative, "x"); }
  void UseRealLister() {
    const fs::path lister = fs::path(TOVIK_BINARY_DIR) / "bin" / "arkliz";
    ASSERT_TRUE(fs::exists(lister)) << lister;
    fs::remove(tmp_.path() / "bin" / "arkliz");
    fs::create_symlink(lister, tmp_.path() / "bin" / "arkliz");
  }
  void SetCapacity(int maxFile) {
    config_.settings.MAXFILE = maxFile;
    AllocateFileTable(pass_.fileTable, maxFile);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (unsigned i = 0; i < pass_.fileCount && i < pass_.fileTable.size(); ++i) {
      const FileRecord& record = pass_.fileTable[i];
      names.push_back(ToDottedName(std::string(record.name, sizeof record.name)));
    }
    return names;
  }
  bool ListingExists() const { return fs::exists(tmp_.path() / "work" / "tovikVD~.$$$"); }
  std::string Listing() const { return tmp_.Read("work/tovikVD~.$$$"); }
  bool MessageRowShowed(const std::string& text, int column) const {
    for (const std::string& row : console_->messageRows) {
      if (row.compare(column, text.size(), text) == 0) return true;
    }
    return false;
  }

  TempDir tmp_;
  Configuration config_;
  Pass pass_;
  std::string exitMessage_;
  ConsoleUi ui_{config_.workFiles, exitMessage_};
  std::unique_ptr<DriveMapping> driveA_, driveW_;
  std::string oldPath_;
  RecordingConsole* console_ = nullptr;
};

TEST_F(WalkTest, PostOrderSkipsHiddenAndSystemEntries) {
  File("B.TXT");
  File("A.TXT");
  File(".SECRET");     // hidden file
  File(".HID/Z.TXT");  // inside a hidden directory
  File("SUB/X.TXT");
  File("SUB/DEEP/Y.TXT");
  fs::create_directories(Disk() / "EMPTY");
  fs::create_directories(Disk() / "D.TXT");  // a directory that matches the file pattern
  ASSERT_EQ(mkfifo((Disk() / "FIFO").c_str(), 0600), 0);  // neither file nor directory: system
  ASSERT_EQ(platform::CreateVolumeLabel('A', "SAMPLE"), 0);

  EXPECT_EQ(Scan(), 0);

  EXPECT_EQ(pass_.fileCount, 4u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Y.TXT", "X.TXT", "A.TXT", "B.TXT"}));
  EXPECT_EQ(pass_.volumeLabel, "SAMPLE");
  // Empty subdirectories still get their header (their search finds "." and ".."); the
  // subdirectories' blocks come before their parents'.
  EXPECT_EQ(Listing(),
            "*D.TXT\\\r\nLIST A:\\D.TXT\n"
            "*EMPTY\\\r\nLIST A:\\EMPTY\n"
            "*SUB\\DEEP\\\r\nLIST A:\\SUB\\DEEP\n"
            "*SUB\\\r\nLIST A:\\SUB\n"
            "*\r\nLIST A:\\\n");
  // The running count overwrites the 0 of the message, in its place.
  EXPECT_TRUE(MessageRowShowed(Sjis("アーカイブ内を読み込み中     4ﾌｧｲﾙ"), 23));
  EXPECT_EQ(Screen().RowText(19), std::string(80, ' ')) << "message area cleared";
}

TEST_F(WalkTest, SearchOffCataloguesTheTargetAlone) {
  File("A.TXT");
  File("SUB/X.TXT");
  config_.settings.SEARCH = 0;
  Scan();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT"}));
  EXPECT_EQ(Listing(), "*\r\nLIST A:\\\n");

  // Every lister run turns the activity mark over.
  const std::string first = Screen().RowText(1).substr(12, 2);
  pass_.fileCount = 0;
  Scan();
  const std::string second = Screen().RowText(1).substr(12, 2);
  EXPECT_NE(first, second);
  for (const std::string& mark : {first, second}) {
    EXPECT_TRUE(mark == Sjis("☆") || mark == Sjis("★")) << mark;
  }
  EXPECT_EQ(Screen().cells[1][12].attr, 6);
}

TEST_F(WalkTest, PatternsComeInTurnAndEachReachesTheLister) {
  File("A.ZIP");
  File("B.LZH");
  File("C.TXT");
  struct {
    const char* wildcard;
    std::vector<std::string> names;
    const char* listing;
  } cases[] = {
      {"*.LZH *.ZIP", {"B.LZH", "A.ZIP"}, "*\r\nLIST A:\\ *.LZH *.ZIP\n"},
      {"*.ZIP  *.ZIP", {"A.ZIP", "A.ZIP"}, "*\r\nLIST A:\\ *.ZIP *.ZIP\n"},
      {"", {"A.ZIP", "B.LZH", "C.TXT"}, "*\r\nLIST A:\\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wildcard);
    config_.settings.WILDCARD = c.wildcard;
    pass_.fileCount = 0;
    Scan();
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(Listing(), c.listing);
  }
}

TEST_F(WalkTest, HeaderLinesFollowFullPath) {
  File("WORK/A.TXT");
  File("WORK/SUB/B.TXT");
  struct {
    const char* target;
    int fullPath;
    const char* targetAfter;
    const char* listing;
  } cases[] = {
      {"A:\\", 0, "A:\\",
       "*WORK\\SUB\\\r\nLIST A:\\WORK\\SUB\n*WORK\\\r\nLIST A:\\WORK\n*\r\nLIST A:\\\n"},
      {"A:\\", 1, "A:\\",
       "*\\WORK\\SUB\\\r\nLIST A:\\WORK\\SUB\n*\\WORK\\\r\nLIST A:\\WORK\n*\\\r\nLIST A:\\\n"},
      {"A:\\WORK", 0, "A:\\WORK\\", "*SUB\\\r\nLIST A:\\WORK\\SUB\n*\r\nLIST A:\\WORK\n"},
      {"A:\\WORK", 1, "A:\\WORK\\",
       "*\\WORK\\SUB\\\r\nLIST A:\\WORK\\SUB\n*\\WORK\\\r\nLIST A:\\WORK\n"},
      {"A:", 1,
       "A:", "*\\WORK\\SUB\\\r\nLIST A:WORK\\SUB\n*\\WORK\\\r\nLIST A:WORK\n*\\\r\nLIST A:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " FULLPATH " + std::to_string(c.fullPath));
    pass_.target = c.target;
    config_.settings.FULLPATH = c.fullPath;
    pass_.fileCount = 0;
    Scan();
    EXPECT_EQ(pass_.target, c.targetAfter);
    EXPECT_EQ(Listing(), c.listing);
  }
}

TEST_F(WalkTest, ExactlyMaxFileFilesFit) {
  SetCapacity(4);
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) File(name);
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(pass_.fileCount, 4u);
  EXPECT_EQ(Names().back(), "D.TXT");
  EXPECT_FALSE(MessageRowShowed(Sjis("最大ﾌｧｲﾙ数"), 23));
  EXPECT_EQ(Listing(), "*\r\nLIST A:\\\n");
}

// Files past the table are still counted, so that the screen can say how large MAXFILE must be.
TEST_F(WalkTest, OverflowCountsEveryFileAndEndsTheRun) {
  SetCapacity(4);
  File("SUB/A.TXT");
  File("SUB/B.TXT");
  for (const char* name : {"C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.TXT"}) File(name);
  console_->Type("x");  // the key the overflow screen waits for

  try {
    Scan();
    FAIL() << "the scan returned after an overflow";
  } catch (const ExitRequest& exit) {
    EXPECT_EQ(exit.status, 0);
  }

  EXPECT_EQ(pass_.fileCount, 7u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT"}));
  EXPECT_TRUE(MessageRowShowed(Sjis("最大ﾌｧｲﾙ数を越えました       5ﾌｧｲﾙ"), 23));
  EXPECT_EQ(Screen().RowText(18).substr(16, 53),
            Sjis("処理可能なﾌｧｲﾙ数を越えました   トヴィクUTを終了します"));
  EXPECT_EQ(Screen().RowText(19).substr(16, 49),
            Sjis("tovik.cfgのmaxfileの項目に    7以上の値を設定して"));
  EXPECT_EQ(Screen().RowText(20).substr(16, 32), Sjis("トヴィクUTを再度起動してください"));
  EXPECT_TRUE(console_->keys.empty());
  // No lister run once the table has overflowed: only the subdirectory's block is there.
  EXPECT_EQ(Listing(), "*SUB\\\r\nLIST A:\\SUB\n");
}

TEST_F(WalkTest, OneFileOverTheTableShowsTheMessageAndTheCount) {
  SetCapacity(4);
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) File(name);
  console_->Type("x");
  EXPECT_THROW(Scan(), ExitRequest);
  EXPECT_TRUE(MessageRowShowed(Sjis("最大ﾌｧｲﾙ数を越えました       5ﾌｧｲﾙ"), 23));
  EXPECT_EQ(Screen().RowText(19).substr(42, 5), "    5");
  EXPECT_FALSE(ListingExists());
}

TEST_F(WalkTest, EmptyTargetLeavesNoListing) {
  tmp_.Write("work/tovikVD~.$$$", "*OLD\r\n");  // from the previous disk
  File(".ONLYHID");
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(pass_.fileCount, 0u);
  EXPECT_FALSE(ListingExists());
  EXPECT_EQ(pass_.volumeLabel, "");
}

TEST_F(WalkTest, MissingListerAppendsOnlyTheHeader) {
  File("A.TXT");
  fs::remove(tmp_.path() / "bin" / "arkliz");
  setenv("PATH", (tmp_.path() / "bin").string().c_str(), 1);
  Scan();
  EXPECT_EQ(pass_.fileCount, 1u);
  EXPECT_EQ(Listing(), "*\r\n");
}

// With the real lister, the n-th file line of the listing belongs to the n-th record: the card
// writer pairs them blindly.
TEST_F(WalkTest, RealListerLinesPairWithTheRecords) {
  UseRealLister();
  fs::copy_file(fs::path(TOVIK_FIXTURES) / "lister" / "level1.lzh", Disk() / "ARC.LZH");
  fs::create_directories(Disk() / "SUB");
  fs::copy_file(fs::path(TOVIK_FIXTURES) / "lister" / "names.zip", Disk() / "SUB" / "Z.ZIP");
  File("SUB/DEEP/NOTE.TXT");
  File("SUB/.HIDDEN.TXT");
  File("README");
  File("B.LZH");
  config_.settings.WILDCARD = "*.LZH *.ZIP *.LZH README";

  Scan();

  const std::string listing = Listing();
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '*'), 3) << "three headers: " << listing;
  EXPECT_EQ(FileLineNames(listing), Names());
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"Z.ZIP", "ARC.LZH", "B.LZH", "ARC.LZH", "B.LZH", "README"}));
}

// The listing made by the pass's worker and the one made in this process are the one the
// lister's program makes directory by directory, byte for byte, a damaged archive included.
TEST_F(WalkTest, EveryWayOfListingGivesTheListersListing) {
  UseRealLister();
  fs::copy_file(fs::path(TOVIK_FIXTURES) / "lister" / "level1.lzh", Disk() / "ARC.LZH");
  fs::create_directories(Disk() / "SUB");
  fs::copy_file(fs::path(TOVIK_FIXTURES) / "lister" / "names.zip", Disk() / "SUB" / "Z.ZIP");
  fs::copy_file(fs::path(TOVIK_FIXTURES) / "lister" / "names.arj", Disk() / "SUB" / "J.ARJ");
  fs::copy_file(fs::path(TOVIK_FIXTURES) / "lister" / "names.tgz", Disk() / "SUB" / "T.TGZ");
  {
    const std::string whole = tmp_.Read("disk/ARC.LZH");
    tmp_.Write("disk/SUB/CUT.LZH", whole.substr(0, whole.size() * 2 / 3));
  }
  File("\xEF\xBE\x82\xEF\xBD\xB0/A.TXT");  // ﾂｰ, also °
  File("README");
  for (const char* wildcard : {"", "*.LZH *.ZIP README *.TXT"}) {
    SCOPED_TRACE(wildcard);
    config_.settings.WILDCARD = wildcard;
    const auto scanBy = [&](bool byProgram, bool inProcess) {
      config_.listByProgram = byProgram;
      config_.listInProcess = inProcess;
      pass_.target = "A:\\";
      pass_.fileCount = 0;
      Scan();
    };
    scanBy(true, false);
    const std::string byProgram = Listing();
    const std::vector<std::string> programNames = Names();
    if (*wildcard == 0) {
      EXPECT_NE(byProgram.find("damaged"), std::string::npos) << byProgram;
    }

    fs::remove(tmp_.path() / "bin" / "arkliz");  // neither needs the program
    for (bool inProcess : {false, true}) {
      SCOPED_TRACE(inProcess ? "in process" : "by the worker");
      scanBy(false, inProcess);
      EXPECT_EQ(Listing(), byProgram);
      EXPECT_EQ(Names(), programNames);
      EXPECT_EQ(FileLineNames(Listing()), Names());
    }
    UseRealLister();
  }
}

// Half-width katakana such as ﾂｰ (C2 B0) are also the UTF-8 of another character (°): the lister
// must still list the directory that the walk entered.
TEST_F(WalkTest, RealListerListsADirectoryWhoseNameAlsoReadsAsUtf8) {
  UseRealLister();
  File("\xEF\xBE\x82\xEF\xBD\xB0/A.TXT");  // ﾂｰ
  File("\xEF\xBE\x8E\xEF\xBD\xB1/B.TXT");  // ﾎｱ, also α
  File("C.TXT");
  config_.settings.WILDCARD = "*.TXT";

  Scan();

  EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  const std::string listing = Listing();
  for (const char* line : {"*\xC2\xB0\\\r\nA.TXT ", "*\xCE\xB1\\\r\nB.TXT ", "*\r\nC.TXT "}) {
    EXPECT_NE(listing.find(line), std::string::npos) << listing;
  }
}

// A lister that stops making progress while reading an archive.
class StalledListerTest : public WalkTest {
 protected:
  void StallAfter(const std::string& output) {
    std::string script = "#!/bin/sh\necho $$ > '" + Pid() + ".new'; mv '" + Pid() + ".new' '" +
                         Pid() + "'\nprintf '" + output + "'\nexec sleep 600\n";
    tmp_.Write("bin/arkliz", script);
  }
  std::string Pid() const { return (tmp_.path() / "lister.pid").string(); }
  // True once the lister is gone or a zombie; waits a few seconds at most for the kill to land.
  bool ListerEnded() const {
    const std::string stat = "/proc/" + tmp_.Read("lister.pid").substr(0, 12) + "/stat";
    for (int i = 0; i < 1000; ++i) {
      if (FILE* f = std::fopen(stat.c_str(), "r")) {
        char state = '?';
        int read = std::fscanf(f, "%*d (%*[^)]) %c", &state);
        std::fclose(f);
        if (read == 1 && state != 'Z' && state != 'X') {
          usleep(10000);
          continue;
        }
      }
      return true;
    }
    return false;
  }
  void Dated(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testing::SetLocalTime(tmp_.Write("disk/" + name, bytes), 2024, 5, 6, 7, 8));
  }
};

// The card writer pairs the n-th file line with the n-th record: after the lister is ended, the
// files it did not list still get their lines, in the walk's order, the one it was reading
// marked; a line the end cut off goes.
TEST_F(StalledListerTest, EndedListerLeavesAListingThatPairsWithTheTable) {
  Dated("A.TXT", "x");
  Dated("B.LZH", "xy");
  Dated("C.TXT", "xyz");
  config_.settings.WILDCARD = "*.LZH *.*";  // B.LZH, A.TXT, B.LZH, C.TXT
  StallAfter("B.LZH  LZH\\r\\n -> MEMBER.DOC\\r\\nA.TXT  listed\\r\\nB.LZH  cu");

  RunLister(config_, pass_, ui_, "A:\\", "", std::chrono::milliseconds(1000));

  EXPECT_TRUE(ListerEnded());
  EXPECT_EQ(Listing(),
            "*\r\n"
            "B.LZH  LZH\r\n -> MEMBER.DOC\r\nA.TXT  listed\r\n"
            "B.LZH                2 24-05-06 07:08  damaged\r\n"
            "C.TXT                3 24-05-06 07:08\r\n");
}

TEST_F(StalledListerTest, ListerEndedInTheFirstFileListsEveryFile) {
  Dated("A.TXT", "x");
  Dated("B.TXT", "");
  StallAfter("");
  RunLister(config_, pass_, ui_, "A:\\", "", std::chrono::milliseconds(1000));
  EXPECT_EQ(Listing(),
            "*\r\n"
            "A.TXT                1 24-05-06 07:08  damaged\r\n"
            "B.TXT                0 24-05-06 07:08\r\n");
}

TEST_F(StalledListerTest, EscapeWhileTheListerRunsAsksWhetherToQuit) {
  File("A.TXT");
  StallAfter("");
  auto& keys = static_cast<HeadlessBackend*>(CurrentBackend())->keys;
  const std::string typed = "\x1bN\x1bY";  // stay, then quit
  keys.assign(typed.begin(), typed.end());
  try {
    RunLister(config_, pass_, ui_, "A:\\", "", std::chrono::seconds(60));
    ADD_FAILURE() << "the quit was not asked or not taken";
  } catch (const ExitRequest& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(ListerEnded());
}

// Going on after ESC puts back what the walk shows: its message and the count so far.
TEST_F(StalledListerTest, GoingOnAfterEscapeRedrawsTheMessageAndTheCount) {
  File("A.TXT");
  StallAfter("");
  pass_.fileCount = 42;
  testing::RecordingUi ui;
  ui.quitAnswers = {QuitPoll::GoOn, QuitPoll::Quit};
  EXPECT_THROW(RunLister(config_, pass_, ui, "A:\\", "", std::chrono::seconds(60)), ExitRequest);
  const std::string message = "message 5 " + Sjis("アーカイブ内を読み込み中     0ﾌｧｲﾙ");
  EXPECT_EQ(ui.events, (std::vector<std::string>{"go on", "clear messages", message, "quit"}));
  EXPECT_EQ(ui.Count(RunningCount::FilesFound), 42u);
  EXPECT_TRUE(ListerEnded());
}

// The pass's worker, given a listing that lists some files of a directory and then stops: it
// hangs, or it crashes. The copy writes its process id first, so the test can see it end.
class StalledWorkerTest : public StalledListerTest {
 protected:
  void SetUp() override {
    StalledListerTest::SetUp();
    config_.listByProgram = false;
  }
  ListFunction StopAt(const std::string& name, bool crash) {
    return [this, name, crash](const std::string& dir, const std::vector<std::string>& patterns,
                               const std::function<void(const std::string&)>& emit,
                               const std::function<void()>& fileDone) {
      tmp_.Write("lister.pid", std::to_string(getpid()));
      lister::ListDirectory(
          dir, patterns,
          [&](const std::string& line) {
            if (line.compare(0, name.size(), name) == 0) {
              if (crash) std::abort();
              sleep(600);
            }
            emit(line);
          },
          fileDone);
    };
  }
};

// A directory whose listing stops costs only itself: its files still get their lines, the one
// being read marked, and the next directory is listed by a new copy.
TEST_F(StalledWorkerTest, StoppedListingIsCompletedAndTheNextDirectoryListed) {
  Dated("A.TXT", "x");
  Dated("B.LZH", "xy");
  Dated("C.TXT", "xyz");
  Dated("SUB/D.TXT", "");
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crash" : "hang");
    fs::remove(tmp_.path() / "work" / "tovikVD~.$$$");
    ListerWorker worker(StopAt("B.LZH", crash));
    RunLister(config_, pass_, ui_, "A:\\", "", worker, std::chrono::milliseconds(1000));
    EXPECT_TRUE(ListerEnded());
    RunLister(config_, pass_, ui_, "A:\\SUB\\", "SUB\\", worker, std::chrono::milliseconds(1000));
    EXPECT_EQ(Listing(),
              "*\r\n"
              "A.TXT                1 24-05-06 07:08\r\n"
              "B.LZH                2 24-05-06 07:08  damaged\r\n"
              "C.TXT                3 24-05-06 07:08\r\n"
              "*SUB\\\r\n"
              "D.TXT                0 24-05-06 07:08\r\n");
  }
}

TEST_F(StalledWorkerTest, EscapeWhileTheWorkerRunsLongAsksWhetherToQuit) {
  File("A.TXT");
  auto& keys = static_cast<HeadlessBackend*>(CurrentBackend())->keys;
  const std::string typed = "\x1bN\x1bY";  // stay, then quit
  keys.assign(typed.begin(), typed.end());
  try {
    ListerWorker worker(StopAt("A.TXT", false));
    RunLister(config_, pass_, ui_, "A:\\", "", worker, std::chrono::seconds(60));
    ADD_FAILURE() << "the quit was not asked or not taken";
  } catch (const ExitRequest& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(ListerEnded());
}

// A tree deeper than any host path can reach: what lies past PATH_MAX cannot be read, so the
// walk leaves it out, goes on with the rest of the disk, and the listing still pairs.
TEST_F(WalkTest, PartBeyondTheLongestHostPathIsUnreadableAndTheWalkGoesOn) {
  UseRealLister();
  SetCapacity(64);
  const std::string longName(200, 'd');
  const std::size_t levels = PATH_MAX / (longName.size() + 1) + 2;
  std::vector<std::string> reachable;  // files of the chain, deepest first
  {
    int fd = open(Disk().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t hostLength = Disk().string().size();
    for (std::size_t i = 0; i < levels; ++i) {
      ASSERT_EQ(mkdirat(fd, longName.c_str(), 0755), 0) << i;
      const int next = openat(fd, longName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(next, 0) << i;
      close(fd);
      fd = next;
      hostLength += 1 + longName.size();
      const std::string file = "F" + std::to_string(i) + ".TXT";
      close(openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      if (hostLength + 1 + file.size() < PATH_MAX) reachable.insert(reachable.begin(), file);
    }
    close(fd);
  }
  ASSERT_LT(reachable.size(), levels) << "the chain must reach past PATH_MAX";
  File("zz/LAST.TXT");  // after the chain in DOS order
  File("ROOT.TXT");

  EXPECT_EQ(Scan(), 0);

  std::vector<std::string> expected = reachable;
  expected.push_back("LAST.TXT");
  expected.push_back("ROOT.TXT");
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(FileLineNames(Listing()), Names());

  const int disk = open(Disk().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  RemoveInside(disk);
  close(disk);
}

TEST(ScanCount, ShowsFiveColumnsRightAlignedAtColumn48) {
  UseHeadlessConsole();
  WorkFiles workFiles;
  std::string exitMessage;
  ConsoleUi(workFiles, exitMessage).ShowCount(RunningCount::FilesFound, 123);
  EXPECT_EQ(Screen().RowText(19).substr(48, 5), "  123");
  EXPECT_EQ(Screen().cells[19][50].attr, 7);
}

}  // namespace
}  // namespace tovik
