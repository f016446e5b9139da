#include "platform/floppy_containers.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tovik::platform {
namespace {

// D88: a header with the write-protect flag, media type, disk size and the table of track
// offsets; each track is a run of sectors, each a 16-byte header and its data.
constexpr std::size_t kD88WriteProtect = 0x1A;
constexpr std::size_t kD88Media = 0x1B;
constexpr std::size_t kD88DiskSize = 0x1C;
constexpr std::size_t kD88TrackTable = 0x20;
constexpr std::size_t kD88MaxTracks = 164;
constexpr std::size_t kD88SectorHeader = 16;
constexpr std::size_t kD88SectorR = 2;
constexpr std::size_t kD88SectorCount = 4;
constexpr std::size_t kD88DataSize = 14;
constexpr std::size_t kMaxSectorsPerTrack = 64;

// NFD, both revisions: an ID, a comment, the header size, the write-protect flag; r0 then has a
// fixed table of 163 x 26 sector IDs and the data of the present sectors follows in table
// order, r1 a table of 164 track offsets, each track a 16-byte head (sector and special-read
// counts), its sector IDs, its special-read IDs, and the data of the tracks follows the header
// track by track: each sector's data (with its retried copies), then the special reads.
constexpr char kNfd0Id[] = "T98FDDIMAGE.R0";
constexpr char kNfd1Id[] = "T98FDDIMAGE.R1";
constexpr std::size_t kNfdHeadSize = 0x110;
constexpr std::size_t kNfdProtect = 0x114;
constexpr std::size_t kNfdTables = 0x120;
constexpr std::size_t kNfdIdSize = 16;
constexpr std::size_t kNfd0Tracks = 163;
constexpr std::size_t kNfd0SectorsPerTrack = 26;
constexpr std::size_t kNfd1Tracks = 164;
constexpr std::size_t kNfd1RetryOffset = 10;
constexpr std::size_t kNfd1DiagLength = 10;
constexpr std::size_t kNfd1DiagRetry = 9;
constexpr std::uint8_t kNfdNoSector = 0xFF;

// DIM: a 256-byte header, the media type in its first byte and one flag per track after it;
// only the tracks flagged present are stored, one after another.
constexpr char kDimId[] = "DIFC HEADER";
constexpr std::size_t kDimIdOffset = 0xAB;
constexpr std::size_t kDimHeader = 0x100;
constexpr std::size_t kDimTrackFlags = 1;
constexpr std::size_t kDimMaxTracks = 170;

// Virtual98 FDD: an ID, a write-protect word, then 160 x 26 sector entries of 12 bytes (C H R
// N, the fill byte, flags, the data's file offset; 0xFFFFFFFF where the sector is stored as
// its fill byte alone).
constexpr char kVfdId[] = "VFD1.";
constexpr std::size_t kVfdProtect = 0x88;
constexpr std::size_t kVfdMap = 0xDC;
constexpr std::size_t kVfdTracks = 160;
constexpr std::size_t kVfdSectorsPerTrack = 26;
constexpr std::size_t kVfdEntry = 12;
constexpr std::size_t kVfdFill = 4;
constexpr std::size_t kVfdData = 8;
constexpr std::uint32_t kVfdNoData = 0xFFFFFFFF;

constexpr std::uint8_t kMaxSizeCode = 4;  // 2,048-byte sectors

using Bytes = std::vector<std::uint8_t>;

std::uint32_t U16(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

bool HasId(const Bytes& b, std::size_t at, const char* id) {
  std::size_t n = std::strlen(id);
  return b.size() >= at + n && std::memcmp(b.data() + at, id, n) == 0;
}

bool PlausibleSectorSize(std::uint64_t size) {
  return size == 128 || size == 256 || size == 512 || size == 1024 || size == 2048;
}

// A sector as the container describes it.
struct Physical {
  std::uint32_t r = 0;
  std::uint32_t size = 0;
  std::uint64_t at = 0;  // file offset of its data
  bool fill = false;
  std::uint8_t fillByte = 0;
};
using Tracks = std::vector<std::vector<Physical>>;

// Lays the tracks out as DOS sees the disk: the sector size that holds most of the data is the
// disk's, each track of it holds its sectors at the places their R names (so that a missing one
// leaves a hole instead of moving the sectors after it), and a track of another size (the
// 128-byte track 0 side 0 of a PC-98 2HD disk) holds its sectors one after another in R order.
bool Lay(Tracks tracks, std::uint64_t fileSize, SectorMap& map) {
  std::map<std::uint32_t, std::uint64_t> bytesBySize;
  for (auto& track : tracks) {
    std::erase_if(track, [](const Physical& s) { return !PlausibleSectorSize(s.size); });
    std::stable_sort(track.begin(), track.end(),
                     [](const Physical& x, const Physical& y) { return x.r < y.r; });
    for (const Physical& s : track) bytesBySize[s.size] += s.size;
  }
  if (bytesBySize.empty()) return false;
  std::uint32_t size = std::max_element(bytesBySize.begin(), bytesBySize.end(), [](auto& x,
                                                                                    auto& y) {
                         return x.second < y.second;
                       })->first;
  std::uint32_t unit = bytesBySize.begin()->first;
  std::size_t perTrack = 0;
  std::uint32_t firstR = 0;
  for (const auto& track : tracks) {
    auto first = std::find_if(track.begin(), track.end(),
                              [&](const Physical& s) { return s.size == size; });
    if (first == track.end()) continue;
    firstR = first->r;
    for (const Physical& s : track) perTrack += s.size == size;
    break;
  }
  perTrack = std::min(perTrack, kMaxSectorsPerTrack);
  std::size_t used = tracks.size();
  while (used > 0 && tracks[used - 1].empty()) --used;
  const std::size_t unitsPerSector = size / unit, unitsPerTrack = perTrack * unitsPerSector;
  map.units.assign(used * unitsPerTrack, SectorMap::kMissingUnit);
  auto place = [&](const Physical& s, std::size_t slot) {
    bool stored = s.fill || (s.at <= fileSize && s.size <= fileSize - s.at);
    for (std::size_t k = 0; k < s.size / unit; ++k)
      map.units[slot + k] = s.fill    ? SectorMap::kFillUnit | s.fillByte
                            : stored ? s.at + k * unit
                                     : SectorMap::kMissingUnit;
  };
  for (std::size_t t = 0; t < used; ++t) {
    const auto& track = tracks[t];
    const std::size_t base = t * unitsPerTrack;
    bool ofDiskSize = std::any_of(track.begin(), track.end(),
                                  [&](const Physical& s) { return s.size == size; });
    if (ofDiskSize) {
      for (const Physical& s : track) {
        if (s.size != size || s.r < firstR || s.r - firstR >= perTrack) continue;
        std::size_t slot = base + (s.r - firstR) * unitsPerSector;
        if (map.units[slot] == SectorMap::kMissingUnit) place(s, slot);
      }
      continue;
    }
    std::size_t cursor = base;
    for (std::size_t i = 0; i < track.size(); ++i) {
      if (i > 0 && track[i].r == track[i - 1].r) continue;
      std::size_t n = track[i].size / unit;
      if (cursor + n > base + unitsPerTrack) break;
      place(track[i], cursor);
      cursor += n;
    }
  }
  map.sectorSize = size;
  map.unitSize = unit;
  return !map.units.empty();
}

bool LooksLikeD88(const Bytes& b) {
  if (b.size() < kD88TrackTable + 4) return false;
  std::uint8_t protect = b[kD88WriteProtect], media = b[kD88Media];
  std::uint64_t first = U32(b, kD88TrackTable);
  // The table runs up to the first track; a boot sector's parameter block never fits this.
  return (protect == 0x00 || protect == 0x10) && (media & 0x0F) == 0 && media <= 0x40 &&
         first >= kD88TrackTable + 4 && first <= kD88TrackTable + 4 * kD88MaxTracks &&
         first % 4 == 0 && U32(b, kD88DiskSize) >= first;
}

bool ParseD88(const Bytes& b, SectorMap& map) {
  std::size_t tableEnd = std::size_t(U32(b, kD88TrackTable));
  std::size_t count = (tableEnd - kD88TrackTable) / 4;
  // The image may be cut short: only what the file holds is read.
  std::uint64_t end = std::min<std::uint64_t>(U32(b, kD88DiskSize), b.size());
  Tracks tracks(count);
  for (std::size_t t = 0; t < count; ++t) {
    std::size_t entry = kD88TrackTable + 4 * t;
    if (entry + 4 > b.size()) break;
    std::uint64_t at = U32(b, entry);
    if (at == 0) continue;  // unformatted track
    std::size_t sectors = kMaxSectorsPerTrack;
    for (std::size_t k = 0; k < sectors; ++k) {
      if (at < tableEnd || at + kD88SectorHeader > end) break;
      if (k == 0) sectors = std::min<std::size_t>(sectors, U16(b, std::size_t(at) + kD88SectorCount));
      std::uint32_t size = U16(b, std::size_t(at) + kD88DataSize);
      std::uint64_t data = at + kD88SectorHeader;
      if (data + size > end) break;
      tracks[t].push_back({b[std::size_t(at) + kD88SectorR], size, data});
      at = data + size;
    }
  }
  map.format = ImageFormat::D88;
  map.writeProtected = b[kD88WriteProtect] == 0x10;
  return Lay(std::move(tracks), end, map);
}

ContainerVerdict ParseNfd0(const Bytes& b, SectorMap& map) {
  constexpr std::size_t kTableEnd = kNfdTables + kNfd0Tracks * kNfd0SectorsPerTrack * kNfdIdSize;
  if (b.size() < kTableEnd) return ContainerVerdict::Damaged;
  std::uint64_t at = U32(b, kNfdHeadSize);
  if (at < kTableEnd) return ContainerVerdict::Damaged;
  Tracks tracks(kNfd0Tracks);
  for (std::size_t t = 0; t < kNfd0Tracks; ++t) {
    for (std::size_t k = 0; k < kNfd0SectorsPerTrack; ++k) {
      std::size_t id = kNfdTables + (t * kNfd0SectorsPerTrack + k) * kNfdIdSize;
      if (b[id] == kNfdNoSector) continue;
      // The data of every later sector lies behind this one's: a size it cannot have leaves
      // nothing after it readable.
      if (b[id + 3] > kMaxSizeCode) return ContainerVerdict::Damaged;
      std::uint32_t size = 128u << b[id + 3];
      tracks[t].push_back({b[id + 2], size, at});
      at += size;
    }
  }
  map.format = ImageFormat::Nfd0;
  map.writeProtected = b[kNfdProtect] != 0;
  return Lay(std::move(tracks), b.size(), map) ? ContainerVerdict::Parsed
                                               : ContainerVerdict::Damaged;
}

ContainerVerdict ParseNfd1(const Bytes& b, SectorMap& map) {
  constexpr std::size_t kTableEnd = kNfdTables + kNfd1Tracks * 4;
  if (b.size() < kTableEnd) return ContainerVerdict::Damaged;
  std::uint64_t at = U32(b, kNfdHeadSize);
  if (at < kTableEnd) return ContainerVerdict::Damaged;
  Tracks tracks(kNfd1Tracks);
  for (std::size_t t = 0; t < kNfd1Tracks; ++t) {
    std::uint64_t head = U32(b, kNfdTables + 4 * t);
    if (head == 0) continue;
    if (head < kTableEnd || head > b.size() || b.size() - head < kNfdIdSize) break;
    std::uint64_t sectors = U16(b, std::size_t(head)), diags = U16(b, std::size_t(head) + 2);
    std::uint64_t ids = head + kNfdIdSize;
    if ((sectors + diags) * kNfdIdSize > b.size() - ids) break;
    for (std::uint64_t k = 0; k < sectors; ++k) {
      std::size_t id = std::size_t(ids + k * kNfdIdSize);
      if (b[id + 3] > kMaxSizeCode) return ContainerVerdict::Damaged;
      std::uint32_t size = 128u << b[id + 3];
      if (b[id] != kNfdNoSector && k < kMaxSectorsPerTrack) tracks[t].push_back({b[id + 2], size, at});
      at += std::uint64_t(size) * (b[id + kNfd1RetryOffset] + 1u);
    }
    for (std::uint64_t k = 0; k < diags; ++k) {
      std::size_t id = std::size_t(ids + (sectors + k) * kNfdIdSize);
      at += std::uint64_t(U32(b, id + kNfd1DiagLength)) * (b[id + kNfd1DiagRetry] + 1u);
    }
  }
  map.format = ImageFormat::Nfd1;
  map.writeProtected = b[kNfdProtect] != 0;
  return Lay(std::move(tracks), b.size(), map) ? ContainerVerdict::Parsed
                                               : ContainerVerdict::Damaged;
}

ContainerVerdict ParseDim(const Bytes& b, SectorMap& map) {
  struct Media {
    std::uint8_t type;
    std::uint32_t sectorSize, sectorsPerTrack, cylinders;
  };
  static constexpr Media kMedia[] = {
      {0, 1024, 8, 77},   // 2HD
      {1, 1024, 9, 80},   // 2HS
      {2, 512, 15, 80},   // 2HC
      {3, 1024, 9, 80},   // 2HDE
      {9, 512, 18, 80},   // 2HQ
  };
  if (b.size() < kDimHeader) return ContainerVerdict::Damaged;
  const Media* media = nullptr;
  for (const Media& m : kMedia)
    if (m.type == b[0]) media = &m;
  if (!media) return ContainerVerdict::Damaged;
  const std::size_t count = std::min<std::size_t>(media->cylinders * 2, kDimMaxTracks);
  const std::uint64_t trackBytes = std::uint64_t(media->sectorSize) * media->sectorsPerTrack;
  bool anyFlag = false;
  for (std::size_t t = 0; t < count; ++t) anyFlag |= b[kDimTrackFlags + t] != 0;
  Tracks tracks(count);
  std::uint64_t at = kDimHeader;
  for (std::size_t t = 0; t < count; ++t) {
    // An image whose flags are all clear is taken as holding every track, as its writer meant.
    if (anyFlag && b[kDimTrackFlags + t] == 0) continue;
    for (std::uint32_t k = 0; k < media->sectorsPerTrack; ++k)
      tracks[t].push_back({k + 1, media->sectorSize, at + std::uint64_t(k) * media->sectorSize});
    at += trackBytes;
  }
  map.format = ImageFormat::Dim;
  return Lay(std::move(tracks), b.size(), map) ? ContainerVerdict::Parsed
                                               : ContainerVerdict::Damaged;
}

ContainerVerdict ParseVfd(const Bytes& b, SectorMap& map) {
  constexpr std::size_t kMapEnd = kVfdMap + kVfdTracks * kVfdSectorsPerTrack * kVfdEntry;
  if (b.size() < kMapEnd) return ContainerVerdict::Damaged;
  Tracks tracks(kVfdTracks);
  for (std::size_t t = 0; t < kVfdTracks; ++t) {
    for (std::size_t k = 0; k < kVfdSectorsPerTrack; ++k) {
      std::size_t e = kVfdMap + (t * kVfdSectorsPerTrack + k) * kVfdEntry;
      if (b[e] == 0xFF || b[e + 3] > kMaxSizeCode) continue;
      Physical s{b[e + 2], 128u << b[e + 3], U32(b, e + kVfdData)};
      if (s.at == kVfdNoData) {
        s.fill = true;
        s.fillByte = b[e + kVfdFill];
      }
      tracks[t].push_back(s);
    }
  }
  map.format = ImageFormat::Vfd;
  map.writeProtected = U16(b, kVfdProtect) != 0;
  return Lay(std::move(tracks), b.size(), map) ? ContainerVerdict::Parsed
                                               : ContainerVerdict::Damaged;
}

}  // namespace

ContainerParse ParseFloppyContainer(const std::vector<std::uint8_t>& bytes) {
  ContainerParse out;
  auto verdict = [&](ContainerVerdict v) {
    out.verdict = v;
    if (v != ContainerVerdict::Parsed) out.map = SectorMap{};
    return out;
  };
  if (HasId(bytes, 0, kNfd0Id)) return verdict(ParseNfd0(bytes, out.map));
  if (HasId(bytes, 0, kNfd1Id)) return verdict(ParseNfd1(bytes, out.map));
  if (HasId(bytes, 0, kVfdId)) return verdict(ParseVfd(bytes, out.map));
  if (HasId(bytes, kDimIdOffset, kDimId)) return verdict(ParseDim(bytes, out.map));
  if (LooksLikeD88(bytes))
    return verdict(ParseD88(bytes, out.map) ? ContainerVerdict::Parsed : ContainerVerdict::Damaged);
  return out;
}

}  // namespace tovik::platform
