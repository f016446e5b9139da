// Fuzz target for the LZH (PMA), ARJ, ZOO and ARC header walkers and the search for them after
// a DOS program, and for an LZH after a .COM program: any input must end the walk without a
// fault, and the member names must be usable for member lines.
#include <cstddef>
#include <cstdint>

#include "lister/arc_reader.h"
#include "lister/arj_reader.h"
#include "lister/byte_source.h"
#include "lister/lzh_reader.h"
#include "lister/member_names.h"
#include "lister/self_extracting.h"
#include "lister/zoo_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovik::lister;
  MemorySource src(data, size);
  ArchiveContents sfx;
  if (auto found = ReadSelfExtracting(src)) sfx = *found;
  ArchiveContents com;
  if (auto found = ReadComSelfExtracting(src)) com = *found;
  for (const ArchiveContents& contents :
       {ReadLzh(src, 0), ReadArj(src, 0), ReadZoo(src, 0), ReadArc(src, 0), sfx, com}) {
    for (const ArchiveMember& m : contents.members) {
      if (MemberLine(BaseName(m.path)).size() > kMaxLineLength) __builtin_trap();
    }
  }
  return 0;
}
