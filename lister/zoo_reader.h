// ZOO archives read from their directory entries alone.
//
// The archive header holds a text, the tag 0xFDC4A7DC at 20 and the offset of the first entry
// at 24 (its negation at 28). Each entry starts with the same tag and holds the offset of the
// next; the entry whose next offset is 0 ends the chain and is no member. Names: the 8.3 name
// field, or in entries of type 2 the long name and the directory ('/' between directories).
#pragma once

#include <cstdint>

#include "lister/archive_contents.h"
#include "lister/byte_source.h"

namespace tovik::lister {

// True when a ZOO archive header starts at `offset`.
bool IsZooHeaderAt(ByteSource& src, std::uint64_t offset);

// Follows the chain of entries from the archive header at `offset`. Deleted entries are left
// out. An entry that cannot be read, lacks its tag, or whose next offset does not move forward
// ends the walk with `damaged` set; what was read before it is kept.
ArchiveContents ReadZoo(ByteSource& src, std::uint64_t offset);

}  // namespace tovik::lister
