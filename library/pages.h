// The library pages: records stored in load order, 4096 to a page, in the page work file
// "tovikPT~.$$$", and brought back one page at a time into the library's block for matching.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "library/library.h"
#include "library/library_record.h"
#include "ui/stage_ui.h"

namespace tovik {

// Deletes the page work file and starts with an empty page.
void StartLibraryPages(const Configuration& config, Library& library);
// Stores one record in load order; shows the running count and polls for ESC every tenth
// record (a confirmed quit throws ExitRequest{0}).
void AddLibraryRecord(const Configuration& config, Library& library, StageUi& ui,
                      const LibraryRecord& record);
// Sets the record count, writes the last page, filled up with fillers, and closes the page work
// file. An empty library leaves no page work file.
void FinishLibraryPages(const Configuration& config, Library& library, StageUi& ui);
// Appends the 4096 records of the block to the page work file (FailWorkOpen/FailWorkWrite),
// opening it on the first page; FinishLibraryPages closes it.
void AppendLibraryPage(const Configuration& config, Library& library, StageUi& ui);
// Reads page k into the block; false when the file is missing or the page is not whole.
bool ReadLibraryPage(const Configuration& config, Library& library, unsigned k);
// The matching count for page k: min((k + 1) * 4096, record count).
void ShowMatchCount(const Library& library, StageUi& ui, unsigned k);

}  // namespace tovik
