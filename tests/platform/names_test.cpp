#include "platform/names.h"

#include <gtest/gtest.h>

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

TEST(Names, Aliases) {
  struct Case {
    const char* name;
    int number;
    const char* alias;
  } cases[] = {
      {"longfilename.html", 1, "LONGFI~1.HTM"},
      {"longfilename.html", 12, "LONGF~12.HTM"},
      {"a.b.c.txt", 1, "ABC~1.TXT"},
      {".bashrc", 1, "BASHRC~1"},
      {"my file+x.tar.gz", 3, "MYFILE~3.GZ"},
      {"noext", 2, "NOEXT~2"},
      {"\x93\xFA\x96\x7B\x8C\xEA\x82\xCC.txt", 1, "\x93\xFA\x96\x7B\x8C\xEA~1.TXT"},
      // A double-byte character that would cross the sixth byte is left out whole.
      {"a\x93\xFA\x96\x7B\x8C\xEA.txt", 1, "A\x93\xFA\x96\x7B~1.TXT"},
      {"x.\x93\xFA\x96\x7B", 1, "X~1.\x93\xFA"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeAlias(c.name, c.number), c.alias) << c.name;
}

TEST(Names, DirectoryNamesAreUniqueAndStable) {
  std::vector<detail::HostEntry> entries = {
      {"LONGFI~1.HTM", {}},  // a real 8.3 name that an alias must not take
      {"README.TXT", {}},
      {"longfilename.html", {}},
      {"longfileother.html", {}},
      {"readme.txt", {}},                    // same 8.3 name as README.TXT on a case-sensitive host
      {"\xE2\x98\x83snow.txt", {}},          // U+2603 has no CP932 form
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", {}},  // 日本.txt: valid once converted
  };
  detail::AssignDosNames(entries);
  std::vector<std::string> got;
  for (const auto& e : entries) got.push_back(e.dosName);
  std::vector<std::string> want = {"LONGFI~1.HTM",        "README.TXT",   "LONGFI~2.HTM",
                                   "LONGFI~3.HTM",        "README~1.TXT", "_SNOW~1.TXT",
                                   "\x93\xFA\x96\x7B.TXT"};
  EXPECT_EQ(got, want);
}

TEST(Names, EarlierAliasesStayWhileFree) {
  std::vector<detail::HostEntry> entries = {
      {"LONGNA~1.TXT", {}},  // a real 8.3 name now holds what was an alias: that alias is lost
      {"longname-a.txt", {}},
      {"longname-b.txt", {}},
      {"longname-c.txt", {}},
  };
  const std::map<std::string, std::string> earlier = {{"longname-a.txt", "LONGNA~1.TXT"},
                                                      {"longname-c.txt", "LONGNA~2.TXT"}};
  detail::AssignDosNames(entries, &earlier);
  std::vector<std::string> got;
  for (const auto& e : entries) got.push_back(e.dosName);
  std::vector<std::string> want = {"LONGNA~1.TXT", "LONGNA~3.TXT", "LONGNA~4.TXT", "LONGNA~2.TXT"};
  EXPECT_EQ(got, want);
}

// An alias must not move when an entry appears or vanishes beside it: a program that found a
// file by its alias finds it again by the same name.
TEST(Names, AliasesStickWhileTheDirectoryChanges) {
  testing::TempDir dir;
  const std::string d = dir.str() + "/d";
  auto aliasOf = [&](const std::string& host) -> std::string {
    detail::ForgetParentListing(detail::JoinHost(d, host));
    const detail::HostListing* listing = detail::ListHostDirectory(d);
    if (!listing || !listing->byHostName.count(host)) return "(none)";
    return listing->entries[listing->byHostName.at(host)].dosName;
  };
  dir.Write("d/LONGNAME-B", "b");
  EXPECT_EQ(aliasOf("LONGNAME-B"), "LONGNA~1");
  dir.Write("d/LONGNAME-A", "a");  // sorts before B
  EXPECT_EQ(aliasOf("LONGNAME-B"), "LONGNA~1");
  EXPECT_EQ(aliasOf("LONGNAME-A"), "LONGNA~2");
  std::filesystem::remove(d + "/LONGNAME-B");
  dir.Write("d/LONGNAME-C", "c");  // takes the number B left free
  EXPECT_EQ(aliasOf("LONGNAME-A"), "LONGNA~2");
  EXPECT_EQ(aliasOf("LONGNAME-C"), "LONGNA~1");
  // Another directory at the same path (the old one kept aside, so its inode stays taken) is
  // named afresh.
  std::filesystem::rename(d, dir.str() + "/aside");
  dir.Write("d/LONGNAME-C", "c");
  dir.Write("d/LONGNAME-A", "a");
  EXPECT_EQ(aliasOf("LONGNAME-A"), "LONGNA~1");
  EXPECT_EQ(aliasOf("LONGNAME-C"), "LONGNA~2");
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
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

}  // namespace
}  // namespace tovik::platform
