#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/cp932_decoder.h"
#include "text/encoding.h"
#include "text/sjis.h"

namespace tovik {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

// The table must give iconv's own answer for every input, strict and lossy alike.
TEST(Cp932Table, GivesIconvsAnswerForEveryShortInputAndRandomText) {
  CharsetConverter iconv("UTF-8", "CP932");
  ASSERT_TRUE(iconv.ok()) << "iconv has no CP932";
  std::vector<std::string> inputs;
  for (unsigned a = 0; a < 256; ++a) {
    inputs.push_back(std::string(1, static_cast<char>(a)));
    for (unsigned b = 0; b < 256; ++b) {
      inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
      // After a lead byte, whether the step over a bad pair takes one byte or two shows in
      // what becomes of the byte after it.
      if (IsLeadByte(static_cast<unsigned char>(a)))
        inputs.push_back({static_cast<char>(a), static_cast<char>(b), 'A'});
    }
  }
  // Random text leaning to the bytes of Japanese text, so that valid pairs, cut pairs and
  // ASCII runs long and short all meet.
  std::mt19937 random(932);
  for (int k = 0; k < 5000; ++k) {
    std::string s;
    const int length = std::uniform_int_distribution<int>(1, 64)(random);
    while (static_cast<int>(s.size()) < length) {
      switch (random() % 4) {
        case 0:
          s += static_cast<char>(random() % 256);
          break;
        case 1:
          s.append(random() % 20, static_cast<char>('a' + random() % 26));
          break;
        default:
          s += static_cast<char>(0x88 + random() % 0x18);
          s += static_cast<char>(0x40 + random() % 0xBD);
      }
    }
    inputs.push_back(s);
  }
  inputs.push_back(std::string(3000, 'x') + "\x93\xFA" + std::string(3000, 'y') + "\x83");

  for (const std::string& in : inputs) {
    std::string strict;
    const std::optional<std::string> expected =
        iconv.Convert(in, strict, nullptr) ? std::optional<std::string>(strict) : std::nullopt;
    std::string lossy;
    iconv.Convert(in, lossy, &kReplacement);
    ASSERT_EQ(Cp932ToUtf8(in), expected) << Hex(in);
    ASSERT_EQ(Cp932ToUtf8Lossy(in), lossy) << Hex(in);
  }
}

TEST(Cp932Table, AppendKeepsWhatOutHeldAndTellsValidity) {
  struct Case {
    std::string cp932, utf8;
    bool valid;
  } cases[] = {
      {"", "", true},
      {"README.TXT", "README.TXT", true},
      {"\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC", true},   // 日本
      {"a\xB1z", "a\xEF\xBD\xB1z", true},                      // half-width katakana
      {"\x83", kReplacement, false},                           // cut at the end
      {"\x85\x40" "A", kReplacement + "A", false},              // a bad pair goes as a whole
      {"\x81 A", kReplacement + " A", false},                   // a lead byte and no trail byte
      {"a\xFF" "b", "a" + kReplacement + "b", false},
  };
  for (const Case& c : cases) {
    std::string out = "kept:\xE2\x98\x86";
    EXPECT_EQ(AppendCp932AsUtf8(out, c.cp932), c.valid) << Hex(c.cp932);
    EXPECT_EQ(out, "kept:\xE2\x98\x86" + c.utf8) << Hex(c.cp932);
  }
  // A text longer than the decoder's block, with a long ASCII run across blocks.
  std::string big;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    big += "\x93\xFA";
    expected += "\xE6\x97\xA5";
  }
  big += std::string(5000, 'x') + "\xB1";
  expected += std::string(5000, 'x') + "\xEF\xBD\xB1";
  std::string out = "k";
  EXPECT_TRUE(AppendCp932AsUtf8(out, big));
  EXPECT_EQ(out, "k" + expected);
}

// A converter answering from a map, for answers no real CP932 gives: the table must hand
// those back rather than guess.
Cp932Decoder::Probe FakeIconv(std::map<std::string, std::string> answers) {
  return [answers](const std::string& in, std::string& out) {
    out.clear();
    if (in.size() == 1 && static_cast<unsigned char>(in[0]) < 0x80) {
      auto it = answers.find(in);
      out = it == answers.end() ? in : it->second;
      return true;
    }
    auto it = answers.find(in);
    if (it == answers.end()) return false;
    out = it->second;
    return true;
  };
}

TEST(Cp932Decoder, AnswersTheTableCannotHoldAreLeftToTheConverter) {
  struct Case {
    const char* why;
    std::map<std::string, std::string> answers;
    std::string in;
  } cases[] = {
      {"beyond U+FFFF", {{"\x88\x9F", "\xF0\x9F\x98\x80"}}, "\x88\x9F"},
      {"two characters", {{"\x88\x9F", "\xE4\xBA\x9C\xE4\xBA\x9C"}}, "a\x88\x9F"},
      {"nothing", {{"\xA1", ""}}, "\xA1"},
      {"a lead byte alone", {{"\x88", "\xE4\xBA\x9C"}}, "\x88" "A"},
      {"a byte that is no lead byte starting a pair", {{"\xA0\x40", "\xE4\xBA\x9C"}}, "\xA0" "A"},
      {"ASCII that is not itself", {{"\\", "\xC2\xA5"}}, "\\\xB1"},
  };
  for (const Case& c : cases) {
    const Cp932Decoder decoder(FakeIconv(c.answers));
    std::string out = "kept";
    EXPECT_EQ(decoder.Append(out, c.in), Cp932Decoder::Result::kUnknown) << c.why;
    EXPECT_EQ(out, "kept") << c.why;
  }
  // The rest of the table still answers by itself, and plain ASCII never needs the converter.
  const Cp932Decoder decoder(FakeIconv({{"\x88\x9F", "\xE4\xBA\x9C"}, {"\x88\xA0", "\xF0\x9F\x98\x80"}}));
  std::string out;
  EXPECT_EQ(decoder.Append(out, "a\x88\x9F"), Cp932Decoder::Result::kValid);
  EXPECT_EQ(decoder.Append(out, "\x88\x40"), Cp932Decoder::Result::kInvalid);
  EXPECT_EQ(out, "a\xE4\xBA\x9C" + kReplacement);
  const Cp932Decoder noAscii(FakeIconv({{"\\", "\xC2\xA5"}}));
  out.clear();
  EXPECT_EQ(noAscii.Append(out, "C:\\"), Cp932Decoder::Result::kValid);
  EXPECT_EQ(out, "C:\\");
}

}  // namespace
}  // namespace tovik
