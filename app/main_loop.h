// The whole run: start-up in its fixed order, then one pass per disk until the user quits.
#pragma once

#include <string>
#include <vector>

#include "app/run.h"

namespace tovik {

// The passes; returns 0 when the user confirms quitting (Shutdown still to be called).
int RunPasses(Run& run);

// Start-up, the passes and Shutdown. `args` are the host's arguments after the program name.
// Returns the exit status of a normal end; other ends arrive as ExitRequest, and the caller
// then runs Shutdown when RunBegun(run).
int RunProgram(Run& run, const std::vector<std::string>& args);

}  // namespace tovik
