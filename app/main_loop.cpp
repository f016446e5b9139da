#include "app/main_loop.h"

#include <optional>

#include "app/console_ui.h"
#include "app/environment.h"
#include "app/lifecycle.h"
#include "app/run_control.h"
#include "app/scan_dialog.h"
#include "app/screens.h"
#include "app/startup.h"
#include "cards/card_writer.h"
#include "config/settings.h"
#include "library/library.h"
#include "library/matching.h"
#include "merge/card_merge.h"
#include "platform/dos_path.h"
#include "report/disk_report.h"
#include "scan/file_table.h"
#include "scan/scan.h"

namespace tovik {

int RunPasses() {
  ConsoleUi ui(workFiles, exitMessage);
  for (;;) {
    fileCount = 0;
    ShowTitleScreen();
    if (RunScanDialog(runConfiguration, runLibrary, runPass) != 0) {
      if (ConfirmQuit() == 0) return 0;
      ClearMessageArea();
      continue;
    }
    runPass.target = settings.targetPath;
    ScanTarget(runConfiguration, runPass, ui);
    settings.targetPath = runPass.target;
    ReadDiskFree(runPass);
    MatchLibrary(runConfiguration, runLibrary, runPass, ui);
    WriteCards(runConfiguration, runLibrary, runPass, ui);
    // Another run may merge into the same card file: from the merge to the report, its card
    // file, deletion file and report belong to this pass alone.
    const MergeRequest merge = MergeRequestFor(runConfiguration, runPass);
    if (std::optional<platform::CardFileLock> lock = LockCardFileForPass(merge, ui)) {
      runPass.diskName = MergeCards(merge, runLibrary.block, ui).diskName;
      UpdateDiskReport(runConfiguration, runPass, ui);
    }
    ShowRunFinished();
    // The next pass proposes the next disk number; the configuration file keeps its value.
    if (settings.DISKNO > 0) ++settings.DISKNO;
  }
}

int RunProgram(const std::vector<std::string>& args) {
  SetDefaultPaths(platform::OwnExecutablePath());
  LoadSettings(runConfiguration);
  ParseCommandLine(args);
  NameWorkFiles();
  CheckEnvironment();
  BeginRun();
  int status = RunPasses();
  Shutdown();
  return status;
}

}  // namespace tovik
