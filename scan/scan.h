// The directory walk into the FileTable, and the listing of each directory by the companion
// lister into the listing work file.
#pragma once

#include <string>

namespace tovik {

// Walks settings.targetPath into the FileTable; 0. On a table overflow it shows the overflow
// screen and ends the run (ExitRequest{0}).
int ScanTarget();
void WalkDirectory(const std::string& subpath);
void ShowScanCount(unsigned count);
// Appends the directory's header line and the lister's listing to the listing work file.
void RunLister(const std::string& directoryPath, const std::string& subpath);

}  // namespace tovik
