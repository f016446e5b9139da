// Matching scanned files against the library, and when the library is loaded.
#pragma once

namespace tovik {

// Set at program start; the scan dialog sets it again when the library set names change.
extern bool libraryReloadPending;

// Sets the link of every valid FileRecord; loads the library first when a reload is pending.
void MatchLibrary();

}  // namespace tovik
