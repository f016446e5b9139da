#include "scan/volume_label.h"

#include <algorithm>
#include <vector>

#include "platform/find.h"
#include "platform/system.h"

namespace tovik {

namespace {

constexpr std::size_t kLabelMax = 12;

std::vector<platform::DirEntry> FindLabel(char drive) {
  std::string pattern = "A:\\*.*";
  pattern[0] = drive;
  return platform::FindFiles(pattern, platform::kAttrVolume);
}

}  // namespace

std::string ReadVolumeLabel(const Settings& settings, char drive) {
  const std::vector<platform::DirEntry> found = FindLabel(drive);
  if (found.empty()) return std::string();
  std::string label = found.front().name;
  if (label.size() > 8 && label[8] == '.') label.erase(8, 1);
  label.resize(std::min({label.size(), label.find('\0'), kLabelMax}));
  ApplyCharsCase(settings, label);
  return label;
}

int WriteVolumeLabel(char drive, const std::string& label) {
  // A name the drive would refuse must not cost the disk its old label.
  if (!platform::ValidVolumeLabel(label)) return 0xFF;
  if (!FindLabel(drive).empty()) platform::DeleteVolumeLabel(drive);
  return platform::CreateVolumeLabel(drive, label);
}

}  // namespace tovik
