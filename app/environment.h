// The start-up checks that a pass can run to its end: file handles, the work directory, the
// card file and the companion lister's version.
#pragma once

#include "config/settings.h"

namespace tovik {

// The exit status that the lister's version query must give (its version 1.1).
constexpr int kListerVersionStatus = 11;

// Runs every check and reports each failure on the error stream; returns only when all passed,
// otherwise the cue and ExitRequest{1}.
void CheckEnvironment(const Configuration& config);

}  // namespace tovik
