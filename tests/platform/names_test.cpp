#include "platform/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/host_dir.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

struct NameCase {
  const char* name;
  bool valid;
};

TEST(Names, ValidEightThreeNames) {
  const NameCase cases[] = {
      {"README.TXT", true},
      {"readme.txt", true},
      {"A", true},
      {"ABCDEFGH.IJK", true},
      {"ABCDEFGHI", false},
      {"A.BCDE", false},
      {"A.B.C", false},
      {"", false},
      {".", false},
      {"..", false},
      {".profile", false},
      {"README.", false},
      {"MY FILE", false},
      {"A+B", false},
      {"A[1]", false},
      {"~$$$.$$$", true},
      {"tovikVD~.$$$", true},
      {"\x83\x5C.TXT", true},                                   // ソ: trail 0x5C
      {"\x93\xFA\x96\x7B\x8C\xEA.TXT", true},                   // 日本語: 6 bytes
      {"\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x96\xBC.TXT", false},  // 10 bytes of base
      {"\xB1\xB2\xB3.\xB4", true},                              // half-width katakana
      {"AB\x93", false},                                        // lead byte without its trail
  };
  for (const NameCase& c : cases) EXPECT_EQ(IsValid83(c.name), c.valid) << c.name;
}

TEST(Names, UpperLeavesDoubleByteCharactersAlone) {
  EXPECT_EQ(Upper83("readme.txt"), "README.TXT");
  // 0x83 0x61 is a katakana whose trail byte is the ASCII "a": it must stay.
  EXPECT_EQ(Upper83("\x83\x61x.a"), "\x83\x61X.A");
}

// The published FNV-1a test vectors, so that the hash can be rebuilt anywhere from its name.
TEST(Names, AliasHashIsFnv1a) {
  EXPECT_EQ(AliasHash(""), 0x811C9DC5u);
  EXPECT_EQ(AliasHash("a"), 0xE40C292Cu);
  EXPECT_EQ(AliasHash("foobar"), 0xBF9CF968u);
  // A salt goes on over a zero byte and its digits.
  EXPECT_EQ(AliasHash("a", 1), 0x5FF4282Fu);
  EXPECT_EQ(AliasHash("a", 2), 0x60F429C2u);
  EXPECT_EQ(AliasHash("a", 0), AliasHash("a"));
}

TEST(Names, AliasForm) {
  struct Case {
    const char* name;
    std::uint32_t hash;
    const char* alias;
  } cases[] = {
      {"longfilename.html", 0, "LON~0000.HTM"},
      {"longfilename.html", 35, "LON~000Z.HTM"},
      {"longfilename.html", 36 * 36 * 36 * 36 + 37, "LON~0011.HTM"},  // modulo 36^4
      {"a.b.c.txt", 36, "ABC~0010.TXT"},
      {".bashrc", 0, "BAS~0000"},
      {"my file+x.tar.gz", 0, "MYF~0000.GZ"},
      {"a+b", 0, "A_B~0000"},
      {"x y", 0, "XY~00000"},  // a shorter prefix leaves room for one digit more
      {"   .txt", 0xFFFFFFFF, "~1Z141Z3.TXT"},
      {"_snow.txt", 0, "_SN~0000.TXT"},  // U+2603 as HostNameToCp932 gives it
      // A double-byte character that would cross the third byte is left out whole.
      {"\x93\xFA\x96\x7B\x8C\xEA\x82\xCC.txt", 0, "\x93\xFA~00000.TXT"},
      {"a\x93\xFA\x96\x7B.txt", 0, "A\x93\xFA~0000.TXT"},
      {"x.\x93\xFA\x96\x7B", 0, "X~000000.\x93\xFA"},
      {"\x83\x5C\x83\x5C\x83\x5C.txt", 0, "\x83\x5C~00000.TXT"},  // ソ: trail byte 0x5C
  };
  for (const Case& c : cases) EXPECT_EQ(MakeAlias(c.name, c.hash), c.alias) << c.name;
}

std::vector<std::string> DosNames(std::vector<std::string> hostNames) {
  std::sort(hostNames.begin(), hostNames.end());
  std::vector<detail::HostEntry> entries;
  for (const std::string& h : hostNames) entries.push_back({h, {}});
  detail::AssignDosNames(entries);
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.dosName);
  return out;
}

// Card files hold these names: the same host name must give them on every machine, in every
// run and in every later version.
TEST(Names, AliasesAreAFunctionOfTheHostNameAlone) {
  const std::vector<std::string> three = {"Readme first b.html", "Readme first c.html",
                                          "Readme first d.html"};
  const std::vector<std::string> want3 = {"REA~RCJU.HTM", "REA~7QX3.HTM", "REA~Z7TW.HTM"};
  EXPECT_EQ(DosNames(three), want3);
  // A name that sorts first moves none of the others.
  std::vector<std::string> four = three;
  four.push_back("Readme first a.html");
  const std::vector<std::string> want4 = {"REA~RXRX.HTM", "REA~RCJU.HTM", "REA~7QX3.HTM",
                                          "REA~Z7TW.HTM"};
  EXPECT_EQ(DosNames(four), want4);
  const std::vector<std::string> one = {"Readme first d.html"};
  EXPECT_EQ(DosNames(one), std::vector<std::string>{"REA~Z7TW.HTM"});
}

TEST(Names, DirectoryNamesAreUniqueAndStable) {
  const std::vector<std::string> got = DosNames({
      "LON~0K11.HTM",  // a real 8.3 name equal to the alias of longfilename.html
      "README.TXT",
      "longfilename.html",  // gives way to the real name: salt 1
      "longfileother.html",
      "readme.txt",                    // same 8.3 name as README.TXT on a case-sensitive host
      "\xE2\x98\x83snow.txt",          // U+2603 has no CP932 form
      "\xE6\x97\xA5\xE6\x9C\xAC.txt",  // 日本.txt: valid once converted
  });
  const std::vector<std::string> want = {"LON~0K11.HTM",        "README.TXT",   "LON~YO22.HTM",
                                         "LON~Y618.HTM",        "REA~LBGH.TXT", "_SN~1FWP.TXT",
                                         "\x93\xFA\x96\x7B.TXT"};
  EXPECT_EQ(got, want);
}

// Two host names whose aliases collide: the one first in byte order keeps its alias, the later
// one is salted; alone, each shows its unsalted alias.
TEST(Names, AliasCollisionSaltsTheLaterName) {
  const std::string first = "long name 4290.txt", later = "long name 8342.txt";
  ASSERT_EQ(MakeAlias(first, AliasHash(first)), "LON~3ATN.TXT");
  ASSERT_EQ(MakeAlias(later, AliasHash(later)), "LON~3ATN.TXT");
  EXPECT_EQ(DosNames({later, first}), (std::vector<std::string>{"LON~3ATN.TXT", "LON~3STC.TXT"}));
  EXPECT_EQ(DosNames({later}), std::vector<std::string>{"LON~3ATN.TXT"});
  EXPECT_EQ(DosNames({later, first, "LON~3ATN.TXT"}),
            (std::vector<std::string>{"LON~3ATN.TXT", "LON~3ULC.TXT", "LON~3STC.TXT"}));
}

// Through real listings: an alias does not move when an entry appears or vanishes beside it,
// and a directory made anew at the same path names its files as before.
TEST(Names, AliasesStayWhileTheDirectoryChanges) {
  testing::TempDir dir;
  const std::string d = dir.str() + "/d";
  auto aliasOf = [&](const std::string& host) -> std::string {
    detail::ForgetParentListing(detail::JoinHost(d, host));
    const detail::HostListing* listing = detail::ListHostDirectory(d);
    const detail::HostEntry* entry = listing ? listing->FindHostName(host) : nullptr;
    return entry ? entry->dosName : "(none)";
  };
  dir.Write("d/LONGNAME-B", "b");
  EXPECT_EQ(aliasOf("LONGNAME-B"), "LON~4ETZ");
  dir.Write("d/LONGNAME-A", "a");  // sorts before B
  EXPECT_EQ(aliasOf("LONGNAME-B"), "LON~4ETZ");
  EXPECT_EQ(aliasOf("LONGNAME-A"), "LON~40IY");
  std::filesystem::remove(d + "/LONGNAME-B");
  EXPECT_EQ(aliasOf("LONGNAME-A"), "LON~40IY");
  std::filesystem::rename(d, dir.str() + "/aside");
  dir.Write("d/LONGNAME-B", "b");
  dir.Write("d/LONGNAME-A", "a");
  EXPECT_EQ(aliasOf("LONGNAME-A"), "LON~40IY");
  EXPECT_EQ(aliasOf("LONGNAME-B"), "LON~4ETZ");
}

TEST(Names, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.TXT", "readme.txt", true},
      {"*.txt", "README.TXT", true},
      {"*.TXT", "README.TX", false},
      {"R*.T*", "README.TXT", true},
      {"RE*ME.TXT", "README.TXT", true},  // "*" ends the field
      {"RE*ME.TXT", "REXX.TXT", true},
      {"?????.TXT", "READ.TXT", true},  // "?" matches the end
      {"????.TXT", "READM.TXT", false},
      {"A?C", "ABC", true},
      {"A?C", "AC", false},
      {"*.LZH", "A.LZH", true},
      {"*.LZH", "A.ZIP", false},
      {"*.", "README", true},
      {"*.", "README.TXT", false},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},
      {"\x83\x5C*.*", "\x83\x5C\x83\x5C.TXT", true},  // a trail 0x5C is no separator
      {"\x83\x61*.*", "\x83\x41.TXT", false},         // trail bytes compare exactly
      {"?.*", "\x83\x41.TXT", true},                  // "?" takes a whole double-byte char
      {"*.?", "A.\x83\x41", true},
      // The first character of the pattern against the name's first byte.
      {"r*.*", "README.TXT", true},
      {"R*.*", ".R", false},
      {"R*.*", "", false},
      {".", ".", true},
      {"..", "..", true},
      {"A*.*", "\x83\x41.TXT", false},
      {"\xB1*.*", "\xB1\xB2.TXT", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

}  // namespace
}  // namespace tovik::platform
