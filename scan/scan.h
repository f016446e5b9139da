// The directory walk into the FileTable, and the listing of each directory by the companion
// lister into the listing work file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/find.h"
#include "scan/file_table.h"
#include "scan/lister_worker.h"
#include "ui/stage_ui.h"

namespace tovik {

// Walks pass.target into pass.fileTable and reads the target drive's label; 0. The target is
// first given its closing backslash (a bare "A:" stays: A's current directory). On a table
// overflow it shows the overflow screen and ends the run (ExitRequest{0}).
int ScanTarget(const Configuration& config, Pass& pass, StageUi& ui);
// The same with the lister of `worker`, whose reading threads the caller may use after it.
int ScanTarget(const Configuration& config, Pass& pass, StageUi& ui, ListerWorker& worker);
// One directory below pass.target, its subdirectories first when SEARCH is on; the listing by
// `worker`, which the whole walk shares (the overload without one starts its own).
void WalkDirectory(const Configuration& config, Pass& pass, StageUi& ui,
                   const std::string& subpath);
void WalkDirectory(const Configuration& config, Pass& pass, StageUi& ui, const std::string& subpath,
                   ListerWorker& worker);
// How long a lister run may go without finishing a file (arkliz writes each file's lines as soon
// as it has read the file) before it is ended: far longer than any archive of a disk takes.
constexpr std::chrono::milliseconds kListerQuietLimit = std::chrono::seconds(30);

// Appends the directory's header line and the lister's listing to the listing work file: by
// `worker` (the overload without one starts its own), by the companion lister's program when
// config.listByProgram, in this process when config.listInProcess. A lister that is ended by
// `quietLimit`, or that dies, leaves the whole files it listed; the others get their file lines
// here, the one it was reading marked "damaged", so that the listing keeps one file line per
// file of the table. ESC while the lister runs long asks whether to quit.
void RunLister(const Configuration& config, Pass& pass, StageUi& ui,
               const std::string& directoryPath, const std::string& subpath,
               std::chrono::milliseconds quietLimit = kListerQuietLimit);
// `walkedFiles`: the directory's files as the walk found them, in the lister's order and
// selection, which the listing in process takes instead of searching again.
void RunLister(const Configuration& config, Pass& pass, StageUi& ui,
               const std::string& directoryPath, const std::string& subpath, ListerWorker& worker,
               std::chrono::milliseconds quietLimit = kListerQuietLimit,
               const std::vector<platform::DirEntry>* walkedFiles = nullptr);

}  // namespace tovik
