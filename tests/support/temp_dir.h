// A fresh temporary directory per test, removed afterwards; and helpers to map drives to it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/drive.h"

namespace tovik::testing {

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tovik-test-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes a file below the directory (creating parent directories); returns its host path.
  std::string Write(const std::string& relative, const std::string& bytes) const {
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

// Sets a file's modification (and access) time to a local date and time; false on failure.
inline bool SetLocalTime(const std::string& hostPath, int year, int month, int day, int hour,
                         int minute, int second = 0) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  return ::utimensat(AT_FDCWD, hostPath.c_str(), times, 0) == 0;
}

// A test parameter's description as a test name: letters and digits, "_" for the rest.
inline std::string ParamName(const char* what) {
  std::string name;
  for (const char* p = what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Maps a drive letter to a host directory for the lifetime of the object: in the drive table
// in use, and in the environment that child programs inherit.
class DriveMapping {
 public:
  DriveMapping(char letter, const std::string& hostDir)
      : letter_(letter), var_(std::string("TOVIK_DRIVE_") + letter) {
    const char* old = std::getenv(var_.c_str());
    if (old) old_ = old, hadOld_ = true;
    setenv(var_.c_str(), hostDir.c_str(), 1);
    platform::Drives().Map(letter_, hostDir);
  }
  ~DriveMapping() {
    if (hadOld_)
      setenv(var_.c_str(), old_.c_str(), 1);
    else
      unsetenv(var_.c_str());
    platform::Drives().Map(letter_, hadOld_ ? old_ : std::string());
  }
  DriveMapping(const DriveMapping&) = delete;
  DriveMapping& operator=(const DriveMapping&) = delete;

 private:
  char letter_;
  std::string var_, old_;
  bool hadOld_ = false;
};

}  // namespace tovik::testing
