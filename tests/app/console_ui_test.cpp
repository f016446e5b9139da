#include "app/console_ui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "app/sjis_literal.h"
#include "app/startup.h"
#include "app_test_support.h"
#include "config/settings.h"
#include "console/backend.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using testing::StatusOf;

TEST(FailWork, ShowsTheMessageWaitsForAKeyAndEnds) {
  WorkFiles workFiles;
  std::string exitMessage;
  ConsoleUi ui(workFiles, exitMessage);
  struct Case {
    std::function<void()> fail;
    std::string message;  // CP932
  } cases[] = {
      {[&] { ui.FailWorkWrite(platform::IoError::DiskFull); },
       // テンポラリの容量が足りません TOVIKを終了します
       "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x82\xcc\x97\x65\x97\xca\x82\xaa\x91\xab\x82\xe8"
       "\x82\xdc\x82\xb9\x82\xf1 TOVIK\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7"},
      {[&] { ui.FailWorkWrite(platform::IoError::Io); },
       // テンポラリファイルの書き込みができません
       "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8f\x91"
       "\x82\xab\x8d\x9e\x82\xdd\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"},
      {[&] { ui.FailWorkOpen(); },
       // テンポラリファイルがオープンできません
       "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x83\x49"
       "\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"},
  };
  for (const Case& c : cases) {
    HeadlessBackend& console = UseHeadlessConsole();
    console.waiting.push_back('a');  // typed ahead: the flush drops it
    console.Type("x");
    EXPECT_EQ(StatusOf(c.fail), 1);
    EXPECT_NE(Screen().RowText(19).find(c.message), std::string::npos) << Screen().RowText(19);
    EXPECT_TRUE(console.keys.empty());  // the key was waited for
    EXPECT_GE(console.bells, 1);
  }
}

TEST(RunControl, AWorkFileHeldByALinkIsNamedOnTheErrorStream) {
  testing::TempDir dir;
  const std::string held = dir.str() + "/tovikPT~.$$$";
  ASSERT_EQ(symlink("/dev/null", held.c_str()), 0);
  WorkFiles workFiles;
  workFiles.check = dir.str() + "/tovikDI~.$$$";  // free: passed over
  workFiles.pages = held;
  std::string exitMessage;
  ConsoleUi ui(workFiles, exitMessage);
  UseHeadlessConsole().Type("x");
  EXPECT_EQ(StatusOf([&] { ui.FailWorkOpen(); }), 1);
  EXPECT_EQ(exitMessage, Sjis("tovik:テンポラリファイル ") + held +
                             Sjis(" は他のユーザーのものかリンクなので使えません\n"));
}

}  // namespace
}  // namespace tovik
