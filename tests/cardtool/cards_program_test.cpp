// The real tovik-cards over the card file of a real pass of the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace tovik::cardtool {
namespace {

namespace fs = std::filesystem;

const fs::path kSample = fs::path(TOVIK_FIXTURES) / "catalogue" / "sample.tvk";
const fs::path kConfig = fs::path(TOVIK_FIXTURES) / ".." / ".." / "examples" / "tovik.cfg";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Result {
  int status = -1;
  std::string out;
};

// Runs tovik-cards with the sample's configuration; stderr goes to `err` when given.
Result Cards(const std::string& args, const std::string& err = "/dev/null") {
  const std::string program = std::string(TOVIK_BINARY_DIR) + "/bin/tovik-cards";
  // The command word comes first: --config is an option of every command.
  const std::string fixed = "LC_ALL=C.UTF-8 " + Quote(program) + " " + args + " --config " +
                            Quote(kConfig.string()) + " 2>" + Quote(err);
  Result r;
  FILE* pipe = ::popen(fixed.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Lines(const std::string& text) {
  return int(std::count(text.begin(), text.end(), '\n'));
}

TEST(CardsProgram, FindByNameMemberTextAndDisk) {
  const std::string card = "--card " + Quote(kSample.string());
  struct Case {
    const char* args;
    int status;
    int lines;
    const char* shows;
  } cases[] = {
      {"*.LZH", 0, 2, "GAME.LZH"},
      {"game.lzh", 0, 1, "GAME.LZH"},         // DOS matching ignores case
      {"STAGE?.DAT", 0, 1, "-> STAGE1.DAT"},  // a member of GAME.LZH
      {"NOSUCH.*", 1, 0, ""},
      {"--text \xE3\x82\xB9\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB9", 0, 1, "GAME.LZH"},  // スペース
      {"--disk 'SAMPLE*' '*.TXT'", 0, 4, "-> UTIL.TXT"},  // names and members
      {"--disk OTHER '*.*'", 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Cards("find " + card + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(Lines(r.out), c.lines) << r.out;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
  }
}

TEST(CardsProgram, ExportsAreReadBackByOtherReaders) {
  tovik::testing::TempDir tmp;
  const std::string sample = Quote(kSample.string());
  ASSERT_EQ(
      Cards("export --format csv --output " + Quote(tmp.str() + "/c.csv") + " " + sample).status,
      0);
  ASSERT_EQ(
      Cards("export --format json --output " + Quote(tmp.str() + "/c.json") + " " + sample).status,
      0);
  ASSERT_EQ(
      Cards("export --format sqlite --output " + Quote(tmp.str() + "/c.db") + " " + sample).status,
      0);
  ASSERT_EQ(
      Cards("export --format html --output " + Quote(tmp.str() + "/c.html") + " " + sample).status,
      0);
  const std::string check =
      "python3 -c \"import csv,json,sqlite3,sys; d=sys.argv[1]; "
      "rows=list(csv.DictReader(open(d+'/c.csv',newline='',encoding='utf-8'))); "
      "js=json.load(open(d+'/c.json',encoding='utf-8')); "
      "db=sqlite3.connect(d+'/c.db'); n=db.execute('select count(*) from cards').fetchone()[0]; "
      "names=[r['name'] for r in rows]; "
      "assert len(rows)==7 and len(js)==7 and n==7, (len(rows),len(js),n); "
      "assert names==[j['name'] for j in js], names; "
      "assert 'GAME.LZH' in names and all(r['disk']=='SAMPLE01' for r in rows); "
      "free=db.execute('select free_bytes from disks').fetchone()[0]; assert free==2147450880\" " +
      Quote(tmp.str());
  EXPECT_EQ(std::system(check.c_str()), 0);
  const std::string html = ReadFile(tmp.path() / "c.html");
  EXPECT_NE(html.find("id=\"search\""), std::string::npos);
  EXPECT_EQ(html.find("http://"), std::string::npos) << "a page of its own";
}

TEST(CardsProgram, CheckAndBadInput) {
  tovik::testing::TempDir tmp;
  EXPECT_EQ(Cards("check " + Quote(kSample.string())).status, 0);

  // A card file cut in its last card.
  std::string cut = ReadFile(kSample);
  cut.resize(cut.size() - 20);
  tmp.Write("cut.tvk", cut);
  const Result r = Cards("check " + Quote(tmp.str() + "/cut.tvk"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("cut.tvk:"), std::string::npos) << r.out;

  // Not a card file at all: named, and no output left behind.
  tmp.Write("binary.tvk", std::string("\x7f"
                                      "ELF\x02\x01\x01\0\0\0",
                                      10) +
                              std::string(3000, '\0'));
  const std::string err = tmp.str() + "/err.txt";
  const std::string out = tmp.str() + "/out.csv";
  EXPECT_EQ(
      Cards("export --format csv --output " + Quote(out) + " " + Quote(tmp.str() + "/binary.tvk"),
            err)
          .status,
      2);
  EXPECT_NE(ReadFile(err).find("binary.tvk"), std::string::npos) << ReadFile(err);
  EXPECT_FALSE(fs::exists(out));
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(entry.path().filename().string().find("out.csv"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace tovik::cardtool
