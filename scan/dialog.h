// The scan parameter dialog at the start of every pass.
#pragma once

#include <string>

namespace tovik {

// 0 when the user starts the scan, 1 when the user pressed ESC in a field.
int RunScanDialog();
// Edits a value on a dialog row; false when the user pressed ESC.
bool EditPrompt(int row, const std::string& current, std::string& result);
// 0 done, -1 ESC.
int AskVolumeLabel(char drive, const std::string& label);

}  // namespace tovik
