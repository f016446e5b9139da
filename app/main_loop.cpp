#include "app/main_loop.h"

#include "app/environment.h"
#include "app/lifecycle.h"
#include "app/scan_dialog.h"
#include "app/screens.h"
#include "app/startup.h"
#include "pass/catalogue.h"
#include "platform/dos_path.h"

namespace tovik {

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
