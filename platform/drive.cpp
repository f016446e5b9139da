#include "platform/drive.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/disk_image_drive.h"
#include "platform/host_dir.h"
#include "platform/partitions.h"

namespace tovik::platform {
namespace {

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool IsDriveLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

// The only place that reads the drive mappings.
std::string EnvironmentMapping(char letter) {
  const std::string var = std::string("TOVIK_DRIVE_") + letter;
  const char* value = std::getenv(var.c_str());
  return value ? value : "";
}

bool NamesImage(const std::string& mapping) {
  return SplitPartitionPath(mapping).has_value();
}

DriveTable* installed = nullptr;

std::unique_ptr<Drive> MakeHostDrive(bool keepListings) {
  auto drive = std::make_unique<HostDirectoryDrive>();
  if (keepListings) drive->KeepListings(true);
  return drive;
}

}  // namespace

// A letter's mapping as given (empty: none), and the drive made from it once it was needed.
struct DriveTable::Slot {
  std::string mapping;
  bool image = false;
  // The mapping named an existing directory or image when its drive was made: the drive
  // stays what it is until the mapping changes.
  bool settled = false;
  std::unique_ptr<Drive> drive;
};

DriveTable::DriveTable()
    : hostRoot_(std::make_unique<HostDirectoryDrive>()),
      slots_(std::make_unique<std::array<std::unique_ptr<Slot>, 26>>()) {
  for (auto& slot : *slots_) slot = std::make_unique<Slot>();
}

DriveTable::~DriveTable() = default;
DriveTable::DriveTable(DriveTable&&) noexcept = default;
DriveTable& DriveTable::operator=(DriveTable&&) noexcept = default;

DriveTable DriveTable::FromEnvironment() {
  DriveTable table;
  for (char letter = 'A'; letter <= 'Z'; ++letter) table.Map(letter, EnvironmentMapping(letter));
  return table;
}

DriveTable DriveTable::FollowingEnvironment() {
  DriveTable table;
  table.followsEnvironment_ = true;
  return table;
}

void DriveTable::Map(char letter, const std::string& hostPath) {
  letter = UpperLetter(letter);
  if (!IsDriveLetter(letter)) return;
  Slot& slot = *(*slots_)[std::size_t(letter - 'A')];
  slot.mapping = hostPath;
  slot.drive.reset();
  slot.settled = false;
  // Made now, while the run has descriptors and memory to spare.
  if (!slot.mapping.empty()) Refresh(letter);
}

DriveTable::Slot& DriveTable::SlotOf(char letter) {
  Slot& slot = *(*slots_)[std::size_t(letter - 'A')];
  if (followsEnvironment_) {
    std::string now = EnvironmentMapping(letter);
    if (now != slot.mapping) Map(letter, now);
  }
  return slot;
}

DriveTable::Slot& DriveTable::Refresh(char letter) {
  Slot& slot = SlotOf(letter);
  if (slot.mapping.empty() || (slot.drive && slot.settled)) return slot;
  // A mapping names an image while it names a regular file: the drive follows the file. A
  // mapping that names nothing yet is looked at again at each look-up; a relative one too,
  // as the working directory may have moved.
  struct stat st;
  const bool exists = ::stat(slot.mapping.c_str(), &st) == 0;
  const bool image = !(exists && S_ISDIR(st.st_mode)) && NamesImage(slot.mapping);
  slot.settled = slot.mapping[0] == '/' && (image || (exists && S_ISDIR(st.st_mode)));
  if (!slot.drive || image != slot.image) {
    slot.image = image;
    if (image)
      slot.drive = std::make_unique<ImageDrive>(slot.mapping);
    else
      slot.drive = MakeHostDrive(keepListings_);
  }
  return slot;
}

std::optional<std::string> DriveTable::MappingOf(char letter) {
  letter = UpperLetter(letter);
  if (!IsDriveLetter(letter)) return std::nullopt;
  const Slot& slot = SlotOf(letter);
  if (slot.mapping.empty()) return std::nullopt;
  return slot.mapping;
}

std::optional<std::string> DriveTable::RootOf(char letter) {
  std::optional<std::string> mapping = MappingOf(letter);
  if (mapping) return detail::NormalizeHost(*mapping);
  if (UpperLetter(letter) == 'C') return std::string("/");
  return std::nullopt;
}

Drive& DriveTable::ForLetter(char letter) {
  letter = UpperLetter(letter);
  if (!IsDriveLetter(letter)) return *hostRoot_;
  Slot& slot = Refresh(letter);
  return slot.drive ? *slot.drive : *hostRoot_;
}

Drive& DriveTable::For(const std::string& dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':') return ForLetter(dosPath[0]);
  return *hostRoot_;
}

HostDirectoryDrive& DriveTable::HostDriveAt(char letter, const std::string& root) {
  letter = UpperLetter(letter);
  if (!IsDriveLetter(letter)) return *hostRoot_;
  Slot& slot = SlotOf(letter);
  if (slot.mapping.empty() || detail::NormalizeHost(slot.mapping) != root) return *hostRoot_;
  if (!slot.drive) Refresh(letter);
  auto* host = dynamic_cast<HostDirectoryDrive*>(slot.drive.get());
  return host ? *host : *hostRoot_;
}

HostDirectoryDrive& DriveTable::HostDriveHolding(const std::string& hostPath) {
  char best = 0;
  std::size_t bestSize = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> mapping = MappingOf(letter);
    if (!mapping) continue;
    const std::string root = detail::NormalizeHost(*mapping);
    const bool below =
        root == "/" || (hostPath.compare(0, root.size(), root) == 0 &&
                        (hostPath.size() == root.size() || hostPath[root.size()] == '/'));
    if (below && root.size() > bestSize) best = letter, bestSize = root.size();
  }
  return best ? HostDriveAt(best, detail::NormalizeHost(*MappingOf(best))) : *hostRoot_;
}

void DriveTable::ForgetParentListing(const std::string& hostPath) {
  const std::string parent = detail::HostParent(hostPath);
  hostRoot_->Forget(parent);
  for (auto& slot : *slots_)
    if (auto* host = dynamic_cast<HostDirectoryDrive*>(slot->drive.get())) host->Forget(parent);
}

void DriveTable::KeepListingsForTesting(bool keep) {
  keepListings_ = keep;
  hostRoot_->KeepListings(keep);
  for (auto& slot : *slots_)
    if (auto* host = dynamic_cast<HostDirectoryDrive*>(slot->drive.get())) host->KeepListings(keep);
}

DriveTableInUse::DriveTableInUse(DriveTable& table) : previous_(installed) {
  installed = &table;
}

DriveTableInUse::~DriveTableInUse() {
  installed = previous_;
}

DriveTable& Drives() {
  if (installed) return *installed;
  // Tests and tools that install no table see the environment as it is at each call.
  static DriveTable following = DriveTable::FollowingEnvironment();
  return following;
}

}  // namespace tovik::platform
