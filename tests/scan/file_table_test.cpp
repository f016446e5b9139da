#include "scan/file_table.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(FileTable, AllocatesBlankRecordsWithoutLinks) {
  std::vector<FileRecord> fileTable;
  AllocateFileTable(fileTable, 256);
  ASSERT_EQ(fileTable.size(), 256u);
  EXPECT_EQ(std::string(fileTable[255].name, 12), std::string(12, ' '));
  EXPECT_EQ(fileTable[255].link, -1);
  AllocateFileTable(fileTable, 20480);
  EXPECT_EQ(fileTable.size() * sizeof(FileRecord), 327680u);
}

struct NamePair {
  const char* dotted;
  const char* directory;
};

// Both directions hold for every well-formed 8.3 name.
const NamePair kPairs[] = {
    {"FOO.TXT", "FOO      TXT"},
    {"README", "README      "},
    {"A.B", "A        B  "},
    {"ABCDEFGH.C", "ABCDEFGH C  "},
    {"ABCDEFGH.LZH", "ABCDEFGH LZH"},
    {"ABCDEFGH", "ABCDEFGH    "},
    {"X.LZH", "X        LZH"},
    {"\x83\x65\x83\x58\x83\x67.DOC", "\x83\x65\x83\x58\x83\x67   DOC"},  // テスト.DOC
};

TEST(FileTable, DirectoryAndDottedFormsRoundTrip) {
  for (const auto& [dotted, directory] : kPairs) {
    EXPECT_EQ(ToDirectoryForm(dotted), directory) << dotted;
    EXPECT_EQ(ToDottedName(directory), dotted) << directory;
    EXPECT_EQ(ToDottedName(dotted), dotted) << "a dotted name passes through: " << dotted;
  }
}

// Names that are not 8.3 never write past the record, and no stray dot is produced.
TEST(FileTable, MalformedNamesStayWithinTwelveBytes) {
  EXPECT_EQ(ToDirectoryForm(""), std::string(12, ' '));
  EXPECT_EQ(ToDirectoryForm("LONGFILENAME"), "LONGFILENAME");
  EXPECT_EQ(ToDirectoryForm("LONGFILENAME.TEXT"), "LONGFILENTEX");
  EXPECT_EQ(ToDottedName(""), "");
  EXPECT_EQ(ToDottedName(std::string(12, ' ')), "");
  EXPECT_EQ(ToDottedName("FOO."), "FOO");
  EXPECT_EQ(ToDottedName("README  "), "README");
  EXPECT_EQ(ToDottedName("ABCDEFGH.TEXT"), "ABCDEFGH.TEX");
}

}  // namespace
}  // namespace tovik
