// The scan parameter dialog at the start of every pass.
#pragma once

#include <string>

#include "config/settings.h"
#include "library/library.h"
#include "scan/file_table.h"

namespace tovik {

// Edits config.settings and the disk name and reads the target's label into the pass; new
// library set names make the library due for a reload. 0 when the user starts the scan, 1 when
// the user pressed ESC in a field.
int RunScanDialog(Configuration& config, Library& library, Pass& pass);
// Edits a value on a dialog row; false when the user pressed ESC.
bool EditPrompt(int row, const std::string& current, std::string& result);
// Asks for a new label of the drive and writes it; 0 done, -1 ESC.
int AskVolumeLabel(char drive, const std::string& label);

}  // namespace tovik
