// The program's own directory keeps its meaning for the whole run, also when its host name is
// not a DOS name and a directory that takes its short alias appears beside it.
#include <filesystem>

#include "e2e_pass/pass_fixture.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;

TEST_F(PassTest, ProgramDirectoryWithAnAliasSurvivesANewSibling) {
  // "programs-b" shows under an alias (PRO~I8SN); "programs-a", which sorts before it and
  // shares its prefix, appears during the run.
  const fs::path programDir = dir.path() / "programs-b";
  fs::create_directories(programDir);
  for (const char* name : {"tovik", "arkliz", "tovik.cfg"})
    fs::rename(dir.path() / name, programDir / name);
  auto s = Start("programs-b/tovik");
  ASSERT_TRUE(Shows(*s, kTargetPrompt, kTargetRow));
  fs::create_directories(dir.path() / "programs-a");
  ASSERT_TRUE(PassWithDefaults(*s));
  EXPECT_EQ(Read("tmpcard.tvk"), Expected("full.tvk"));
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
}

}  // namespace
}  // namespace tovik::e2e
