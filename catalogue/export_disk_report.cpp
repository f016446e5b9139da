// Reading the disk usage report beside a card file.
#include <cstdint>
#include <string>

#include "catalogue/export.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "text/encoding.h"

namespace tovik::catalogue {

namespace {

const std::string kBytes = "\x83\x6F\x83\x43\x83\x67";  // "バイト"
const std::string kBar = " | ";

// "   123456バイト" as its number; nullopt for anything else (a negative count is no count).
std::optional<std::uint64_t> ByteCount(const std::string& field) {
  if (field.size() <= kBytes.size() ||
      field.compare(field.size() - kBytes.size(), kBytes.size(), kBytes) != 0)
    return std::nullopt;
  std::size_t at = field.find_first_not_of(' ');
  std::size_t end = field.size() - kBytes.size();
  if (at == end) return std::nullopt;
  std::uint64_t value = 0;
  for (; at < end; ++at) {
    char c = field[at];
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return value;
}

}  // namespace

std::vector<DiskSpaceLine> ReadDiskReport(const std::string& hostPath) {
  std::vector<DiskSpaceLine> disks;
  platform::File in(platform::FromHostPath(hostPath), platform::OpenMode::Read,
                    platform::Translation::Binary);
  if (!in.ok()) return disks;
  // A report holds a line per disk: small enough to read whole.
  std::string text;
  char block[16384];
  for (long n; (n = in.Read(block, sizeof block)) > 0;) text.append(block, std::size_t(n));
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // From the right: a disk name may hold " | " itself, the numbers cannot.
    std::size_t second = line.rfind(kBar);
    if (second == std::string::npos || second == 0) continue;
    std::size_t first = line.rfind(kBar, second - 1);
    if (first == std::string::npos) continue;
    std::optional<std::uint64_t> freeBytes =
        ByteCount(line.substr(first + kBar.size(), second - first - kBar.size()));
    std::optional<std::uint64_t> totalBytes = ByteCount(line.substr(second + kBar.size()));
    if (!freeBytes || !totalBytes) continue;
    std::string name = line.substr(0, first);
    name.erase(name.find_last_not_of(' ') + 1);
    disks.push_back({Cp932ToUtf8Lossy(name), *freeBytes, *totalBytes});
  }
  return disks;
}

}  // namespace tovik::catalogue
