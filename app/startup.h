// Start-up before the screen is taken over: default paths, the command line, the work-file
// names. Failures here end the run with ExitRequest{1} after a plain line on the error stream.
#pragma once

#include <string>
#include <vector>

#include "config/defaults.h"
#include "config/settings.h"

namespace tovik {

// Reads config.settingsPath into config once at start-up. A missing file:
// "TOVIK.CFG が見つかりません" on the error stream, the cue, ExitRequest{1}. Bad lines: one
// ReportSyntaxError each, reading goes on, then ExitRequest{255}.
void LoadSettings(Configuration& config);
// "tovik.cfg(N) syntax error\n" through ConWrite.
void ReportSyntaxError(int lineNumber);

// The arguments after the program name, as the host gives them (UTF-8). Options begin with "-"
// or "/": N sets the card file, L the library sets; any other option prints the usage and
// ends the run with status 1. Anything else is the target. An argument that CP932 cannot
// hold, or a value longer than its scan dialog field (kDialogValueMax), ends the run with
// status 1 and a message that names it.
void ParseCommandLine(Settings& settings, const std::vector<std::string>& args);

// The banner and the usage line on the error stream.
void PrintUsage();

// Names the work files in settings.workDirectory, has a fatal signal remove them, completes
// cachePath, deletes leftovers. A work directory or SCANDLIB directory too long for the names
// ends the run with status 1.
void NameWorkFiles(Configuration& config);

// Removes the normal files matching "tovik??~.$$$" in the work directory; failures ignored.
// Nothing before NameWorkFiles.
void DeleteWorkFiles(const Configuration& config);

// The line that names a work file held by someone else's file or a link: "" when its name is
// free or holds the user's own file.
std::string ForeignWorkFileLine(const std::string& dosPath);

}  // namespace tovik
