// How a run ends from deep inside, and the far-memory block that Parts share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "library/library.h"
#include "platform/exit_request.h"

namespace tovik {

// Printed to the standard error stream by Shutdown, then emptied.
extern std::string exitMessage;


// Fatal work-file errors: message, cue, key, then ExitRequest{1}. Never return.
[[noreturn]] void FailWorkWrite(platform::IoError error);
// FailWorkOpen also leaves, as exitMessage, the line that names a work file held by someone
// else's file or a link, so that it is still there when the screen is gone.
[[noreturn]] void FailWorkOpen();

// That line for one work file: "" when its name is free or holds the user's own file.
std::string ForeignWorkFileLine(const std::string& dosPath);

}  // namespace tovik
