#include "library/matching.h"

#include <algorithm>

#include "library/cache.h"
#include "library/library_texts.h"
#include "library/name_index.h"
#include "library/pages.h"
#include "platform/exit_request.h"

namespace tovik {

namespace {

void ShowMatchingMessage(StageUi& ui) {
  ui.ClearMessages();
  ui.MessageAt(library_texts::kMatching, 19, 6);
}

// The activity mark and the ESC poll of one page, over the file indices that a file-by-file
// comparison visits: the mark changes every 8 files, ESC is polled on indices 8-15 of 16.
void MarkAndPoll(const Library& library, StageUi& ui, unsigned page, std::size_t visited) {
  for (std::size_t i = 0; i < visited; i += 8) {
    const bool bit3 = (i & 8) != 0;
    ui.ShowActivity(bit3);
    if (!bit3) continue;
    const std::size_t end = std::min(i + 8, visited);
    for (std::size_t j = i; j < end; ++j) {
      const QuitPoll poll = ui.PollQuit();
      if (poll == QuitPoll::NoKey) continue;
      if (poll == QuitPoll::Quit) throw ExitRequest{0};
      ShowMatchingMessage(ui);
      ShowMatchCount(library, ui, page);
    }
  }
}

}  // namespace

void MatchLibrary(const Configuration& config, Library& library, Pass& pass, StageUi& ui) {
  std::vector<FileRecord>& table = pass.fileTable;
  const std::size_t files = std::min<std::size_t>(pass.fileCount, table.size());
  for (std::size_t i = 0; i < files; ++i) table[i].link = -1;
  std::size_t unmatched = files;

  if (library.reloadPending) {
    LoadLibrary(config, library, ui);
    library.reloadPending = false;
  }
  ShowMatchingMessage(ui);

  FoldedNameIndex index;
  index.Build(table.data(), files);
  for (unsigned k = 0; ReadLibraryPage(config, library, k); ++k) {
    ShowMatchCount(library, ui, k);
    const FoldedNameIndex::PageResult result =
        unmatched > 0
            ? index.MatchPage(library.block.data(), kRecordsPerPage, table.data(), unmatched)
            : FoldedNameIndex::PageResult{};
    // A file-by-file pass stops at the file that leaves none unmatched.
    MarkAndPoll(library, ui, k, result.allMatched ? std::size_t(result.highestMatched) + 1 : files);
    if (result.allMatched) return;
  }
}

}  // namespace tovik
