#include "batch/options.h"

#include <gtest/gtest.h>

namespace tovik::batch {
namespace {

ParsedOptions Parse(std::vector<std::string> args) {
  return ParseOptions(args);
}

TEST(BatchOptions, LongShortAndJoinedFormsAllSetTheirValue) {
  const ParsedOptions p =
      Parse({"--card=A:\\C.TVK", "--level", "2", "--sets=FORUMA,FORUMB", "--disk-name", "file",
             "-j3", "-q", "--config", "my.cfg", "one.hdm", "--", "-dash.hdm"});
  ASSERT_FALSE(p.error);
  const Options& o = p.options;
  EXPECT_EQ(o.cardPath, "A:\\C.TVK");
  EXPECT_EQ(o.level, 2);
  EXPECT_EQ(o.setNames, "FORUMA,FORUMB");
  EXPECT_EQ(o.diskNames, DiskNameRule::File);
  EXPECT_EQ(o.jobs, 3u);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.configPath, "my.cfg");
  EXPECT_EQ(o.targets, (std::vector<std::string>{"one.hdm", "-dash.hdm"}));
}

TEST(BatchOptions, DiskNumbersStartWhereAskedAndStopAt999) {
  ParsedOptions p = Parse({"--disk-name=997", "a", "b", "c"});
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.options.diskNames, DiskNameRule::Number);
  EXPECT_EQ(p.options.firstNumber, 997);
  p = Parse({"--disk-name=997", "a", "b", "c", "d"});
  ASSERT_TRUE(p.error);
  EXPECT_EQ(p.error->kind, UsageError::Kind::NumbersPastLimit);
}

TEST(BatchOptions, WhatIsRefusedAndWhy) {
  using K = UsageError::Kind;
  const struct {
    std::vector<std::string> args;
    K kind;
    const char* detail;
  } cases[] = {
      {{}, K::NoTarget, ""},
      {{"--quiet"}, K::NoTarget, ""},
      {{"--frobnicate", "a"}, K::UnknownOption, "--frobnicate"},
      {{"-x", "a"}, K::UnknownOption, "-x"},
      {{"-qv", "a"}, K::UnknownOption, "-qv"},
      {{"a", "--card"}, K::MissingValue, "--card"},
      {{"--level=4", "a"}, K::BadValue, "--level"},
      {{"--level=-1", "a"}, K::BadValue, "--level"},
      {{"--level=", "a"}, K::BadValue, "--level"},
      {{"--disk-name=0", "a"}, K::BadValue, "--disk-name"},
      {{"--disk-name=1000", "a"}, K::BadValue, "--disk-name"},
      {{"--disk-name=labels", "a"}, K::BadValue, "--disk-name"},
      {{"--jobs=0", "a"}, K::BadValue, "--jobs"},
      {{"--jobs=65", "a"}, K::BadValue, "--jobs"},
      {{"--quiet=yes", "a"}, K::BadValue, "--quiet"},
      {{"--card=", "a"}, K::BadValue, "--card"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    const ParsedOptions p = ParseOptions(c.args);
    ASSERT_TRUE(p.error);
    EXPECT_EQ(p.error->kind, c.kind);
    EXPECT_EQ(p.error->detail, c.detail);
  }
}

TEST(BatchOptions, HelpAndVersionNeedNoTarget) {
  EXPECT_FALSE(Parse({"--help"}).error);
  EXPECT_TRUE(Parse({"-h"}).options.help);
  EXPECT_TRUE(Parse({"-V"}).options.version);
}

}  // namespace
}  // namespace tovik::batch
