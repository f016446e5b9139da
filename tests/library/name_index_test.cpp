#include "library/name_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "library/library_record.h"

namespace tovik {
namespace {

FileRecord File(const char* name12) {
  FileRecord f;
  std::memcpy(f.name, name12, 12);
  f.link = -1;
  return f;
}

std::vector<std::uint8_t> Page(const std::vector<LibraryRecord>& records) {
  std::vector<std::uint8_t> page(kPageBytes);
  for (std::size_t i = 0; i < kRecordsPerPage; ++i) {
    if (i < records.size())
      EncodeRecord(records[i], &page[i * kRecordBytes]);
    else
      EncodeFiller(&page[i * kRecordBytes]);
  }
  return page;
}

LibraryRecord Record(const char* name12, std::int32_t link) {
  LibraryRecord r;
  std::memcpy(r.name, name12, 12);
  r.link = link;
  return r;
}

// The rule the index must keep: for each file, the first record of the first page whose name
// equals it with ASCII letters folded byte by byte.
bool SameName(const char* a, const char* b) {
  for (int i = 0; i < 12; ++i) {
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

TEST(FoldedNameIndex, CaseFoldingFirstRecordAndSharedNames) {
  std::vector<FileRecord> files = {File("foo      txt"), File("BAR      LZH"), File("FOO      TXT"),
                                   File("\x83\x61       TXT"), File("NONE     TXT")};
  // 0x83 0x41 differs from 0x83 0x61 only in a folded second byte: equal, byte by byte.
  auto page = Page({Record("FOO      TXT", 10), Record("foo      TXT", 20),
                    Record("BAR      LZH", 30), Record("\x83\x41       TXT", 40)});
  FoldedNameIndex index;
  index.Build(files.data(), files.size());
  std::size_t unmatched = files.size();
  auto result = index.MatchPage(page.data(), kRecordsPerPage, files.data(), unmatched);
  EXPECT_EQ(files[0].link, 10);
  EXPECT_EQ(files[2].link, 10);  // two files of one name share the earliest record
  EXPECT_EQ(files[1].link, 30);
  EXPECT_EQ(files[3].link, 40);
  EXPECT_EQ(files[4].link, -1);
  EXPECT_EQ(unmatched, 1u);
  EXPECT_FALSE(result.allMatched);
  EXPECT_EQ(result.highestMatched, 3);
}

TEST(FoldedNameIndex, AgreesWithAPlainScanOnRandomNames) {
  std::mt19937 rng(7);
  const char alphabet[] = "AaBb\x83\xff";
  auto name = [&] {
    char n[12];
    for (char& c : n) c = alphabet[rng() % 6];
    return std::string(n, 12);
  };
  std::vector<FileRecord> files;
  for (int i = 0; i < 300; ++i) files.push_back(File(name().c_str()));
  std::vector<std::vector<LibraryRecord>> pages(3);
  std::int32_t link = 0;
  for (auto& p : pages)
    for (int i = 0; i < 500; ++i) p.push_back(Record(name().c_str(), link++));

  std::vector<FileRecord> expected = files;
  for (auto& f : expected)
    for (auto& p : pages) {
      for (auto& r : p)
        if (f.link == -1 && SameName(f.name, r.name)) f.link = r.link;
      if (f.link != -1) break;
    }
  FoldedNameIndex index;
  index.Build(files.data(), files.size());
  std::size_t unmatched = files.size();
  for (auto& p : pages) {
    auto bytes = Page(p);
    index.MatchPage(bytes.data(), kRecordsPerPage, files.data(), unmatched);
  }
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].link, expected[i].link) << i;
}

TEST(FoldedNameIndex, FillerNeverMatches) {
  std::vector<FileRecord> files = {File("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff")};
  auto page = Page({});
  FoldedNameIndex index;
  index.Build(files.data(), files.size());
  std::size_t unmatched = 1;
  index.MatchPage(page.data(), kRecordsPerPage, files.data(), unmatched);
  EXPECT_EQ(files[0].link, -1);
}

}  // namespace
}  // namespace tovik
