// The whole run: start-up in its fixed order, then one pass per disk until the user quits.
#pragma once

#include <string>
#include <vector>

#include "app/run.h"
#include "config/settings.h"
#include "library/library.h"
#include "scan/file_table.h"
#include "ui/stage_ui.h"

namespace tovik {

// The stages of one pass over pass.target, after its dialog: the walk, the free space, the
// matching, the cards, and under the card file's lock the merge and the report. The walk
// leaves the target as it read it (a closing backslash added).
void CataloguePass(const Configuration& config, Library& library, Pass& pass, StageUi& ui);

// The passes; returns 0 when the user confirms quitting (Shutdown still to be called).
int RunPasses(Run& run);

// Start-up, the passes and Shutdown. `args` are the host's arguments after the program name.
// Returns the exit status of a normal end; other ends arrive as ExitRequest, and the caller
// then runs Shutdown when RunBegun(run).
int RunProgram(Run& run, const std::vector<std::string>& args);

}  // namespace tovik
