// Formats that libarchive reads well (ZIP, 7z, RAR, CAB, tar, cpio, ISO 9660, xar, also
// compressed tars), recognised by their content through libarchive's own bidding.
#pragma once

#include <optional>

#include "lister/archive_contents.h"
#include "lister/byte_source.h"

namespace tovik::lister {

// The members of an archive of one of those formats; nullopt when libarchive recognises none.
// Names come back as stored where libarchive keeps the bytes (ZIP without its UTF-8 flag,
// tar); names that libarchive holds only as Unicode (7z, flagged ZIP) are converted to CP932.
// Files that no bidder of libarchive could take (MayBeLibarchiveArchive) are not handed to it.
std::optional<ArchiveContents> ReadWithLibarchive(ByteSource& src);

// The same, with every file handed to libarchive: what that check is held against.
std::optional<ArchiveContents> ReadWithLibarchiveUnchecked(ByteSource& src);

}  // namespace tovik::lister
