// The file line of a listing, as the lister writes it and as the program writes one in its
// place when the lister could not.
#pragma once

#include <string>

#include "platform/find.h"

namespace tovik::lister {

// The dotted 8.3 name in 12 columns, then the size, the date (yy-mm-dd) and the time (hh:mm),
// the date's first '-' at byte 25 and the time's ':' at byte 34, where the card merge reads them.
std::string PlainFileLine(const platform::DirEntry& entry);

}  // namespace tovik::lister
