#include "platform/partitions.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "platform/fat_volume.h"

namespace tovik::platform {
namespace {

// PC-98 entry: boot and system bytes, the IPL's address, then start and end as sector (8
// bits, from 0), head (8) and cylinder (16), and a 16-byte name.
constexpr std::size_t kPc98EntrySize = 32;
constexpr std::size_t kPc98Entries = 16;
constexpr std::size_t kPc98Boot = 0;
constexpr std::size_t kPc98System = 1;
constexpr std::size_t kPc98Start = 8;
constexpr std::size_t kPc98End = 12;
constexpr std::size_t kPc98Name = 16;
constexpr std::size_t kPc98NameSize = 16;
constexpr std::uint8_t kPc98Active = 0x80;

// MBR: four 16-byte entries before the signature; LBA start and count in sectors.
constexpr std::size_t kMbrTable = 0x1BE;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::size_t kMbrType = 4;
constexpr std::size_t kMbrStart = 8;
constexpr std::size_t kMbrCount = 12;
constexpr std::size_t kMbrSignature = 0x1FE;
constexpr std::size_t kMaxLogical = 128;

// Geometries of PC-98 disks that carry no header: SASI (256-byte sectors, 33 per track) and
// SCSI/IDE ones (512-byte sectors), tried in turn until one puts a FAT volume where the first
// entry starts.
constexpr DiskGeometry kRawPc98[] = {
    {512, 17, 8, 0}, {256, 33, 8, 0}, {256, 33, 4, 0}, {512, 17, 4, 0},
    {512, 32, 8, 0}, {512, 63, 16, 0}, {512, 32, 16, 0},
};

std::uint32_t U16(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t U32(const std::uint8_t* p) {
  return U16(p) | U16(p + 2) << 16;
}

bool Pc98DosType(std::uint8_t system) {
  const std::uint8_t type = system & 0x7F;
  return type == 0x01 || type == 0x11 || type == 0x21 || type == 0x61;
}

bool MbrDosType(std::uint8_t type) {
  switch (type & 0xEF) {  // the hidden forms (0x1x) read the same
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E: return true;
    default: return false;
  }
}

bool MbrExtended(std::uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

bool HoldsFat(const DiskImage& disk, std::uint64_t at) {
  std::uint8_t boot[kBootSectorFields];
  return disk.Read(at, sizeof boot, boot) && ParseBiosParameterBlock(boot, sizeof boot);
}

std::string TrimmedName(const std::uint8_t* p) {
  std::size_t n = kPc98NameSize;
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return WithoutControlBytes(std::string(reinterpret_cast<const char*>(p), n));
}

// The PC-98 table read with one geometry; empty when it is not one.
std::vector<Partition> Pc98Table(const DiskImage& disk, const DiskGeometry& g,
                                 std::uint64_t tableAt) {
  std::vector<Partition> out;
  std::uint8_t table[kPc98EntrySize * kPc98Entries];
  if (!disk.Read(tableAt, sizeof table, table)) return out;
  const std::uint64_t track = std::uint64_t(g.sectorsPerTrack) * g.sectorSize;
  const std::uint64_t cylinder = track * g.heads;
  for (std::size_t i = 0; i < kPc98Entries; ++i) {
    const std::uint8_t* e = table + i * kPc98EntrySize;
    if (e[kPc98Boot] == 0 && e[kPc98System] == 0) continue;
    const std::uint8_t* s = e + kPc98Start;
    const std::uint8_t* f = e + kPc98End;
    if (s[0] >= g.sectorsPerTrack || s[1] >= g.heads || f[0] >= g.sectorsPerTrack ||
        f[1] >= g.heads)
      return {};
    const std::uint64_t start = U16(s + 2) * cylinder + s[1] * track + s[0] * g.sectorSize;
    // An end at head 0, sector 0 is the end of that whole cylinder, as the format tools
    // write it; any other end is its last sector.
    const std::uint64_t end = f[0] == 0 && f[1] == 0
                                  ? (U16(f + 2) + 1) * cylinder
                                  : U16(f + 2) * cylinder + f[1] * track + (f[0] + 1) * g.sectorSize;
    // The table and the IPL lie in the first track: a partition over them is not one.
    if (start < track || end <= start || start >= disk.diskBytes()) return {};
    Partition p;
    p.scheme = PartitionScheme::Pc98;
    p.type = e[kPc98System];
    p.boot = e[kPc98Boot];
    p.start = start;
    p.length = std::min(end, disk.diskBytes()) - start;
    p.name = TrimmedName(e + kPc98Name);
    p.sectorSize = g.sectorSize;
    out.push_back(p);
  }
  return out;
}

std::vector<Partition> Pc98Partitions(const DiskImage& disk) {
  std::vector<DiskGeometry> tries;
  if (disk.geometry().sectorSize) tries.push_back(disk.geometry());
  else tries.assign(std::begin(kRawPc98), std::end(kRawPc98));
  std::vector<Partition> fallback;
  for (const DiskGeometry& g : tries) {
    // The table is in the sector after the IPL; on disks of 256-byte sectors it follows the
    // IPL's 512 bytes.
    for (std::uint64_t at : {std::uint64_t(g.sectorSize), std::uint64_t(512)}) {
      std::vector<Partition> found = Pc98Table(disk, g, at);
      if (found.empty()) continue;
      if (HoldsFat(disk, found.front().start)) return found;
      if (fallback.empty() && disk.geometry().sectorSize) fallback = found;
    }
  }
  return fallback;
}

void MbrEntry(const DiskImage& disk, const std::uint8_t* e, std::uint64_t base,
              std::uint32_t sector, bool logical, std::vector<Partition>& out) {
  const std::uint64_t start = base + std::uint64_t(U32(e + kMbrStart)) * sector;
  const std::uint64_t count = std::uint64_t(U32(e + kMbrCount)) * sector;
  if (count == 0 || start == 0 || start >= disk.diskBytes()) return;
  Partition p;
  p.scheme = PartitionScheme::Mbr;
  p.type = e[kMbrType];
  p.boot = e[0];
  p.logical = logical;
  p.start = start;
  p.length = std::min(count, disk.diskBytes() - start);
  p.sectorSize = sector;
  out.push_back(p);
}

std::vector<Partition> MbrPartitions(const DiskImage& disk) {
  std::vector<Partition> out;
  std::uint8_t mbr[512];
  if (!disk.Read(0, sizeof mbr, mbr) || mbr[kMbrSignature] != 0x55 ||
      mbr[kMbrSignature + 1] != 0xAA)
    return out;
  const std::uint32_t sector = disk.geometry().sectorSize ? disk.geometry().sectorSize : 512;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t* e = mbr + kMbrTable + i * kMbrEntrySize;
    if (e[0] != 0 && e[0] != 0x80) return {};  // boot code, not a table
  }
  std::vector<std::uint64_t> extended;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t* e = mbr + kMbrTable + i * kMbrEntrySize;
    if (e[kMbrType] == 0) continue;
    if (MbrExtended(e[kMbrType])) {
      extended.push_back(std::uint64_t(U32(e + kMbrStart)) * sector);
      continue;
    }
    MbrEntry(disk, e, 0, sector, false, out);
  }
  for (std::uint64_t extStart : extended) {
    std::set<std::uint64_t> seen;
    std::uint64_t link = extStart;
    // Each link names its logical partition from itself, the next link from the extended
    // partition's start.
    while (link != 0 && seen.size() < kMaxLogical && seen.insert(link).second) {
      std::uint8_t ebr[512];
      if (!disk.Read(link, sizeof ebr, ebr) || ebr[kMbrSignature] != 0x55 ||
          ebr[kMbrSignature + 1] != 0xAA)
        break;
      const std::uint8_t* first = ebr + kMbrTable;
      const std::uint8_t* next = first + kMbrEntrySize;
      if (first[kMbrType] != 0 && !MbrExtended(first[kMbrType]))
        MbrEntry(disk, first, link, sector, true, out);
      link = MbrExtended(next[kMbrType]) && U32(next + kMbrStart) != 0
                 ? extStart + std::uint64_t(U32(next + kMbrStart)) * sector
                 : 0;
    }
  }
  return out;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const char* PartitionSchemeName(PartitionScheme scheme) {
  switch (scheme) {
    case PartitionScheme::Pc98: return "PC-98";
    case PartitionScheme::Mbr: return "MBR";
    case PartitionScheme::None: break;
  }
  return "-";
}

std::vector<Partition> ReadPartitions(const DiskImage& disk) {
  std::vector<Partition> out;
  // A volume from the first sector (a floppy, a disk formatted without a table) has its
  // parameter block where a table's boot code would be.
  if (!HoldsFat(disk, 0)) {
    out = Pc98Partitions(disk);
    if (out.empty()) out = MbrPartitions(disk);
    int number = 0;
    for (Partition& p : out) {
      const bool dos = p.scheme == PartitionScheme::Pc98 ? Pc98DosType(p.type) : MbrDosType(p.type);
      if (dos) p.dosNumber = ++number;
    }
  }
  if (out.empty()) {
    Partition whole;
    whole.dosNumber = 1;
    whole.length = disk.diskBytes();
    out.push_back(whole);
  }
  return out;
}

std::optional<DiskImage> DosPartition(const DiskImage& disk, int dosNumber) {
  for (const Partition& p : ReadPartitions(disk)) {
    if (p.dosNumber != dosNumber) continue;
    if (p.scheme == PartitionScheme::None) return disk;
    return disk.Window(p.start, p.length);
  }
  return std::nullopt;
}

int DosPartitionCount(const std::string& hostPath) {
  // Read as a hard disk: only the table's sectors, never a floppy image whole (a floppy, or a
  // floppy container, has no table and so one partition at most).
  const std::optional<DiskImage> disk = DiskImage::OpenAsHardDisk(hostPath);
  if (!disk) return 0;
  int count = 0;
  for (const Partition& p : ReadPartitions(*disk)) count = std::max(count, p.dosNumber);
  return count;
}

std::optional<PartitionPath> SplitPartitionPath(const std::string& mapping) {
  if (IsRegularFile(mapping)) return PartitionPath{mapping, 1};
  const std::size_t hash = mapping.rfind('#');
  if (hash == std::string::npos || hash + 1 == mapping.size() || mapping.size() - hash > 4)
    return std::nullopt;
  int number = 0;
  for (std::size_t i = hash + 1; i < mapping.size(); ++i) {
    if (mapping[i] < '0' || mapping[i] > '9') return std::nullopt;
    number = number * 10 + (mapping[i] - '0');
  }
  const std::string file = mapping.substr(0, hash);
  if (number < 1 || !IsRegularFile(file)) return std::nullopt;
  return PartitionPath{file, number};
}

}  // namespace tovik::platform
