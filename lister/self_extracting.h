// Self-extracting archives of the DOS era: a small program that unpacks what follows it, the
// archive after the program.
#pragma once

#include <optional>

#include "lister/archive_contents.h"
#include "lister/byte_source.h"

namespace tovik::lister {

// For a DOS program ("MZ"): the first LZH (PMA included), ARJ, ZOO or ARC archive within its
// first 64 KiB. An ARC counts only when its walk reaches the end mark with members. nullopt
// for anything else.
std::optional<ArchiveContents> ReadSelfExtracting(ByteSource& src);

// For a file without the header of a DOS program that starts as a .COM program does: the LZH
// archive (methods -lh?- and -lz?-) after the program, within its first 65,280 bytes, when the
// first header that checks out starts an archive read cleanly to its end, with members.
// nullopt for anything else.
std::optional<ArchiveContents> ReadComSelfExtracting(ByteSource& src);

}  // namespace tovik::lister
