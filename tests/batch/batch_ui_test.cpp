#include "batch/batch_ui.h"

#include <gtest/gtest.h>

namespace tovik::batch {
namespace {

// Nobody answers a batch run: its UI must give every answer itself, and keep what the run
// reports afterwards.
TEST(BatchUi, WarningsGoOutTrimmedAndProgressStaysIn) {
  std::vector<std::string> warned;
  BatchUi ui({[&](const std::string& text) { warned.push_back(text); }, nullptr, nullptr});
  ui.Message("   reading archives   ", 5);  // a stage telling what it does
  ui.Message("   L:\\FORUMA\\*.LST not found   ", 2);
  ui.MessageAt("  busy  ", 19, 2);
  ui.ShowFailureBox("first", [] { return std::string("  second  "); });
  EXPECT_EQ(warned,
            (std::vector<std::string>{"L:\\FORUMA\\*.LST not found", "busy", "first", "second"}));
  EXPECT_EQ(ui.PollQuit(), QuitPoll::NoKey);
  ui.ShowCount(RunningCount::FilesFound, 42);
  ui.ShowCount(RunningCount::RecordsMatched, 7);
  EXPECT_EQ(ui.filesFound(), 42u);
}

TEST(BatchUi, DiskErrorsFailAndTheFirstIsKept) {
  BatchUi ui({});
  EXPECT_FALSE(ui.diskError());
  EXPECT_EQ(ui.DiskError(11), platform::CriticalAnswer::Fail);
  EXPECT_EQ(ui.DiskError(2), platform::CriticalAnswer::Fail);
  ASSERT_TRUE(ui.diskError());
  EXPECT_EQ(*ui.diskError(), 11);
  EXPECT_EQ(ReasonOfDiskError(11).kind, FailReason::Kind::Damaged);
  EXPECT_EQ(ReasonOfDiskError(2).kind, FailReason::Kind::NotReadableImage);
  EXPECT_EQ(ReasonOfDiskError(12).kind, FailReason::Kind::DiskError);
  EXPECT_EQ(ReasonOfDiskError(12).number, 12);
}

TEST(BatchUi, WhatWouldEndTheRunEndsTheTarget) {
  BatchUi ui({});
  ui.ShowOverflow(300);
  ASSERT_TRUE(ui.overflow());
  EXPECT_EQ(*ui.overflow(), 300u);
  try {
    ui.FailWorkWrite(platform::IoError::DiskFull);
    FAIL() << "FailWorkWrite returned";
  } catch (const TargetFailed& failed) {
    EXPECT_EQ(failed.reason.kind, FailReason::Kind::WorkFile);
    EXPECT_FALSE(failed.reason.text.empty());
  }
  EXPECT_THROW(ui.FailWorkOpen(), TargetFailed);
}

TEST(BatchUi, AWaitEndsWithAStopRequest) {
  bool stop = false;
  BatchUi ui({nullptr, nullptr, [&] { return stop; }});
  EXPECT_FALSE(ui.EscapeWithin(1));
  stop = true;
  EXPECT_TRUE(ui.EscapeWithin(1));
}

}  // namespace
}  // namespace tovik::batch
