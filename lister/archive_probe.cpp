#include "lister/archive_probe.h"

#include <string>

#include "lister/arc_reader.h"
#include "lister/arj_reader.h"
#include "lister/libarchive_reader.h"
#include "lister/lzh_reader.h"
#include "lister/zoo_reader.h"

namespace tovik::lister {

namespace {

// Self-extracting archives of the DOS era put a small program before the archive.
constexpr std::size_t kSfxSearchLength = 64 * 1024;

std::optional<ArchiveContents> ReadSelfExtracting(ByteSource& src) {
  std::string head;
  if (!ReadExact(src, 0, 2, head) || head != "MZ") return std::nullopt;
  ReadExact(src, 0, kSfxSearchLength, head);
  for (std::size_t i = 2; i + 7 <= head.size(); ++i) {
    if (head[i + 2] == '-' && head[i + 3] == 'l' && head[i + 6] == '-' && IsLzhHeaderAt(src, i))
      return ReadLzh(src, i);
    if (head[i] == '\x60' && head[i + 1] == '\xEA' && IsArjHeaderAt(src, i)) return ReadArj(src, i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ArchiveContents> ReadArchive(ByteSource& src) {
  if (IsLzhHeaderAt(src, 0)) return ReadLzh(src, 0);
  if (IsArjHeaderAt(src, 0)) return ReadArj(src, 0);
  if (IsZooHeaderAt(src, 0)) return ReadZoo(src, 0);
  if (IsArcHeaderAt(src, 0)) return ReadArc(src, 0);
  if (auto sfx = ReadSelfExtracting(src)) return sfx;
  return ReadWithLibarchive(src);
}

}  // namespace tovik::lister
