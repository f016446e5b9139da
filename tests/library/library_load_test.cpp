#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "library/cache.h"
#include "library/library_texts.h"
#include "library/list_walk.h"
#include "library/matching.h"
#include "library/pages.h"
#include "library_fixture.h"
#include "platform/exit_request.h"

namespace tovik {
namespace {

using testing::FixturePath;
using testing::ReadHostFile;

std::string RecordsOf(const std::string& pageFile, std::uint32_t count) {
  std::string out;
  for (std::uint32_t i = 0; i < count; ++i) {
    LibraryRecord r = DecodeRecord(reinterpret_cast<const std::uint8_t*>(&pageFile[i * 16]));
    out += std::string(r.name, 12) + "@" + std::to_string(r.link) + "\n";
  }
  return out;
}

class LibraryLoad : public testing::LibraryTest {
 protected:
  void Match() { MatchLibrary(config, library, pass, ui); }
  std::uint32_t& ShownCount(RunningCount which) { return ui.lastCount[int(which)]; }
  // The events from the first "go on" of an ESC poll.
  std::vector<std::string> EventsFromGoOn() const {
    auto it = std::find(ui.events.begin(), ui.events.end(), "go on");
    return {it, ui.events.end()};
  }
  // Stores n generated records through the page store, as a load does.
  void StoreRecords(std::uint32_t n) {
    StartLibraryPages(config, library);
    for (std::uint32_t i = 0; i < n; ++i) {
      LibraryRecord r;
      std::snprintf(r.name, sizeof r.name, "N%07u", i);
      std::memcpy(r.name + 8, " TXT", 4);
      r.link = std::int32_t(i);
      AddLibraryRecord(config, library, ui, r);
    }
    FinishLibraryPages(config, library, ui);
  }
};

TEST_F(LibraryLoad, FixtureListsGiveTheExpectedWorkFiles) {
  library.reloadPending = true;
  SetFiles({"game.lzh", "MEMO.TXT", "FONT2.LZH", "OTHER.TXT", "Font2.lzh"});
  Match();
  EXPECT_FALSE(library.reloadPending);
  EXPECT_EQ(library.recordCount, 8u);
  EXPECT_EQ(Work("tovikLB~.$$$"), ReadHostFile(FixturePath("expected_entries.bin")));
  EXPECT_EQ(Work("tovikLN~.$$$"), ReadHostFile(FixturePath("expected_listpaths.txt")));
  const std::string pages = Work("tovikPT~.$$$");
  ASSERT_EQ(pages.size(), kPageBytes);
  EXPECT_EQ(RecordsOf(pages, 8), ReadHostFile(FixturePath("expected_records.txt")));
  EXPECT_TRUE(IsFillerName(reinterpret_cast<const std::uint8_t*>(&pages[8 * 16])));

  EXPECT_EQ(pass.fileTable[0].link, 0);    // case folded
  EXPECT_EQ(pass.fileTable[1].link, 22);   // MEMO.TXT of the first list, not the second
  EXPECT_EQ(pass.fileTable[2].link, 148);  // a name line of a variable entry
  EXPECT_EQ(pass.fileTable[3].link, -1);
  EXPECT_EQ(pass.fileTable[4].link, 148);  // the same name twice
  EXPECT_EQ(ShownCount(RunningCount::RecordsMatched), 8u);
}

TEST_F(LibraryLoad, ReloadOnlyWhenPending) {
  library.reloadPending = true;
  Match();
  std::filesystem::remove(dir.path() / "L" / "ONE" / "LIB1.LST");
  Match();  // the library already loaded is used again
  EXPECT_EQ(library.recordCount, 8u);
  library.reloadPending = true;
  Match();
  EXPECT_EQ(library.recordCount, 5u);
  EXPECT_EQ(Work("tovikLN~.$$$"), "\r\nL:\\TWO\\LIB2.LST\r\nL:\\VAR\\LIB3.LST\r\n");
}

TEST_F(LibraryLoad, PagesOfExactly4096And4097Records) {
  StoreRecords(4096);
  EXPECT_EQ(library.recordCount, 4096u);
  EXPECT_EQ(Work("tovikPT~.$$$").size(), kPageBytes);
  EXPECT_EQ(ShownCount(RunningCount::RecordsLoaded), 4096u);

  StoreRecords(4097);
  EXPECT_EQ(library.recordCount, 4097u);
  const std::string pages = Work("tovikPT~.$$$");
  ASSERT_EQ(pages.size(), 2 * kPageBytes);
  EXPECT_EQ(RecordsOf(pages.substr(kPageBytes), 1), "N0004096 TXT@4096\n");
  EXPECT_TRUE(IsFillerName(reinterpret_cast<const std::uint8_t*>(&pages[kPageBytes + 16])));
  EXPECT_TRUE(IsFillerName(reinterpret_cast<const std::uint8_t*>(&pages[2 * kPageBytes - 16])));

  // One file on page 1: the count shows 4097 for the last page read.
  SetFiles({"N0004096.TXT", "N0000001.TXT"});
  library.reloadPending = false;
  Match();
  EXPECT_EQ(pass.fileTable[0].link, 4096);
  EXPECT_EQ(pass.fileTable[1].link, 1);
  EXPECT_EQ(ShownCount(RunningCount::RecordsMatched), 4097u);
  // Every file matched on page 0: page 1 is not read, so the count stays at 4096.
  SetFiles({"N0000002.TXT"});
  Match();
  EXPECT_EQ(pass.fileTable[0].link, 2);
  EXPECT_EQ(ShownCount(RunningCount::RecordsMatched), 4096u);
}

TEST_F(LibraryLoad, TrailByteOfATemplateCharacterIsAMarker) {
  // イ (83 43) ends the name field: its trail byte is the C of the description, so the list
  // lines match whatever byte follows 83 there, and the description starts at that byte.
  dir.Write("W/tovik.cfg",
            "LIBCHECK=N\r\nLIBPATH=L:\\DB\\A.LST\r\nLIB=1\r\nF***********\x83\x43\r\n");
  dir.Write("L/DB/A.LST",
            "GAME.LZH    \x83\x43: go\r\n"
            "TOOL.ZIP    \x83\x80\x83\x82\r\n"
            "NOTE.TXT    \x82\x43 no\r\n");
  ReadConfiguration();
  ASSERT_EQ(config.templates.count, 1);
  EXPECT_EQ(config.templates.table[0].lines[0], "************\x83*");
  library.reloadPending = true;
  SetFiles({"GAME.LZH", "TOOL.ZIP", "NOTE.TXT"});
  Match();
  EXPECT_EQ(library.recordCount, 2u);
  EXPECT_EQ(Work("tovikLB~.$$$"),
            "\x04"
            "1\x01"
            "C: go\r\n\x04"
            "1\x01\x80\x83\x82\r\n");
  EXPECT_EQ(pass.fileTable[0].link, 0);
  EXPECT_EQ(pass.fileTable[1].link, 10);
  EXPECT_EQ(pass.fileTable[2].link, -1);  // 82 is not the 83 of the template
}

TEST_F(LibraryLoad, EmptyLibraryLeavesNoPageFile) {
  config.templates.count = 0;  // no template: no line matches
  library.reloadPending = true;
  SetFiles({"GAME.LZH"});
  ShownCount(RunningCount::RecordsMatched) = 99;
  Match();
  EXPECT_EQ(library.recordCount, 0u);
  EXPECT_FALSE(WorkExists("tovikPT~.$$$"));
  EXPECT_EQ(Work("tovikLB~.$$$"), "");
  EXPECT_EQ(pass.fileTable[0].link, -1);
  EXPECT_EQ(ShownCount(RunningCount::RecordsMatched), 99u);  // the message; no count
}

TEST_F(LibraryLoad, EscapeWhileLoadingAsksAndGoesOnOrQuits) {
  {  // ten more entries: ESC is polled on every tenth record
    std::ofstream list(dir.path() / "L/ONE/LIB1.LST", std::ios::app | std::ios::binary);
    for (int i = 0; i < 10; ++i)
      list << "MORE" << i << ".TXT         1 93-04-01 PCS0000" << i << " more\r\n";
  }
  library.reloadPending = true;
  ui.quitAnswers = {QuitPoll::GoOn};
  Match();
  EXPECT_EQ(library.recordCount, 18u);  // went on where it was
  EXPECT_TRUE(ui.quitAnswers.empty());
  const std::vector<std::string> redrawn = EventsFromGoOn();
  ASSERT_GE(redrawn.size(), 3u);
  EXPECT_EQ(redrawn[1], "clear messages");
  EXPECT_EQ(redrawn[2], std::string("message@21 6 ") + library_texts::kLoading);

  library.reloadPending = true;
  ui.quitAnswers = {QuitPoll::Quit};
  try {
    Match();
    FAIL() << "a confirmed quit ends the run";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 0);
  }
}

TEST_F(LibraryLoad, ALoadQuitAfterAFullPageLeavesTheNextLoadItsOwnPageFile) {
  StartLibraryPages(config, library);
  LibraryRecord r;
  std::memcpy(r.name, "QUITTED TXT ", 12);
  r.link = 0;
  for (std::size_t i = 0; i < kRecordsPerPage + 5; ++i) AddLibraryRecord(config, library, ui, r);
  ui.quitAnswers = {QuitPoll::Quit};
  EXPECT_THROW(
      for (int i = 0; i < 10; ++i) AddLibraryRecord(config, library, ui, r), ExitRequest);

  StoreRecords(kRecordsPerPage + 3);
  const std::string pages = Work("tovikPT~.$$$");
  ASSERT_EQ(pages.size(), 2 * kPageBytes);
  const std::string records = RecordsOf(pages, kRecordsPerPage + 3);
  EXPECT_EQ(records.substr(0, 15), "N0000000 TXT@0\n");
  EXPECT_EQ(records.find("QUITTED"), std::string::npos);
}

TEST_F(LibraryLoad, EscapePollCountRunsAcrossLoads) {
  library.reloadPending = true;
  Match();  // 8 records: no poll yet
  library.reloadPending = true;
  ui.quitAnswers = {QuitPoll::GoOn};
  Match();  // polled at its second record
  EXPECT_TRUE(ui.quitAnswers.empty());
  EXPECT_EQ(library.recordCount, 8u);
}

TEST_F(LibraryLoad, MatchingMarkTurnsEveryEightFiles) {
  library.reloadPending = true;
  Match();
  // None of the 17 files is in the library: every file is visited, marks at 0, 8 and 16.
  SetFiles({"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.TXT", "H.TXT", "I.TXT",
            "J.TXT", "K.TXT", "L.TXT", "M.TXT", "N.TXT", "O.TXT", "P.TXT", "Q.TXT"});
  ui.marks.clear();
  Match();
  EXPECT_EQ(ui.marks, "SHS");
}

TEST_F(LibraryLoad, EscapeWhileMatching) {
  library.reloadPending = true;
  Match();
  SetFiles({"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.TXT", "H.TXT", "GAME.LZH"});
  ui.quitAnswers = {QuitPoll::GoOn};
  Match();
  EXPECT_TRUE(ui.quitAnswers.empty());  // polled at file 8
  EXPECT_EQ(pass.fileTable[8].link, 0);
  EXPECT_EQ(EventsFromGoOn(), (std::vector<std::string>{"go on", "clear messages",
                                                        std::string("message@19 6 ") +
                                                            library_texts::kMatching}));

  ui.quitAnswers = {QuitPoll::Quit};
  EXPECT_THROW(Match(), ExitRequest);
}

}  // namespace
}  // namespace tovik
