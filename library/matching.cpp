#include "library/matching.h"

#include <algorithm>

#include "app/run_control.h"
#include "app/screens.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "library/cache.h"
#include "library/library_texts.h"
#include "library/name_index.h"
#include "library/pages.h"
#include "scan/file_table.h"

namespace tovik {

namespace {

void ShowMatchingMessage() {
  ClearMessageArea();
  ShowMessageAt(library_texts::kMatching, 19, 6);
}

// The activity mark and the ESC poll of one page, over the file indices that a file-by-file
// comparison visits: the mark changes every 8 files, ESC is polled on indices 8-15 of 16.
void MarkAndPoll(unsigned page, std::size_t visited) {
  for (std::size_t i = 0; i < visited; i += 8) {
    const bool bit3 = (i & 8) != 0;
    PrintAt(12, 1, 6, bit3 ? library_texts::kWhiteStar : library_texts::kBlackStar);
    if (!bit3) continue;
    const std::size_t end = std::min(i + 8, visited);
    for (std::size_t j = i; j < end; ++j) {
      if (!EscPressed()) continue;
      if (ConfirmQuit() == 0) throw ExitRequest{0};
      ShowMatchingMessage();
      ShowMatchCount(page);
    }
  }
}

}  // namespace

void MatchLibrary() {
  const std::size_t files = std::min<std::size_t>(fileCount, fileTable.size());
  for (std::size_t i = 0; i < files; ++i) fileTable[i].link = -1;
  std::size_t unmatched = files;

  if (libraryReloadPending) {
    LoadLibrary();
    libraryReloadPending = false;
  }
  ShowMatchingMessage();

  FoldedNameIndex index;
  index.Build(fileTable.data(), files);
  for (unsigned k = 0; ReadLibraryPage(k); ++k) {
    ShowMatchCount(k);
    const FoldedNameIndex::PageResult result =
        unmatched > 0
            ? index.MatchPage(libraryBlock.data(), kRecordsPerPage, fileTable.data(), unmatched)
            : FoldedNameIndex::PageResult{};
    // A file-by-file pass stops at the file that leaves none unmatched.
    MarkAndPoll(k, result.allMatched ? std::size_t(result.highestMatched) + 1 : files);
    if (result.allMatched) return;
  }
}

}  // namespace tovik
