// WriteCards against cards written by hand from the card rules (tests/fixtures/cards).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cards/card_writer.h"
#include "cards_fixture.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and control bytes as stored, since cards are compared byte for byte. A
// missing file throws, because an empty text could pass for an expected result.
std::string ReadFixture(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// CardsTest is already a gtest Test, so only the parameter interface is added.
class GoldenCardsTest : public testing::CardsTest,
                        public ::testing::WithParamInterface<const char*> {
 protected:
  // Takes key=value lines; a setting that the fixture leaves out keeps its default.
  void ApplySettings(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::string key = line.substr(0, line.find('='));
      std::string value = line.substr(line.find('=') + 1);
      // Handled before std::stoi, which throws on a name that does not start with a number.
      if (key == "diskName") {
        pass.diskName = value;
        continue;
      }
      int number = std::stoi(value);
      int* field = key == "DISKNO"     ? &config.settings.DISKNO
                   : key == "DISKLINE" ? &config.settings.DISKLINE
                   : key == "DIRLINE"  ? &config.settings.DIRLINE
                   : key == "SEARCH"   ? &config.settings.SEARCH
                   : key == "TEXTCHK"  ? &config.settings.TEXTCHK
                   : key == "IDLINE"   ? &config.settings.IDLINE
                   : key == "LIBLINE"  ? &config.settings.LIBLINE
                   : key == "EXTLINE"  ? &config.settings.EXTLINE
                   : key == "FORUMDIR" ? &config.settings.FORUMDIR
                   : key == "CHARS"    ? &config.settings.CHARS
                   : key == "FULLPATH" ? &config.settings.FULLPATH
                                       : nullptr;
      // Stops before the null pointer is written through, but leaves only this helper: the test
      // goes on, marked as failed.
      ASSERT_NE(field, nullptr) << "unknown fixture setting " << key;
      *field = number;
    }
  }
  // The name fills columns 0 to 11, column 12 separates, and the link starts at 13: "README   TXT
  // 8" gives link 8. The padding must stay, as AddRecord insists on 12 bytes.
  void FillTable(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) AddRecord(line.substr(0, 12), std::stoi(line.substr(13)));
  }
};

TEST_P(GoldenCardsTest, WritesTheExpectedCardBytes) {
  fs::path dir = fs::path(TOVIK_FIXTURES) / "cards" / GetParam();
  ApplySettings(ReadFixture(dir / "settings.txt"));
  FillTable(ReadFixture(dir / "table.txt"));
  WriteWork("tovikVD~.$$$", ReadFixture(dir / "listing"));
  WriteWork("tovikLB~.$$$", ReadFixture(dir / "entries"));
  if (fs::exists(dir / "listpaths")) WriteWork("tovikLN~.$$$", ReadFixture(dir / "listpaths"));
  // disk_ exists already, so the contents of the fixture's disk directory land directly in the
  // root of drive D:.
  fs::copy(dir / "disk", disk_, fs::copy_options::recursive);

  WriteCards(config, library, pass, ui);

  EXPECT_EQ(ReadWork("tovikCD~.$$$"), ReadFixture(dir / "expected.tvk"));
}

// Each value is a directory under the cards fixtures; a new one runs only when it is named here.
INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenCardsTest,
                         ::testing::Values("volume", "numbered", "named", "unnamed"));

}  // namespace
}  // namespace tovik
