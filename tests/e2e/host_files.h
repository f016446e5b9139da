// Small host-side helpers of the end-to-end suites: files read whole, file times, tools on
// PATH, texts split at a separator.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tovik::e2e {

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets a file's access and modification times to `utc` ("1993-04-01 12:00").
inline void SetTime(const std::filesystem::path& path, const char* utc) {
  std::tm tm{};
  ASSERT_TRUE(strptime(utc, "%Y-%m-%d %H:%M", &tm));
  const timeval times[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

inline bool OnPath(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Splits at `separator`; a trailing separator gives no empty last piece.
inline std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t at = text.find(separator, from);
    if (at == std::string::npos) at = text.size();
    pieces.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  return pieces;
}

}  // namespace tovik::e2e
