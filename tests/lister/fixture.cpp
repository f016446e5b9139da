#include "fixture.h"

#include "lister/crc.h"
#include "lister/member_names.h"
#include "support/fixtures.h"

namespace tovik::lister::fixtures {

std::string ReadFixture(const std::string& name) {
  return tovik::testing::ReadFixture("lister/" + name);
}

std::vector<std::string> BaseNames(const ArchiveContents& contents) {
  std::vector<std::string> names;
  for (const auto& m : contents.members) names.push_back(BaseName(m.path));
  return names;
}

namespace {
void Put16(std::string& s, unsigned v) {
  s += char(v & 0xFF), s += char(v >> 8 & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF), Put16(s, v >> 16);
}
}  // namespace

std::string MakeLevel2Lzh(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  for (const auto& [name, data] : members) {
    std::string h;
    Put16(h, unsigned(34 + name.size()));  // the base header, CRC and name extended headers
    h += "-lh0-";
    Put32(h, std::uint32_t(data.size()));
    Put32(h, std::uint32_t(data.size()));
    Put32(h, 1700000000);
    h += "\x20\x02";
    Put16(h, Crc16(data.data(), data.size()));
    h += 'U';
    Put16(h, 5), h += '\0', Put16(h, 0);  // header CRC, filled in below
    Put16(h, unsigned(name.size()) + 3), h += '\x01', h += name;
    Put16(h, 0);
    const unsigned crc = Crc16(h.data(), h.size());
    h[27] = char(crc & 0xFF), h[28] = char(crc >> 8);
    out += h + data;
  }
  return out + '\0';
}

}  // namespace tovik::lister::fixtures
