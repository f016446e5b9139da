// Whether libarchive could take a file for an archive at all, told from a few bytes: most files
// of a disk are no archive, and setting libarchive up to find that out costs more than the rest
// of their probe.
#pragma once

#include "lister/byte_source.h"

namespace tovik::lister {

// False only when none of the decompressors and formats ReadWithLibarchive enables would bid
// on these bytes: every mark a bidder of the libarchive linked here accepts is taken, and
// looser (a mark alone, a self-extracting program of any size where a search would start) when
// its checks are finer than a glance. A false answer that was wrong would drop an archive's
// members from its card; a true one that was wrong only lets libarchive look. True when a read
// fails, so that libarchive meets the error as before.
bool MayBeLibarchiveArchive(ByteSource& src);

}  // namespace tovik::lister
