// The library's records and pages as they lie in the page work file and in the library block,
// and the statistics of the list files a library was read from.
#pragma once

#include <cstdint>
#include <cstring>

namespace tovik {

// One library entry name: the 12-byte directory form (as FileRecord names) and the byte offset
// of its entry line in the library entry work file.
struct LibraryRecord {
  char name[12];
  std::int32_t link;
};

constexpr std::size_t kRecordBytes = 16;
constexpr std::size_t kRecordsPerPage = 4096;
constexpr std::size_t kPageBytes = kRecordBytes * kRecordsPerPage;  // 65,536

// Layout of a record on disk: name at 0, link at 12, little-endian on every host.
constexpr std::size_t kRecordLinkOffset = 12;

inline void PutLe32(std::uint8_t* out, std::uint32_t v) {
  out[0] = std::uint8_t(v);
  out[1] = std::uint8_t(v >> 8);
  out[2] = std::uint8_t(v >> 16);
  out[3] = std::uint8_t(v >> 24);
}
inline std::uint32_t GetLe32(const std::uint8_t* in) {
  return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
         std::uint32_t(in[3]) << 24;
}
inline void PutLe16(std::uint8_t* out, std::uint16_t v) {
  out[0] = std::uint8_t(v);
  out[1] = std::uint8_t(v >> 8);
}
inline std::uint16_t GetLe16(const std::uint8_t* in) {
  return std::uint16_t(in[0] | in[1] << 8);
}

inline void EncodeRecord(const LibraryRecord& r, std::uint8_t* out) {
  std::memcpy(out, r.name, 12);
  PutLe32(out + kRecordLinkOffset, std::uint32_t(r.link));
}
inline LibraryRecord DecodeRecord(const std::uint8_t* in) {
  LibraryRecord r;
  std::memcpy(r.name, in, 12);
  r.link = std::int32_t(GetLe32(in + kRecordLinkOffset));
  return r;
}

// Fills the unused slots of the last page: twelve 0xFF bytes and link -1; never matches.
inline void EncodeFiller(std::uint8_t* out) {
  std::memset(out, 0xFF, kRecordBytes);
}
inline bool IsFillerName(const std::uint8_t* name) {
  for (int i = 0; i < 12; ++i)
    if (name[i] != 0xFF) return false;
  return true;
}

// Number, total size and newest modification time of the library list files of one walk.
struct ListStats {
  std::uint32_t totalSize = 0;
  std::uint32_t newestTime = 0;
  std::uint16_t listFileCount = 0;
  bool operator==(const ListStats&) const = default;
};

}  // namespace tovik
