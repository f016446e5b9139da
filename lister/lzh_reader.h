// LZH (LHA) archives read from their headers alone: levels 0 to 3, every method id (the
// method is not looked at beyond its "-xxx-" form). PMarc's archives (PMA) are the same headers
// with methods -pm0-, -pm1-, -pm2- ...: their kind is "PMA" when the first file's method is one.
//
// Names keep their stored bytes: the name field of levels 0 and 1 (with '\' or 0xFF between
// directories) and, in levels 1 to 3, the extended headers 0x01 (file name) and 0x02
// (directory name, 0xFF between directories).
#pragma once

#include <cstdint>
#include <optional>

#include "lister/archive_contents.h"
#include "lister/byte_source.h"

namespace tovik::lister {

// True when a valid LZH header (method field, level, checksum or CRC) starts at `offset`.
bool IsLzhHeaderAt(ByteSource& src, std::uint64_t offset);

// Walks the headers from `offset` (the first header) to the end mark or the end of the data.
// Directory entries (-lhd-) are left out. A header that cannot be read or does not check out
// ends the walk with `damaged` set; what was read before it is kept.
ArchiveContents ReadLzh(ByteSource& src, std::uint64_t offset);

}  // namespace tovik::lister
