// Committed test fixtures under tests/fixtures/; a missing fixture fails loudly.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tovik::testing {

// The bytes of tests/fixtures/<relative>.
inline std::string ReadFixture(const std::string& relative) {
  const std::string path = std::string(TOVIK_FIXTURES) + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tovik::testing
