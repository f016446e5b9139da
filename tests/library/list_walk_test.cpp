#include "library/list_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "library/library_texts.h"
#include "library/pages.h"
#include "library_fixture.h"

namespace tovik {
namespace {

std::optional<std::string> FakeEnv(const std::string& name) {
  static const std::map<std::string, std::string> env = {{"LIBS", "L:\\ONE"}, {"X", "x"}};
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

TEST(ExpandEnvironment, Variables) {
  struct Case {
    const char* value;
    const char* result;
  } cases[] = {
      {"%LIBS%\\*.LST", "L:\\ONE\\*.LST"},
      {"A%NOPE%B", "AB"},  // a missing variable leaves nothing
      {"A%X%B%X%", "AxBx"},
      {"L:\\%X", "L:\\"},  // an unclosed "%" drops the rest
      {"%%ab", "ab"},
      {"%ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456%z", "z"},  // a name over 31 bytes is not looked up
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvironment(c.value, FakeEnv), c.result) << c.value;
  EXPECT_EQ(ExpandEnvironment(std::string(200, 'a'), FakeEnv).size(), 159u);
  // The cut keeps a double-byte character whole.
  EXPECT_EQ(ExpandEnvironment(std::string(158, 'a') + "\x82\xa0", FakeEnv).size(), 158u);
}

class Walk : public testing::LibraryTest {
 protected:
  std::vector<std::string> Patterns(const std::string& config, const std::string& setNames) {
    dir.Write("W/walk.cfg", config);
    platform::File file("W:\\walk.cfg", platform::OpenMode::Read, platform::Translation::Text);
    EXPECT_TRUE(file.ok());
    ListPatternWalk walk(file, setNames, FakeEnv);
    std::vector<std::string> out;
    std::string p;
    while (walk.Next(p)) out.push_back(p);
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST_F(Walk, OrderOfLinesIndirectFilesAndSets) {
  dir.Write("W/more.lst", "; comment\r\n\r\nL:\\A.LST   \r\n   \r\nL:\\B.LST");
  dir.Write("W/SETS/GAMES.SET", "L:\\G1.LST\r\n;x\r\nL:\\G2.LST\r\n");
  dir.Write("W/SETS/TOOLS.SET", "L:\\T.LST");  // the last line has no newline
  const std::string config =
      "; cfg\r\n"
      "DESTDIR=A:\\\r\n"
      "libpath=%LIBS%\\*.LST  \r\n"
      "LIBPATH=@W:\\MORE.LST\r\n"
      "LIBPATH=@W:\\MISSING.LST\r\n"
      "LIBPATH=&W:\\SETS\r\n"
      "no equals here\r\n"
      "LIBPATH=L:\\LAST.LST\r\n";
  EXPECT_EQ(Patterns(config, "TOOLS,NOSUCH,GAMES,"),
            (Strings{"L:\\ONE\\*.LST", "L:\\A.LST", "L:\\B.LST", "L:\\T.LST", "L:\\G1.LST",
                     "L:\\G2.LST", "L:\\LAST.LST"}));
  // Without -L names an "&" line contributes nothing.
  EXPECT_EQ(Patterns(config, ""),
            (Strings{"L:\\ONE\\*.LST", "L:\\A.LST", "L:\\B.LST", "L:\\LAST.LST"}));
}

TEST_F(Walk, StatisticsOfBothModesAgreeAndCountEveryFileFound) {
  config.settings.librarySetNames = "ALL";
  dir.Write("W/SETS/ALL.SET", "L:\\ONE\\*.LST\r\nL:\\ONE\\LIB1.LST\r\n");
  dir.Write("W/tovik.cfg", "LIBPATH=&W:\\SETS\\\r\nLIBPATH=L:\\NONE\\*.LST\r\n");
  platform::File file(config.settingsPath, platform::OpenMode::Read, platform::Translation::Text);
  ListStats check, load;
  ReadLibraryLists(config, ui, file, check);
  BuildLibraryFromLists(config, library, ui, file, load);
  EXPECT_EQ(check, load);
  EXPECT_EQ(check.listFileCount, 2);  // the list reached by two patterns counts twice
  EXPECT_EQ(check.totalSize, 2 * std::filesystem::file_size(dir.path() / "L/ONE/LIB1.LST"));
  EXPECT_EQ(Work("tovikLN~.$$$"), "\r\nL:\\ONE\\LIB1.LST\r\nL:\\ONE\\LIB1.LST\r\n");
  EXPECT_EQ(library.recordCount, 6u);  // and its entries are stored twice
  // LIBCHECK N: the missing pattern is not shown.
  EXPECT_EQ(std::count(ui.events.begin(), ui.events.end(), "cue"), 0);
}

TEST_F(Walk, MissingPatternIsShownWithLibCheck) {
  config.settings.LIBCHECK = 1;
  dir.Write("W/tovik.cfg", "LIBPATH=L:\\NONE\\*.LST\r\n");
  platform::File file(config.settingsPath, platform::OpenMode::Read, platform::Translation::Text);
  ListStats stats;
  ReadLibraryLists(config, ui, file, stats);
  EXPECT_EQ(stats.listFileCount, 0);
  // The error pause, then the reading message stands again.
  EXPECT_EQ(ui.events,
            (Strings{std::string("message 2 L:\\NONE\\*.LST") + library_texts::kNotFound, "cue",
                     "pause 10", "clear messages",
                     std::string("message@21 6 ") + library_texts::kLoading}));
}

}  // namespace
}  // namespace tovik
