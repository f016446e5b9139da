#include "pass/catalogue.h"

#include <optional>

#include "cards/card_writer.h"
#include "library/matching.h"
#include "merge/card_merge.h"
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
    pass.diskName = MergeCards(merge, ui).diskName;
    UpdateDiskReport(config, pass, ui);
  }
}

}  // namespace tovik
