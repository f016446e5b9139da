// The directory walk into the FileTable, and the listing of each directory by the companion
// lister into the listing work file.
#pragma once

#include <chrono>
#include <string>

#include "config/settings.h"
#include "scan/file_table.h"
#include "ui/stage_ui.h"

namespace tovik {

// Walks pass.target into pass.fileTable and reads the target drive's label; 0. The target is
// first given its closing backslash (a bare "A:" stays: A's current directory). On a table
// overflow it shows the overflow screen and ends the run (ExitRequest{0}).
int ScanTarget(const Configuration& config, Pass& pass, StageUi& ui);
// One directory below pass.target, its subdirectories first when SEARCH is on.
void WalkDirectory(const Configuration& config, Pass& pass, StageUi& ui,
                   const std::string& subpath);
// How long a lister run may go without finishing a file (arkliz writes each file's lines as soon
// as it has read the file) before it is ended: far longer than any archive of a disk takes.
constexpr std::chrono::milliseconds kListerQuietLimit = std::chrono::seconds(30);

// Appends the directory's header line and the lister's listing to the listing work file. A
// lister that is ended by `quietLimit` leaves the whole files it listed; the others get their
// file lines here, the one it was reading marked "damaged", so that the listing keeps one file
// line per file of the table. ESC while the lister runs long asks whether to quit.
void RunLister(const Configuration& config, Pass& pass, StageUi& ui,
               const std::string& directoryPath, const std::string& subpath,
               std::chrono::milliseconds quietLimit = kListerQuietLimit);

}  // namespace tovik
