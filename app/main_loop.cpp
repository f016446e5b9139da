#include "app/main_loop.h"

#include <optional>

#include "app/environment.h"
#include "app/lifecycle.h"
#include "app/scan_dialog.h"
#include "app/screens.h"
#include "app/startup.h"
#include "cards/card_writer.h"
#include "library/matching.h"
#include "merge/card_merge.h"
#include "platform/dos_path.h"
#include "report/disk_report.h"
#include "scan/scan.h"

namespace tovik {

void CataloguePass(const Configuration& config, Library& library, Pass& pass, StageUi& ui) {
  ScanTarget(config, pass, ui);
  ReadDiskFree(pass);
  MatchLibrary(config, library, pass, ui);
  WriteCards(config, library, pass, ui);
  // Another run may merge into the same card file: from the merge to the report, its card
  // file, deletion file and report belong to this pass alone.
  const MergeRequest merge = MergeRequestFor(config, pass);
  if (std::optional<platform::CardFileLock> lock = LockCardFileForPass(merge, ui)) {
    pass.diskName = MergeCards(merge, library.block, ui).diskName;
    UpdateDiskReport(config, pass, ui);
  }
}

int RunPasses(Run& run) {
  Settings& settings = run.config.settings;
  for (;;) {
    run.pass.fileCount = 0;
    ShowTitleScreen();
    if (RunScanDialog(run.config, run.library, run.pass) != 0) {
      if (ConfirmQuit() == 0) return 0;
      ClearMessageArea();
      continue;
    }
    run.pass.target = settings.targetPath;
    CataloguePass(run.config, run.library, run.pass, run.ui);
    // The next dialog proposes the target as the walk read it.
    settings.targetPath = run.pass.target;
    ShowRunFinished();
    // The next pass proposes the next disk number; the configuration file keeps its value.
    if (settings.DISKNO > 0) ++settings.DISKNO;
  }
}

int RunProgram(Run& run, const std::vector<std::string>& args) {
  SetDefaultPaths(run.config, platform::OwnExecutablePath());
  LoadSettings(run.config);
  ParseCommandLine(run.config.settings, args);
  NameWorkFiles(run.config);
  CheckEnvironment(run.config);
  BeginRun(run);
  int status = RunPasses(run);
  Shutdown(run);
  return status;
}

}  // namespace tovik
