#include "platform/fat_volume.h"

#include <algorithm>
#include <unordered_set>

#include "text/sjis.h"

namespace tovik::platform {
namespace {

// Boot sector: the BIOS parameter block.
constexpr std::size_t kBpbBytesPerSector = 0x0B;
constexpr std::size_t kBpbSectorsPerCluster = 0x0D;
constexpr std::size_t kBpbReservedSectors = 0x0E;
constexpr std::size_t kBpbFatCount = 0x10;
constexpr std::size_t kBpbRootEntries = 0x11;
constexpr std::size_t kBpbTotalSectors16 = 0x13;
constexpr std::size_t kBpbMedia = 0x15;
constexpr std::size_t kBpbSectorsPerFat = 0x16;
constexpr std::size_t kBpbTotalSectors32 = 0x20;
constexpr std::size_t kBpbEnd = 0x24;
constexpr std::size_t kBpb32SectorsPerFat = 0x24;
constexpr std::size_t kBpb32RootCluster = 0x2C;
static_assert(kBpb32RootCluster + 4 <= kBootSectorFields);
// The extended parameter block of DOS 4 and later: its signature and the label's copy, on
// FAT32 after its own fields.
constexpr std::size_t kBpbExtendedSignature = 0x26;
constexpr std::size_t kBpbLabel = 0x2B;
constexpr std::size_t kBpb32ExtendedSignature = 0x42;
constexpr std::size_t kBpb32Label = 0x47;
constexpr std::uint8_t kExtendedSignature = 0x29;
constexpr std::size_t kLabelBytes = 11;

// Directory entry.
constexpr std::size_t kEntrySize = 32;
constexpr std::size_t kEntryAttr = 11;
constexpr std::size_t kEntryClusterHigh = 20;
constexpr std::size_t kEntryTime = 22;
constexpr std::size_t kEntryDate = 24;
constexpr std::size_t kEntryCluster = 26;
constexpr std::size_t kEntrySizeField = 28;
constexpr std::uint8_t kEndOfDirectory = 0x00;
constexpr std::uint8_t kDeleted = 0xE5;
constexpr std::uint8_t kStoredE5 = 0x05;  // a name really starting with 0xE5
constexpr std::uint8_t kLongNameAttr = 0x0F;
constexpr std::uint8_t kVolumeAttr = 0x08;
constexpr std::uint8_t kDirectoryAttr = 0x10;

// FAT12 keeps at most 4084 clusters; more make it FAT16 (FAT32 says so in its boot sector).
constexpr std::uint32_t kFat12MaxClusters = 4084;
constexpr std::uint32_t kFat32Mask = 0x0FFFFFFF;
constexpr std::uint32_t kBadValue = 0xFFFFFFFF;
constexpr std::size_t kMaxPathBytes = 64;

std::uint32_t U16(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t U32(const std::uint8_t* p) {
  return U16(p) | U16(p + 2) << 16;
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

bool PowerOfTwo(std::uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// Sectors before the data area, and whether the layout leaves room for any cluster.
bool LayoutFits(const FatGeometry& g) {
  std::uint64_t rootSectors =
      (std::uint64_t(g.rootEntries) * kEntrySize + g.bytesPerSector - 1) / g.bytesPerSector;
  std::uint64_t meta =
      g.reservedSectors + std::uint64_t(g.fatCount) * g.sectorsPerFat + rootSectors;
  return g.totalSectors > meta && (g.totalSectors - meta) / g.sectorsPerCluster > 0;
}

// ASCII letters raised, double-byte characters left as they are.
std::string UpperDos(const std::string& s) {
  std::string out = s;
  UpperSjis(out);
  return out;
}

std::string TrimBlanks(const std::uint8_t* p, std::size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The clusters a chain has passed: a bit per cluster while the disk is small, a set beyond,
// so that a walk of a FAT32 disk does not allocate for every cluster of it.
class ChainSeen {
 public:
  explicit ChainSeen(std::uint32_t clusters) {
    if (clusters <= (1u << 20)) bits_.resize(clusters + 2);
  }
  // False when the cluster was met before.
  bool Mark(std::uint32_t cluster) {
    if (!bits_.empty()) {
      if (bits_[cluster]) return false;
      bits_[cluster] = true;
      return true;
    }
    return set_.insert(cluster).second;
  }

 private:
  std::vector<bool> bits_;
  std::unordered_set<std::uint32_t> set_;
};

FatDirEntry DecodeEntry(const std::uint8_t* p, std::uint64_t diskOffset, bool fat32) {
  FatDirEntry e;
  std::copy_n(p, 11, e.rawName);
  if (e.rawName[0] == kStoredE5) e.rawName[0] = kDeleted;
  e.attr = p[kEntryAttr];
  e.dosTime = std::uint16_t(U16(p + kEntryTime));
  e.dosDate = std::uint16_t(U16(p + kEntryDate));
  e.firstCluster = U16(p + kEntryCluster);
  // The high half is FAT32's alone; older systems kept other data there.
  if (fat32) e.firstCluster |= U16(p + kEntryClusterHigh) << 16;
  e.size = U32(p + kEntrySizeField);
  e.diskOffset = diskOffset;
  return e;
}

}  // namespace

std::optional<FatGeometry> ParseBiosParameterBlock(const std::uint8_t* boot, std::size_t n) {
  if (n < kBpbEnd) return std::nullopt;
  FatGeometry g;
  g.bytesPerSector = U16(boot + kBpbBytesPerSector);
  g.sectorsPerCluster = boot[kBpbSectorsPerCluster];
  g.reservedSectors = U16(boot + kBpbReservedSectors);
  g.fatCount = boot[kBpbFatCount];
  g.rootEntries = U16(boot + kBpbRootEntries);
  g.totalSectors = U16(boot + kBpbTotalSectors16);
  if (g.totalSectors == 0) g.totalSectors = U32(boot + kBpbTotalSectors32);
  g.media = boot[kBpbMedia];
  g.sectorsPerFat = U16(boot + kBpbSectorsPerFat);
  // FAT32 says so by a FAT size of 0 and no fixed root; its own fields follow.
  if (g.sectorsPerFat == 0 && g.rootEntries == 0 && n >= kBootSectorFields) {
    g.fat32 = true;
    g.sectorsPerFat = U32(boot + kBpb32SectorsPerFat);
    g.rootCluster = U32(boot + kBpb32RootCluster);
  }
  bool sane = PowerOfTwo(g.bytesPerSector) && g.bytesPerSector >= 128 && g.bytesPerSector <= 4096 &&
              PowerOfTwo(g.sectorsPerCluster) && g.sectorsPerCluster <= 128 &&
              g.reservedSectors >= 1 && g.fatCount >= 1 && g.fatCount <= 4 &&
              (g.rootEntries >= 1 || (g.fat32 && g.rootCluster >= 2)) && g.sectorsPerFat >= 1 &&
              (g.media == 0xF0 || g.media >= 0xF8);
  if (!sane || !LayoutFits(g)) return std::nullopt;
  return g;
}

std::optional<FatGeometry> StandardGeometry(std::uint8_t media, std::uint32_t bytesPerSector) {
  struct Known {
    std::uint8_t media;
    std::uint32_t bytesPerSector, sectorsPerCluster, rootEntries, sectorsPerFat, totalSectors;
  };
  // PC-98 formats first: 2HD (1.25 MB, 1,024-byte sectors), 2DD 640 KB; then the PC ones that
  // PC-98 drives also read.
  static constexpr Known kKnown[] = {
      {0xFE, 1024, 1, 192, 2, 1232},  // PC-98 2HD, 77 x 2 x 8
      {0xFB, 512, 2, 112, 2, 1280},   // PC-98 2DD 640 KB, 80 x 2 x 8
      {0xF9, 512, 1, 224, 7, 2400},   // 2HC 1.2 MB, 80 x 2 x 15
      {0xF0, 512, 1, 224, 9, 2880},   // 2HD 1.44 MB, 80 x 2 x 18
      {0xFF, 512, 2, 112, 1, 640},    // 2D 320 KB, 40 x 2 x 8
      {0xFD, 512, 2, 112, 2, 720},    // 2D 360 KB, 40 x 2 x 9
  };
  for (const Known& k : kKnown) {
    if (k.media != media || k.bytesPerSector != bytesPerSector) continue;
    FatGeometry g;
    g.bytesPerSector = k.bytesPerSector;
    g.sectorsPerCluster = k.sectorsPerCluster;
    g.reservedSectors = 1;
    g.fatCount = 2;
    g.rootEntries = k.rootEntries;
    g.sectorsPerFat = k.sectorsPerFat;
    g.totalSectors = k.totalSectors;
    g.media = media;
    return g;
  }
  return std::nullopt;
}

std::string WithoutControlBytes(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return text;
}

std::string FatDirEntry::DosName() const {
  if (isVolumeLabel()) {
    std::string label = WithoutControlBytes(TrimBlanks(rawName, 11));
    if (label.size() > 8) label.insert(8, 1, '.');
    return label;
  }
  std::string base = WithoutControlBytes(TrimBlanks(rawName, 8)),
              ext = WithoutControlBytes(TrimBlanks(rawName + 8, 3));
  return ext.empty() ? base : base + "." + ext;
}

std::optional<FatVolume> FatVolume::Open(DiskImage image, IoError* err) {
  auto fail = [&]() -> std::optional<FatVolume> {
    if (err) *err = IoError::Other;
    return std::nullopt;
  };
  FatVolume v(std::move(image));
  std::uint8_t boot[kBootSectorFields];
  if (!v.image_.Read(0, sizeof boot, boot)) return fail();
  std::optional<FatGeometry> g = ParseBiosParameterBlock(boot, sizeof boot);
  if (!g) {
    // No parameter block: the media byte at the head of the FAT, right after the boot sector,
    // names one of the standard formats.
    std::uint32_t size = v.image_.containerSectorSize();
    if (size == 0) size = v.image_.diskBytes() == 77 * 2 * 8 * 1024 ? 1024 : 512;
    std::uint8_t head[3];
    if (!v.image_.Read(size, sizeof head, head) || head[1] != 0xFF || head[2] != 0xFF)
      return fail();
    g = StandardGeometry(head[0], size);
    if (!g) return fail();
  }
  v.geo_ = *g;
  std::uint64_t bps = g->bytesPerSector;
  std::uint64_t rootSectors = (std::uint64_t(g->rootEntries) * kEntrySize + bps - 1) / bps;
  std::uint64_t dataSector =
      g->reservedSectors + std::uint64_t(g->fatCount) * g->sectorsPerFat + rootSectors;
  v.dataOffset_ = dataSector * bps;
  std::uint32_t clusters = std::uint32_t((g->totalSectors - dataSector) / g->sectorsPerCluster);
  // A FAT16 parameter block over more clusters than FAT16 holds is read as FAT16 all the
  // same, as before FAT32 was known: its FAT's size then limits the clusters.
  v.fatBits_ = g->fat32 ? 32 : clusters > kFat12MaxClusters ? 16 : 12;
  v.fatOffset_ = std::uint64_t(g->reservedSectors) * bps;
  const std::uint64_t fatBytes = std::uint64_t(g->sectorsPerFat) * bps;
  if (v.fatBits_ == 32) {
    std::uint8_t head[8];
    if (fatBytes > v.image_.diskBytes() || !v.image_.Read(v.fatOffset_, sizeof head, head))
      return fail();
  } else {
    v.fat_.resize(std::size_t(fatBytes));
    if (!v.image_.Read(v.fatOffset_, v.fat_.size(), v.fat_.data())) return fail();
  }
  // A FAT too small for the data area limits the clusters it can describe.
  std::uint64_t fatEntries = v.fatBits_ == 32   ? fatBytes / 4
                             : v.fatBits_ == 16 ? fatBytes / 2
                                                : fatBytes * 2 / 3;
  if (fatEntries <= 2) return fail();
  v.clusterCount_ = std::uint32_t(std::min<std::uint64_t>(clusters, fatEntries - 2));
  return v;
}

std::uint32_t FatVolume::EndMark() const {
  return fatBits_ == 32 ? 0x0FFFFFF8 : fatBits_ == 16 ? 0xFFF8 : 0xFF8;
}

std::uint32_t FatVolume::NextCluster(std::uint32_t cluster) const {
  if (fatBits_ == 32) {
    std::uint8_t entry[4];
    if (!image_.Read(fatOffset_ + std::uint64_t(cluster) * 4, sizeof entry, entry))
      return kBadValue;
    return U32(entry) & kFat32Mask;
  }
  if (fatBits_ == 16) {
    std::size_t at = std::size_t(cluster) * 2;
    if (at + 1 >= fat_.size()) return kBadValue;
    return U16(&fat_[at]);
  }
  std::size_t at = std::size_t(cluster) + cluster / 2;
  if (at + 1 >= fat_.size()) return kBadValue;
  std::uint32_t pair = U16(&fat_[at]);
  return cluster & 1 ? pair >> 4 : pair & 0xFFF;
}

std::uint64_t FatVolume::ClusterOffset(std::uint32_t cluster) const {
  return dataOffset_ + std::uint64_t(cluster - 2) * geo_.sectorsPerCluster * geo_.bytesPerSector;
}

std::uint64_t FatVolume::RootOffset() const {
  return (geo_.reservedSectors + std::uint64_t(geo_.fatCount) * geo_.sectorsPerFat) *
         geo_.bytesPerSector;
}

template <typename Visit>
IoError FatVolume::ForEachSlot(std::uint32_t firstCluster, bool root, Visit visit) const {
  std::uint8_t slot[kEntrySize];
  if (root && isFat32()) {
    root = false;
    firstCluster = geo_.rootCluster;
  }
  if (root) {
    for (std::uint32_t i = 0; i < geo_.rootEntries; ++i) {
      std::uint64_t at = RootOffset() + std::uint64_t(i) * kEntrySize;
      if (!image_.Read(at, kEntrySize, slot)) return IoError::Io;
      if (!visit(at, slot)) return IoError::None;
    }
    return IoError::None;
  }
  std::uint32_t clusterBytes = geo_.sectorsPerCluster * geo_.bytesPerSector;
  std::uint32_t endMark = EndMark();
  std::uint32_t cluster = firstCluster;
  ChainSeen seen(clusterCount_);
  // A cluster met twice means a loop: the walk ends there.
  while (true) {
    if (cluster < 2 || cluster > clusterCount_ + 1 || !seen.Mark(cluster)) return IoError::Io;
    std::uint64_t base = ClusterOffset(cluster);
    for (std::uint32_t off = 0; off + kEntrySize <= clusterBytes; off += kEntrySize) {
      if (!image_.Read(base + off, kEntrySize, slot)) return IoError::Io;
      if (!visit(base + off, slot)) return IoError::None;
    }
    cluster = NextCluster(cluster);
    if (cluster != kBadValue && cluster >= endMark) return IoError::None;
  }
}

IoError FatVolume::ListDirectory(const FatDirEntry* dir, std::vector<FatDirEntry>& out) const {
  // Cluster 0 is the root only for the root itself and for "..": in any other directory entry
  // it is damage, and listing the root there would make a directory contain itself.
  bool root = dir == nullptr ||
              (dir->firstCluster == 0 && (dir->rawName[0] == 0 || dir->rawName[0] == '.'));
  if (!root && dir->firstCluster == 0) return IoError::Io;
  return ForEachSlot(root ? 0 : dir->firstCluster, root,
                     [&](std::uint64_t at, const std::uint8_t* slot) {
                       if (slot[0] == kEndOfDirectory) return false;
                       if (slot[0] != kDeleted && slot[kEntryAttr] != kLongNameAttr)
                         out.push_back(DecodeEntry(slot, at, isFat32()));
                       return true;
                     });
}

IoError FatVolume::Lookup(const std::string& dosPath, FatDirEntry& out) const {
  FatDirEntry rootEntry;
  rootEntry.attr = kDirectoryAttr;
  std::vector<FatDirEntry> trail{rootEntry};  // the directories from the root down
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i <= dosPath.size(); ++i) {
    unsigned char c = i < dosPath.size() ? static_cast<unsigned char>(dosPath[i]) : 0;
    if (c == 0 || c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      continue;
    }
    part += char(c);
    if (IsLeadByte(c) && i + 1 < dosPath.size()) part += dosPath[++i];
  }
  // DOS paths stop at 64 bytes; the limit also ends a walk into a directory that contains
  // itself.
  std::size_t length = 0;
  for (const std::string& p : parts) length += 1 + p.size();
  if (length > kMaxPathBytes) return IoError::PathNotFound;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
      if (trail.size() > 1) trail.pop_back();
      continue;
    }
    if (!trail.back().isDirectory()) return IoError::PathNotFound;
    std::vector<FatDirEntry> entries;
    IoError err = ListDirectory(&trail.back(), entries);
    std::string wanted = UpperDos(parts[i]);
    if (wanted.size() > 1 && wanted.back() == '.') wanted.pop_back();  // "README." is README
    auto found = std::find_if(entries.begin(), entries.end(), [&](const FatDirEntry& e) {
      return !e.isVolumeLabel() && e.rawName[0] != '.' && UpperDos(e.DosName()) == wanted;
    });
    if (found == entries.end()) {
      if (err != IoError::None) return err;
      return last ? IoError::NotFound : IoError::PathNotFound;
    }
    trail.push_back(*found);
  }
  out = trail.back();
  return IoError::None;
}

IoError FatVolume::ReadFile(const FatDirEntry& file, std::string& out) const {
  out.clear();
  if (file.size == 0) return IoError::None;
  std::uint32_t clusterBytes = geo_.sectorsPerCluster * geo_.bytesPerSector;
  std::uint32_t endMark = EndMark();
  // A size beyond what the disk can hold cannot be real; refuse it before allocating.
  if (std::uint64_t(file.size) > std::uint64_t(clusterCount_) * clusterBytes) return IoError::Io;
  out.resize(file.size);
  std::uint32_t cluster = file.firstCluster;
  std::uint32_t done = 0;
  ChainSeen seen(clusterCount_);
  // Even a loop that the size ends before it repeats is damage: the contents would be wrong.
  while (true) {
    if (cluster < 2 || cluster > clusterCount_ + 1 || !seen.Mark(cluster)) break;
    std::uint32_t piece = std::min(clusterBytes, file.size - done);
    if (!image_.Read(ClusterOffset(cluster), piece, reinterpret_cast<std::uint8_t*>(&out[done])))
      break;
    done += piece;
    if (done == file.size) return IoError::None;
    cluster = NextCluster(cluster);
    if (cluster != kBadValue && cluster >= endMark) break;
  }
  out.clear();
  return IoError::Io;
}

FatFreeSpace FatVolume::FreeSpace() const {
  FatFreeSpace f;
  f.totalClusters = clusterCount_;
  f.sectorsPerCluster = geo_.sectorsPerCluster;
  f.bytesPerSector = geo_.bytesPerSector;
  for (std::uint32_t c = 2; c < clusterCount_ + 2; ++c) f.freeClusters += NextCluster(c) == 0;
  return f;
}

std::optional<FatDirEntry> FatVolume::VolumeLabel() const {
  std::optional<FatDirEntry> label;
  ForEachSlot(0, true, [&](std::uint64_t at, const std::uint8_t* slot) {
    if (slot[0] == kEndOfDirectory) return false;
    if (slot[0] == kDeleted || slot[kEntryAttr] == kLongNameAttr) return true;
    if (!(slot[kEntryAttr] & kVolumeAttr)) return true;
    label = DecodeEntry(slot, at, isFat32());
    return false;
  });
  return label;
}

bool FatVolume::DeleteVolumeLabel(std::uint64_t* changed) {
  std::optional<FatDirEntry> label = VolumeLabel();
  if (!label || image_.writeProtected()) return false;
  if (!image_.Write(label->diskOffset, &kDeleted, 1)) return false;
  if (changed) *changed = label->diskOffset;
  return true;
}

IoError FatVolume::CreateVolumeLabel(const std::uint8_t name[11], std::uint16_t dosDate,
                                     std::uint16_t dosTime, std::uint64_t* changed) {
  if (image_.writeProtected()) return IoError::AccessDenied;
  std::optional<std::uint64_t> freeSlot;
  IoError err = ForEachSlot(0, true, [&](std::uint64_t at, const std::uint8_t* slot) {
    if (slot[0] != kEndOfDirectory && slot[0] != kDeleted) return true;
    freeSlot = at;
    return false;
  });
  if (!freeSlot) return err != IoError::None ? err : IoError::DiskFull;
  std::uint8_t entry[kEntrySize] = {};
  std::copy_n(name, 11, entry);
  if (entry[0] == kDeleted) entry[0] = kStoredE5;
  entry[kEntryAttr] = kVolumeAttr;
  Put16(entry + kEntryTime, dosTime);
  Put16(entry + kEntryDate, dosDate);
  if (!image_.Write(*freeSlot, entry, kEntrySize)) return IoError::Io;
  if (changed) *changed = *freeSlot;
  return IoError::None;
}

std::optional<std::uint64_t> FatVolume::BootLabelOffset() const {
  std::uint8_t boot[kBpb32Label + kLabelBytes];
  // Only a disk whose boot sector holds its parameter block has the copy (a disk read by its
  // media byte alone has none).
  if (!image_.Read(0, sizeof boot, boot)) return std::nullopt;
  std::optional<FatGeometry> g = ParseBiosParameterBlock(boot, sizeof boot);
  if (!g) return std::nullopt;
  if (boot[g->fat32 ? kBpb32ExtendedSignature : kBpbExtendedSignature] != kExtendedSignature)
    return std::nullopt;
  return g->fat32 ? kBpb32Label : kBpbLabel;
}

bool FatVolume::SetBootSectorLabel(const std::uint8_t name[11], std::uint64_t* changed) {
  std::optional<std::uint64_t> at = BootLabelOffset();
  if (!at || !image_.Write(*at, name, kLabelBytes)) return false;
  if (changed) *changed = *at;
  return true;
}

std::optional<std::uint64_t> FatVolume::BootLabelFileOffset() const {
  std::optional<std::uint64_t> at = BootLabelOffset();
  if (!at) return std::nullopt;
  return image_.FileOffset(*at, kLabelBytes);
}

bool FatVolume::BootLabelBytes(std::uint8_t out[11]) const {
  std::optional<std::uint64_t> at = BootLabelOffset();
  return at && image_.Read(*at, kLabelBytes, out);
}

std::optional<std::uint64_t> FatVolume::EntryFileOffset(std::uint64_t diskOffset) const {
  return image_.FileOffset(diskOffset, kEntrySize);
}

bool FatVolume::EntryBytes(std::uint64_t diskOffset, std::uint8_t out[32]) const {
  return image_.Read(diskOffset, kEntrySize, out);
}

}  // namespace tovik::platform
