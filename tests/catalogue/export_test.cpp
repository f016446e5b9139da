#include "catalogue/export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovik::catalogue {
namespace {

using tovik::testing::TempDir;

CardRecord Record(std::uint64_t number, const std::string& name, const std::string& description) {
  CardRecord r;
  r.cardFile = "cards.tvk";
  r.number = number;
  r.disk = "DISK01";
  r.directory = "SUB\\";
  r.name = name;
  r.size = 1234;
  r.date = "93-04-01";
  r.time = "12:34";
  r.type = "LZH";
  r.forumId = "FGAME";
  r.library = "FGAME:LIB1";
  r.members = {"A.DOC", "B.EXE"};
  r.description = description;
  for (std::size_t i = 0; i < r.raw.size(); ++i) r.raw[i] = "line " + std::to_string(i + 1);
  r.raw[5] = description;
  return r;
}

// The cases every format must carry through its escaping.
std::vector<CardRecord> HardRecords() {
  std::vector<CardRecord> records;
  records.push_back(Record(1, "GAME.LZH", "plain"));
  records.push_back(Record(2, "A,B.TXT", "comma, \"quoted\" and 'single'"));
  records.push_back(Record(3, "CRLF.DOC", "one\r\ntwo\nthree\rfour"));
  records.push_back(Record(4, "JP.LZH", "日本語のディスク説明　ｶﾅ"));
  records.push_back(Record(5, "HTML.TXT", "</script><script>alert(1)</script> & <!-- x"));
  records.push_back(Record(6, "CTRL.BIN", std::string("bell\x07tab\tnul?\x1f\x7f\\back")));
  CardRecord bare = Record(7, "BARE", "");
  bare.size.reset();
  bare.members.clear();
  bare.deleted = true;
  bare.directory = "";
  bare.type = "";
  records.push_back(bare);
  records.push_back(Record(8, "SEP.TXT", "\xE2\x80\xA8 and \xE2\x80\xA9"));
  return records;
}

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? "\n" : "") + parts[i];
  return s;
}

// The line the reader prints for a record, in the columns of the format.
std::string Expected(const CardRecord& r, bool allColumns) {
  std::vector<std::string> f;
  std::string size = r.size ? std::to_string(*r.size) : "";
  if (allColumns) {
    f = {r.cardFile,
         std::to_string(r.number),
         r.deleted ? "1" : "0",
         r.disk,
         r.directory,
         r.name,
         size,
         r.date,
         r.time,
         r.type,
         r.category,
         r.forumId,
         r.library,
         Joined(r.members),
         r.description,
         r.textSample,
         Joined(std::vector<std::string>(r.raw.begin(), r.raw.end()))};
  } else {
    f = {r.cardFile, r.deleted ? "1" : "0", r.disk,           r.directory, r.name, size, r.date,
         r.time,     r.description,         Joined(r.members)};
  }
  std::string line;
  for (std::size_t i = 0; i < f.size(); ++i) line += (i ? " " : "") + Hex(f[i]);
  return line;
}

// Runs a command and gives its standard output; the exit status into `status`.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

std::vector<std::string> ReadBack(const std::string& form, const std::string& path) {
  int status = -1;
  std::string out =
      RunCommand("python3 " TOVIK_READ_EXPORT " " + form + " '" + path + "'", &status);
  EXPECT_EQ(status, 0) << form << " reader failed";
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

void Export(ExportFormat format, const std::string& path, const std::vector<CardRecord>& records,
            const std::vector<DiskSpaceLine>& disks = {}) {
  std::string error;
  std::unique_ptr<RecordWriter> w = MakeWriter(format, path, &error);
  ASSERT_TRUE(w) << error;
  w->AddDisks("cards.tvk", disks);
  for (const CardRecord& r : records) w->Add(r);
  ASSERT_TRUE(w->Finish());
}

struct FormatCase {
  ExportFormat format;
  const char* reader;
  const char* file;
};
const FormatCase kFormats[] = {
    {ExportFormat::Csv, "csv", "out.csv"},           {ExportFormat::Json, "json", "out.json"},
    {ExportFormat::JsonLines, "jsonl", "out.jsonl"}, {ExportFormat::Sqlite, "sqlite", "out.db"},
    {ExportFormat::Html, "html", "out.html"},
};

class EachFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EachFormat, IndependentReaderGetsTheSameRecords) {
  TempDir dir;
  const FormatCase& c = GetParam();
  std::string path = dir.str() + "/" + c.file;
  std::vector<CardRecord> records = HardRecords();
  Export(c.format, path, records, {{"DISK01", 1024, 2048}});
  std::vector<std::string> lines = ReadBack(c.reader, path);
  bool html = c.format == ExportFormat::Html;
  if (html) {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "disk DISK01 1024 2048");
    lines.erase(lines.begin());
  }
  ASSERT_EQ(lines.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(lines[i], Expected(records[i], !html)) << "record " << i + 1;
}

TEST_P(EachFormat, NoRecordsIsStillAWholeFile) {
  TempDir dir;
  std::string path = dir.str() + "/" + GetParam().file;
  Export(GetParam().format, path, {});
  std::vector<std::string> lines = ReadBack(GetParam().reader, path);
  EXPECT_TRUE(lines.empty());
}

TEST_P(EachFormat, UnfinishedWriterLeavesNothingAndKeepsTheOldFile) {
  TempDir dir;
  std::string path = dir.Write(GetParam().file, "old");
  {
    std::string error;
    std::unique_ptr<RecordWriter> w = MakeWriter(GetParam().format, path, &error);
    ASSERT_TRUE(w) << error;
    for (int i = 0; i < 2000; ++i) w->Add(Record(i + 1, "N.LZH", std::string(100, 'x')));
  }
  EXPECT_EQ(dir.Read(GetParam().file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_P(EachFormat, MissingDirectoryIsRefusedWithItsName) {
  TempDir dir;
  std::string path = dir.str() + "/none/" + GetParam().file;
  std::string error;
  EXPECT_FALSE(MakeWriter(GetParam().format, path, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.reader); });

TEST(CsvExport, FollowsRfc4180Bytes) {
  TempDir dir;
  std::string path = dir.str() + "/out.csv";
  CardRecord r = Record(1, "A,B", "say \"hi\"");
  Export(ExportFormat::Csv, path, {r});
  std::string csv = dir.Read("out.csv");
  std::string header = csv.substr(0, csv.find("\r\n"));
  EXPECT_EQ(header,
            "card_file,card,deleted,disk,directory,name,size,date,time,type,category,forum_id,"
            "library,members,description,text_sample,raw");
  EXPECT_NE(csv.find(",\"A,B\",1234,93-04-01,12:34,LZH,,FGAME,FGAME:LIB1,\"A.DOC\nB.EXE\","
                     "\"say \"\"hi\"\"\",,"),
            std::string::npos)
      << csv;
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
}

TEST(JsonExport, InvalidUtf8BecomesReplacementCharacter) {
  TempDir dir;
  std::string path = dir.str() + "/out.jsonl";
  CardRecord r = Record(1, "BAD",
                        std::string("a\xFF"
                                    "b\xE3\x81"
                                    "c\xED\xA0\x80"));
  Export(ExportFormat::JsonLines, path, {r});
  std::vector<std::string> lines = ReadBack("jsonl", path);
  r.description =
      "a\xEF\xBF\xBD"
      "b\xEF\xBF\xBD\xEF\xBF\xBD"
      "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  r.raw[5] = r.description;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], Expected(r, true));
}

TEST(HtmlExport, DataCannotCloseItsScript) {
  TempDir dir;
  std::string path = dir.str() + "/out.html";
  Export(ExportFormat::Html, path, {Record(1, "X", "</script><!--"), Record(2, "Y", "</SCRIPT")});
  std::string page = dir.Read("out.html");
  std::size_t data = page.find("id=\"cards\">");
  std::size_t end = page.find("</script>", data);
  std::string json = page.substr(data, end - data);
  EXPECT_EQ(json.find('<', 1), std::string::npos) << json;
  EXPECT_EQ(page.find("://"), std::string::npos);
}

TEST(SqliteExport, TablesAndTrigramIndex) {
  TempDir dir;
  std::string path = dir.str() + "/cards.db";
  std::vector<CardRecord> records = HardRecords();
  Export(ExportFormat::Sqlite, path, records, {{"DISK01", 1024, 2048}, {"ディスク２", 0, 4096}});
  auto query = [&](const std::string& sql) {
    int status = -1;
    std::string script = dir.Write("query.sql", sql + ";\n");
    std::string out = RunCommand("sqlite3 '" + path + "' < '" + script + "'", &status);
    EXPECT_EQ(status, 0) << sql;
    return out;
  };
  EXPECT_EQ(query("SELECT name FROM cards_fts WHERE cards_fts MATCH '\"ディスク\"'"), "JP.LZH\n");
  EXPECT_EQ(query("SELECT count(*) FROM cards_fts WHERE cards_fts MATCH '\"b.exe\"'"), "7\n");
  EXPECT_EQ(query("SELECT count(*) FROM cards_fts WHERE cards_fts MATCH 'none'"), "0\n");
  EXPECT_EQ(query("SELECT count(*) FROM (SELECT bm25(cards_fts) FROM cards_fts"
                  " WHERE cards_fts MATCH '\"b.exe\"' ORDER BY rank)"),
            "7\n");
  // The index holds what the rows hold, and whoever adds rows later finds the usual settings.
  EXPECT_EQ(query("INSERT INTO cards_fts(cards_fts, rank) VALUES('integrity-check', 1)"), "");
  EXPECT_EQ(query("SELECT k, v FROM cards_fts_config WHERE k <> 'version' ORDER BY k"),
            "automerge|4\ncrisismerge|16\n");
  EXPECT_EQ(query("SELECT card_file, disk, free_bytes, total_bytes FROM disks"),
            "cards.tvk|DISK01|1024|2048\ncards.tvk|ディスク２|0|4096\n");
  EXPECT_EQ(query("SELECT typeof(size), deleted FROM cards WHERE card=7"), "null|1\n");
}

TEST(SqliteExport, NotToStandardOutput) {
  std::string error;
  EXPECT_FALSE(MakeWriter(ExportFormat::Sqlite, "-", &error));
  EXPECT_FALSE(error.empty());
}

TEST(ExportFormats, Names) {
  EXPECT_EQ(ExportFormatNamed("csv"), ExportFormat::Csv);
  EXPECT_EQ(ExportFormatNamed("jsonl"), ExportFormat::JsonLines);
  EXPECT_EQ(ExportFormatNamed("sqlite"), ExportFormat::Sqlite);
  EXPECT_EQ(ExportFormatNamed("html"), ExportFormat::Html);
  EXPECT_EQ(ExportFormatNamed("xml"), std::nullopt);
  EXPECT_EQ(kRecordColumns.size(), 17u);
}

TEST(DiskReport, SampleReport) {
  std::vector<DiskSpaceLine> disks = ReadDiskReport(TOVIK_FIXTURES "/catalogue/sample.dfr");
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].disk, "SAMPLE01");
  EXPECT_EQ(disks[0].freeBytes, 2147450880u);
  EXPECT_EQ(disks[0].totalBytes, 2147450880u);
}

TEST(DiskReport, LinesThatAreNotReportLinesAreSkipped) {
  TempDir dir;
  const std::string b = "\x83\x6F\x83\x43\x83\x67";  // "バイト"
  std::string report =
      "A B | C      | "
      "   100" +
      b + " |    2000" + b + "\r\n" + "\x83\x66\x83\x42\x83\x58\x83\x4E  |         0" + b +
      " |  1457664" + b + "\n" + "garbage line\n" + "NEG         |      -100" + b + " |      200" +
      b + "\n" + "NOUNIT      |       100 |       200\n" + "LAST        |         1" + b +
      " |         2" + b;
  std::string path = dir.Write("r.dfr", report);
  std::vector<DiskSpaceLine> disks = ReadDiskReport(path);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].disk, "A B | C");
  EXPECT_EQ(disks[0].freeBytes, 100u);
  EXPECT_EQ(disks[0].totalBytes, 2000u);
  EXPECT_EQ(disks[1].disk, "ディスク");
  EXPECT_EQ(disks[1].totalBytes, 1457664u);
  EXPECT_EQ(disks[2].disk, "LAST");
  EXPECT_TRUE(ReadDiskReport(dir.str() + "/missing.dfr").empty());
}

}  // namespace
}  // namespace tovik::catalogue
