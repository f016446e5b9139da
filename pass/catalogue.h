// The stages of one pass over one disk, in their order, for any front-end.
#pragma once

#include "config/settings.h"
#include "library/library.h"
#include "scan/file_table.h"
#include "ui/stage_ui.h"

namespace tovik {

// One pass over pass.target: the walk, the free space, the matching, the cards, and under the
// card file's lock the merge and the report. The walk leaves the target as it read it (a
// closing backslash added); the merge leaves the pass's disk name for the report.
void CataloguePass(const Configuration& config, Library& library, Pass& pass, StageUi& ui);

}  // namespace tovik
