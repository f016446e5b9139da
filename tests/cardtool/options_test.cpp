#include "cardtool/options.h"

#include <gtest/gtest.h>

namespace tovik::cardtool {
namespace {

TEST(CardsOptions, EachCommandTakesItsOwnOptions) {
  ParsedOptions p = ParseOptions({"find", "--card", "a.tvk", "--card=b.tvk", "--deleted", "--disk",
                                  "GAME*", "--text=foo  bar", "--format", "jsonl", "*.LZH"});
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_EQ(p.options.command, Command::Find);
  EXPECT_EQ(p.options.cardFiles, (std::vector<std::string>{"a.tvk", "b.tvk"}));
  EXPECT_TRUE(p.options.deleted);
  EXPECT_EQ(p.options.disk, "GAME*");
  EXPECT_EQ(p.options.textWords, (std::vector<std::string>{"foo", "bar"}));
  EXPECT_EQ(p.options.format, "jsonl");
  EXPECT_EQ(p.options.pattern, "*.LZH");

  p = ParseOptions({"export", "--format=sqlite", "--output", "c.db", "x.tvk", "--", "-y.tvk"});
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_EQ(p.options.command, Command::Export);
  EXPECT_EQ(p.options.output, "c.db");
  EXPECT_EQ(p.options.cardFiles, (std::vector<std::string>{"x.tvk", "-y.tvk"}));

  p = ParseOptions({"check", "--config", "t.cfg", "x.tvk"});
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_EQ(p.options.configPath, "t.cfg");
  p = ParseOptions({"--config=u.cfg", "check", "x.tvk"});  // an option of the program
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_EQ(p.options.configPath, "u.cfg");
  EXPECT_EQ(p.options.command, Command::Check);
}

TEST(CardsOptions, WhatIsRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"search", "x"},
      {"find"},                        // nothing to find
      {"find", "a", "b"},              // two patterns
      {"find", "--output=x", "a"},     // export's option
      {"find", "--card"},              // no value
      {"find", "--card=", "a"},        // empty value
      {"export", "x.tvk"},             // no format
      {"export", "--format=csv"},      // no card file
      {"check", "--format=csv", "x"},  // check prints its own report
      {"check", "--deleted", "x"},
      {"check"},
      {"find", "-x", "a"},
      {"--config", "t.cfg"},  // no command after it
      {"--configure", "find", "a"},
  };
  for (const std::vector<std::string>& args : refused) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_TRUE(ParseOptions(args).error);
  }
  EXPECT_TRUE(ParseOptions({"--help"}).options.help);
  EXPECT_TRUE(ParseOptions({"find", "-h"}).options.help);
  EXPECT_TRUE(ParseOptions({"-V"}).options.version);
}

}  // namespace
}  // namespace tovik::cardtool
