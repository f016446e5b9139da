// ARJ archives read from their headers alone (libarchive does not read ARJ).
#pragma once

#include <cstdint>

#include "lister/archive_contents.h"
#include "lister/byte_source.h"

namespace tovik::lister {

// True when a valid ARJ main header (magic, size, CRC-32, file type) starts at `offset`.
bool IsArjHeaderAt(ByteSource& src, std::uint64_t offset);

// Walks the main header at `offset` and the file headers after it. Only files (binary and
// text) are members; directories, volume labels and chapter marks are left out. A header that
// cannot be read or fails its CRC ends the walk with `damaged` set.
ArchiveContents ReadArj(ByteSource& src, std::uint64_t offset);

}  // namespace tovik::lister
