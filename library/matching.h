// Matching scanned files against the library, and when the library is loaded.
#pragma once

#include "config/settings.h"
#include "library/library.h"
#include "scan/file_table.h"
#include "ui/stage_ui.h"

namespace tovik {

// Sets the link of every valid FileRecord of the pass; loads the library first when a reload
// is pending.
void MatchLibrary(const Configuration& config, Library& library, Pass& pass, StageUi& ui);

}  // namespace tovik
