// Which files are archives: decided by content alone, never by the name.
#pragma once

#include <optional>

#include "lister/archive_contents.h"
#include "lister/byte_source.h"

namespace tovik::lister {

// Tries, in this order, at the start: an LZH header (PMA included), an ARJ main header, a ZOO
// archive header, an ARC header; then an LZH (PMA included), ARJ, ZOO or ARC archive within
// the first 64 KiB of a DOS program ("MZ", a self-extracting archive); then libarchive's
// formats; last, the LZH archive after a .COM program (ReadComSelfExtracting), so that no file
// that another reader lists is looked at for one. nullopt for a file that is none of them.
std::optional<ArchiveContents> ReadArchive(ByteSource& src);

}  // namespace tovik::lister
