#include "fixture.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lister/member_names.h"

namespace tovik::lister::fixtures {

std::string ReadFixture(const std::string& name) {
  const std::string path = std::string(TOVIK_FIXTURES) + "/lister/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> BaseNames(const ArchiveContents& contents) {
  std::vector<std::string> names;
  for (const auto& m : contents.members) names.push_back(BaseName(m.path));
  return names;
}

}  // namespace tovik::lister::fixtures
