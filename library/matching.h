// Matching scanned files against the library, and when the library is loaded.
#pragma once

#include "library/library.h"

namespace tovik {


// Sets the link of every valid FileRecord; loads the library first when a reload is pending.
void MatchLibrary();

}  // namespace tovik
