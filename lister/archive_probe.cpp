#include "lister/archive_probe.h"

#include <string>

#include "lister/arc_reader.h"
#include "lister/arj_reader.h"
#include "lister/libarchive_reader.h"
#include "lister/lzh_reader.h"
#include "lister/self_extracting.h"
#include "lister/zoo_reader.h"

namespace tovik::lister {

std::optional<ArchiveContents> ReadArchive(ByteSource& src) {
  if (IsLzhHeaderAt(src, 0)) return ReadLzh(src, 0);
  if (IsArjHeaderAt(src, 0)) return ReadArj(src, 0);
  if (IsZooHeaderAt(src, 0)) return ReadZoo(src, 0);
  if (IsArcHeaderAt(src, 0)) return ReadArc(src, 0);
  if (auto sfx = ReadSelfExtracting(src)) return sfx;
  if (auto contents = ReadWithLibarchive(src)) return contents;
  return ReadComSelfExtracting(src);
}

}  // namespace tovik::lister
