#include "batch/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik::batch {
namespace {

// The advice for too many files is one the user can follow: raising MAXFILE helps only up to
// its most.
TEST(Messages, TooManyFilesAdvisesWhatCanHelp) {
  const Messages en(Language::English), ja(Language::Japanese);
  const FailReason raisable(FailReason::Kind::TooManyFiles, 1000000, 50000);
  const FailReason tooMany(FailReason::Kind::TooManyFiles, 1000001, 50000);
  EXPECT_EQ(en.TargetFailed("tree", raisable),
            "tovik-batch: tree: more files than MAXFILE allows (1000000 > 50000): raise MAXFILE "
            "in tovik.cfg\n");
  EXPECT_EQ(en.TargetFailed("tree", tooMany),
            "tovik-batch: tree: more files than MAXFILE allows (1000001 > 50000), more than "
            "MAXFILE can be (1000000): catalogue the directories separately\n");
  EXPECT_EQ(ja.TargetFailed("tree", raisable),
            "tovik-batch: tree: ファイルが MAXFILE (50000) を越えます (1000000): tovik.cfg の "
            "MAXFILE を増やしてください\n");
  EXPECT_EQ(ja.TargetFailed("tree", tooMany),
            "tovik-batch: tree: ファイルが MAXFILE (50000) を越えます (1000001): MAXFILE の最大値 "
            "1000000 も越えるので、ディレクトリを分けて処理してください\n");
}

}  // namespace
}  // namespace tovik::batch
