// What a run starts from before its configuration file is read: shared by the programs.
#pragma once

#include <string>

#include "config/settings.h"

namespace tovik {

// From the program's own DOS path: the configuration path beside it, the default card file,
// and the work directory from TMP (else TEMP; an empty value counts as unset).
void SetDefaultPaths(Configuration& config, const std::string& ownPath);

}  // namespace tovik
