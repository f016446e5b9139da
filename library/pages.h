// The library pages: records stored in load order, 4096 to a page, in the page work file
// "tovikPT~.$$$", and brought back one page at a time into libraryBlock for matching.
#pragma once

#include <cstdint>

#include "library/library.h"
#include "library/library_record.h"

namespace tovik {


// Deletes the page work file and starts with an empty page.
void StartLibraryPages();
// Stores one record in load order; shows the running count and polls for ESC every tenth
// record (a confirmed quit throws ExitRequest{0}).
void AddLibraryRecord(const LibraryRecord& record);
// Sets libraryRecordCount and writes the last page, filled up with fillers. An empty library
// leaves no page work file.
void FinishLibraryPages();
// Appends the 4096 records of libraryBlock to the page work file (FailWorkOpen/FailWorkWrite).
void AppendLibraryPage();
// Reads page k into libraryBlock; false when the file is missing or the page is not whole.
bool ReadLibraryPage(unsigned k);
// The matching count for page k: min((k + 1) * 4096, libraryRecordCount) at column 51, row 19.
void ShowMatchCount(unsigned k);

}  // namespace tovik
