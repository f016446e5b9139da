// ARC archives (and PAK, which extends them) read from their headers alone.
//
// Each member: the mark 0x1A, a method byte (0 ends the archive), a NUL-terminated name of at
// most 12 characters in 13 bytes, the packed size, DOS date and time, CRC-16 and, except for
// method 1 (the oldest stored form), the original size; the packed data follows. A directory
// (method 30, ARC 6) has the same header, its name the directory's, and its data are a nested
// archive of the directory's members, with its own end mark.
#pragma once

#include <cstdint>

#include "lister/archive_contents.h"
#include "lister/byte_source.h"

namespace tovik::lister {

// True when a valid ARC member or directory header (mark, a known method, a name) starts at
// `offset`.
bool IsArcHeaderAt(ByteSource& src, std::uint64_t offset);

// Walks the headers from `offset` to the end mark or the end of the data. Information items
// (methods 20 to 29) are no members; a directory's members are, their paths led by the
// directory's name and '/'. A header that cannot be read or does not check out, or a
// member whose data runs past the end, ends the walk with `damaged` set.
ArchiveContents ReadArc(ByteSource& src, std::uint64_t offset);

}  // namespace tovik::lister
