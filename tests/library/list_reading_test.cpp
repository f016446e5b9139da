// Lists read as they stand in the read buffer: line ends, last lines, EOF marks, long lines,
// zero bytes and entries across the ends of the buffer give the work files they always gave.
// The expected files were written by this test from the loader that copied every line
// (TOVIK_WRITE_EXPECTED=DIR writes them again into DIR); see fixtures/library/reading/README.md.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "library/list_walk.h"
#include "library/pages.h"
#include "library_fixture.h"

namespace tovik {
namespace {

using testing::FixturePath;
using testing::ReadHostFile;

// A small fixed generator, so that the lists are the same on every machine.
struct Lcg {
  std::uint32_t state;
  std::uint32_t Next() { return state = state * 1103515245u + 12345u, state >> 8; }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

const char kPlainConfig[] =
    "IDLINE=4\r\nLIBLINE=7\r\nLIBCHECK=N\r\n"
    "LIB=1\r\nF*******************00-00-00 IIIIIIII C\r\n"
    "LIB=2\r\n#0000 F*******************00/00/00 IIIIIIII K\r\n      C\r\n"
    "LIB=V\r\n[F\r\n F\r\n=C\r\n";

// Fields that overlap the name (its string ends and its held blank show in them), descriptions
// cut by cLimit just before a trail byte, E texts and a name the description follows.
const char kFieldsConfig[] =
    "EXTLINE=2\r\nIDLINE=4\r\nLIBLINE=7\r\nLIBCHECK=N\r\n"
    "LIB=1\r\n>MCCCCCCCCCCCCCCCCCCCCCCCCCCCC\r\n"
    "LIB=1\r\nF**IIIII*CCCCC\r\n"
    "LIB=2\r\n#EEEE F*********KKKKK\r\n  CCCCC\r\n"
    "LIB=V\r\n[F******KKK*II\r\n F\r\n=C\r\n";

const std::string kGame = "\x83\x51\x81\x5b\x83\x80";  // ゲーム
const std::string kTool = "\x83\x63\x81\x5b\x83\x8b";  // ツール

std::string Name(Lcg& rng) {
  static const char* exts[] = {"LZH", "ZIP", "TXT", "DOC", "EXE"};
  std::string n;
  for (int i = 3 + int(rng.Below(6)); i > 0; --i)
    n += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"[rng.Below(37)];
  return n + "." + exts[rng.Below(5)];
}

std::string Words(Lcg& rng, std::size_t bytes) {
  static const std::string words[] = {kGame, kTool, "tool", "data", "PC-9801", "v1.2", "\t", "x"};
  std::string d;
  while (d.size() < bytes) d += (d.empty() ? "" : " ") + words[rng.Below(8)];
  return d;
}

std::string Pad(std::string s, std::size_t width) {
  s.resize(std::max(s.size(), width), ' ');
  return s;
}

// The lines of the three layouts of kPlainConfig, each without its end; some entries fail.
struct Layouts {
  std::vector<std::string> one, two, variable;
};

Layouts PlainLines(std::uint32_t seed, int entries, std::size_t longest) {
  Lcg rng{seed};
  Layouts l;
  // Each draw in a statement of its own: the order of operands is not fixed by the language.
  for (int e = 0; e < entries; ++e) {
    const std::string size = std::to_string(100000 + rng.Below(900000));
    const std::uint32_t year = rng.Below(10), month = 1 + rng.Below(9), day = rng.Below(10);
    std::string date = "9" + std::to_string(year) + "-0" + std::to_string(month) + "-1";
    date += std::to_string(day);
    const std::string id = "PCS" + std::to_string(10000 + rng.Below(90000));
    const std::size_t extra = rng.Below(std::uint32_t(longest));
    std::string line = Pad(Name(rng), 13);
    line += size + " " + date + " " + id + " ";
    line += Words(rng, extra);
    l.one.push_back(line);
    if (rng.Below(7) == 0) l.one.push_back("; a comment line of the list, long enough to be tried");
    std::string slashed = date;
    for (char& c : slashed) c = c == '-' ? '/' : c;
    line = "#" + std::to_string(1000 + e % 9000) + " ";
    line += Pad(Name(rng), 13);
    line += size + " " + slashed + " " + id + " ";
    line += Words(rng, extra / 4);
    l.two.push_back(line);
    // Now and then a second line that does not fit: read again as a first line.
    line = "      ";
    line += rng.Below(9) == 0 ? std::string("not a description line") : Words(rng, extra);
    l.two.push_back(line);
    line = "[";
    line += Name(rng);
    l.variable.push_back(line + "]");
    for (int more = int(rng.Below(e % 11 == 0 ? 8 : 3)); more > 0; --more) {
      line = " ";
      line += Name(rng);
      l.variable.push_back(line);
    }
    line = "=";
    line += Words(rng, 2 + extra);
    l.variable.push_back(line + " ");
  }
  return l;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Line ends chosen per line: CR LF, LF, or a CR before the CR LF.
std::string MixedEnds(const std::vector<std::string>& lines) {
  static const char* ends[] = {"\r\n", "\n", "\r\n", "\r\r\n", "\n"};
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i % 5];
  return text;
}

struct ListCase {
  std::string name;
  std::string config;
  std::vector<std::pair<std::string, std::string>> lists;  // file name, bytes
  bool digestOnly = false;  // expected work files kept as sizes and digests, being large
};

std::vector<ListCase> Cases() {
  std::vector<ListCase> cases;
  const Layouts small = PlainLines(1, 40, 90);
  auto three = [](const std::string& one, const std::string& two, const std::string& variable) {
    return std::vector<std::pair<std::string, std::string>>{
        {"A1.LST", one}, {"A2.LST", two}, {"A3.LST", variable}};
  };
  cases.push_back({"crlf", kPlainConfig,
                   three(Joined(small.one, "\r\n"), Joined(small.two, "\r\n"),
                         Joined(small.variable, "\r\n"))});
  cases.push_back(
      {"lf", kPlainConfig,
       three(Joined(small.one, "\n"), Joined(small.two, "\n"), Joined(small.variable, "\n"))});
  cases.push_back({"mixed", kPlainConfig,
                   three(MixedEnds(small.one) + "TAIL.TXT     123456 93-01-01 PCS12345 x\r\r",
                         MixedEnds(small.two), MixedEnds(small.variable))});
  // The last line without its end: an entry line, a second line, a description line.
  auto cutEnd = [](std::string text, std::size_t n) { return text.substr(0, text.size() - n); };
  cases.push_back({"last line without end", kPlainConfig,
                   three(cutEnd(Joined(small.one, "\r\n"), 2), cutEnd(Joined(small.two, "\n"), 1),
                         cutEnd(Joined(small.variable, "\r\n"), 2) + "=ab")});
  // 0x1A ends the file wherever it stands: within a line, between an entry's lines, after a CR.
  std::string one = Joined(small.one, "\r\n"), two = Joined(small.two, "\r\n"),
              variable = Joined(small.variable, "\r\n");
  cases.push_back(
      {"eof mark", kPlainConfig,
       three(one.substr(0, 1500) + "\x1A" + one.substr(1500),
             two.substr(0, two.find("\r\n      ", 900) + 2) + "\x1A" + two,
             variable.substr(0, variable.find("]\r\n", 700) + 2) + "\x1A\r\n" + variable)});
  // Lines around the 159-byte limit of a line as read, and far beyond it; names in the pieces.
  std::vector<std::string> longOne;
  for (std::size_t n : {150, 157, 158, 159, 160, 161, 170, 317, 318, 319, 400}) {
    std::string base = "GAME.LZH     123456 93-01-01 PCS12345 " + kGame;
    longOne.push_back(Pad(base, n - 1) + "Z");
    std::string second = Pad("", 159) + "LONG.TXT     123456 93-01-01 PCS12345 piece";
    longOne.push_back(Pad(second, n > second.size() ? n : second.size()));
  }
  std::vector<std::string> longTwo, longVariable;
  for (std::size_t n : {157, 158, 159, 160, 200}) {
    longTwo.push_back(Pad("#0001 NOTE.DOC         32 93/04/01 PCS00010 " + kTool, n));
    longTwo.push_back(Pad("      " + kGame, n));
    longVariable.push_back(Pad("[FONT.LZH]", n));
    longVariable.push_back(Pad(" FONT2.LZH", n));
    longVariable.push_back(Pad("=" + kGame, n - 1) + "!");
  }
  cases.push_back({"long lines", kPlainConfig,
                   three(MixedEnds(longOne) + Pad("END.TXT", 170), Joined(longTwo, "\r\n"),
                         MixedEnds(longVariable))});
  // Zero bytes end a line as read; the rest of the line is passed over.
  cases.push_back(
      {"zero bytes", kPlainConfig,
       three(std::string("GAME.LZH     123456 93-01-01 PCS12345 de\0sc\r\n", 46) +
                 std::string("\0TOOL.ZIP     123456 93-01-01 PCS12346 tool\r\n", 45) +
                 std::string("MEMO.T\0T     123456 93-01-01 PCS12347 memo\n", 43) +
                 "NOTE.DOC     123456 93-01-01 PCS12348 note\r\n",
             std::string("#0001 NOTE.DOC         32 93/04/01 PCS00010 k\r\n      de\0sc\r\n", 61) +
                 "#0002 MEMO.TXT         26 93/04/01 PCS00011 memo\r\n      second\r\n",
             std::string("[FONT.LZH]\r\n FO\0NT2.LZH\r\n=fonts\r\n[A.TXT]\r\n=a\0b\r\n", 48))});
  // Lists of a few read buffers each, lines of every length up to the limit and past it.
  const Layouts big = PlainLines(7, 2000, 170);
  cases.push_back({"across read buffers", kPlainConfig,
                   three(MixedEnds(big.one), Joined(big.two, "\r\n"), MixedEnds(big.variable)),
                   true});
  // kFieldsConfig: names that end inside the I, K and E columns, lead bytes at the cuts.
  Lcg rng{3};
  std::vector<std::string> fieldsOne, fieldsTwo, fieldsVariable, fieldsM;
  for (int e = 0; e < 60; ++e) {
    const std::string n = Name(rng);
    fieldsOne.push_back(Pad(n.substr(0, 3 + e % 6) + n.substr(n.find('.')), 9) +
                        (e % 2 ? "ab" + kGame : kTool + "cd") + Words(rng, e % 7));
    fieldsM.push_back(Pad(">" + n + (e % 3 ? "XYZ" : "\x82\xa0Q") + (e % 4 ? " more" : ""), 30) +
                      (e % 5 ? "" : "tail words"));
    fieldsTwo.push_back("#" + std::string(e % 2 ? "\x01\x82" : "ab\x83\x51") + " " +
                        Pad(n, 9 + e % 4) + (e % 2 ? kGame : "K\tK ") + Words(rng, e % 5));
    fieldsTwo.push_back("  " + std::string(e % 3 ? "ab\x83\x51" : "\x82\n") + Words(rng, e % 9));
    fieldsVariable.push_back("[" + Pad(n, 7 + e % 5) + "]" + kGame + " ID" + std::to_string(e));
    fieldsVariable.push_back(" " + Name(rng));
    fieldsVariable.push_back("=" + Words(rng, 1 + e % 4));
  }
  cases.push_back({"fields", kFieldsConfig,
                   three(MixedEnds(fieldsOne), MixedEnds(fieldsTwo), MixedEnds(fieldsVariable))});
  // The M template comes first, so its lines stand in a list of their own.
  cases.back().lists.emplace_back("A4.LST", MixedEnds(fieldsM));
  return cases;
}

std::string RecordsText(const std::string& pageFile, std::uint32_t count) {
  std::string out;
  for (std::uint32_t i = 0; i < count; ++i) {
    LibraryRecord r = DecodeRecord(reinterpret_cast<const std::uint8_t*>(&pageFile[i * 16]));
    out += std::string(r.name, 12) + "@" + std::to_string(r.link) + "\n";
  }
  return out;
}

// Size and FNV-1a digest, one line per work file.
std::string Digest(const std::string& what, const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char line[80];
  std::snprintf(line, sizeof line, "%s %zu %016llx\n", what.c_str(), bytes.size(),
                static_cast<unsigned long long>(h));
  return line;
}

std::string FileName(std::string caseName) {
  for (char& c : caseName) c = c == ' ' ? '_' : c;
  return caseName;
}

class ListReading : public testing::LibraryTest {};

// Every case read in blocks of the program's size and of sizes that put the ends of the read
// buffer at other bytes of the lines.
TEST_F(ListReading, WorkFilesAsBeforeInPlaceReading) {
  const char* writeTo = std::getenv("TOVIK_WRITE_EXPECTED");
  int index = 0;
  for (const ListCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string folder = "IN" + std::to_string(index++);
    for (const auto& [file, bytes] : c.lists) dir.Write("L/" + folder + "/" + file, bytes);
    dir.Write("W/tovik.cfg", c.config + "LIBPATH=L:\\" + folder + "\\*.LST\r\n");
    ReadConfiguration();
    for (std::size_t readBytes : {kListReadBytes, kListReadMin, kListReadMin + 333}) {
      SCOPED_TRACE(readBytes);
      platform::File configFile(config.settingsPath, platform::OpenMode::Read,
                                platform::Translation::Text);
      ASSERT_TRUE(configFile.ok());
      ListStats stats;
      BuildLibraryFromLists(config, library, ui, configFile, stats, readBytes);
      const std::string pages = Work("tovikPT~.$$$");
      ASSERT_EQ(pages.size() % kPageBytes, 0u);
      ASSERT_LE(std::size_t(library.recordCount) * kRecordBytes, pages.size());
      const std::string records = RecordsText(pages, library.recordCount);
      const std::string entries = Work("tovikLB~.$$$");
      const std::string stem = FileName(c.name);
      std::vector<std::pair<std::string, std::string>> expected = {{".entries", entries},
                                                                   {".records", records}};
      if (c.digestOnly)
        expected = {{".digest", Digest("entries", entries) + Digest("records", records)}};
      for (const auto& [suffix, got] : expected) {
        if (writeTo != nullptr)
          std::ofstream(std::string(writeTo) + "/" + stem + suffix, std::ios::binary) << got;
        else
          EXPECT_EQ(got, ReadHostFile(FixturePath("reading/" + stem + suffix))) << suffix;
      }
      if (writeTo != nullptr) break;
      std::string listPaths = "\r\n";
      for (const auto& list : c.lists) listPaths += "L:\\" + folder + "\\" + list.first + "\r\n";
      EXPECT_EQ(Work("tovikLN~.$$$"), listPaths);
      // The pages hold the records and then fillers only.
      for (std::size_t i = library.recordCount; i < pages.size() / kRecordBytes; ++i)
        ASSERT_TRUE(IsFillerName(reinterpret_cast<const std::uint8_t*>(&pages[i * kRecordBytes])));
    }
  }
}

}  // namespace
}  // namespace tovik
