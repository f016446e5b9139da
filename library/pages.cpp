#include "library/pages.h"

#include <algorithm>

#include "library/library_texts.h"
#include "platform/exit_request.h"
#include "platform/file.h"

namespace tovik {

namespace {

std::uint8_t* Slot(Library& library, std::size_t i) {
  return library.block.data() + i * kRecordBytes;
}

void ShowLoadCount(const Library& library, StageUi& ui) {
  const LibraryPages& pages = library.pages;
  ui.ShowCount(RunningCount::RecordsLoaded,
               std::uint32_t(pages.pageNumber) * kRecordsPerPage + pages.pageIndex);
}

}  // namespace

void StartLibraryPages(const Configuration& config, Library& library) {
  library.pages.file = platform::File();  // left open by a load that was quit
  platform::RemoveFile(config.workFiles.pages);
  library.pages.pageNumber = 0;
  library.pages.pageIndex = 0;
  if (library.block.size() < kPageBytes) library.block.resize(kPageBytes);
}

void AddLibraryRecord(const Configuration& config, Library& library, StageUi& ui,
                      const LibraryRecord& record) {
  LibraryPages& pages = library.pages;
  EncodeRecord(record, Slot(library, pages.pageIndex));
  if (++pages.pageIndex == kRecordsPerPage) {
    AppendLibraryPage(config, library, ui);
    ++pages.pageNumber;
    pages.pageIndex = 0;
  }
  // The count is redrawn with every tenth record, before the ESC poll, and when the load
  // ends: the screen is the same whenever it can be seen (at a key wait), while drawing it
  // for every record would cost more than reading the lists.
  if (++pages.escPollCounter < 10) return;
  pages.escPollCounter = 0;
  ShowLoadCount(library, ui);
  switch (ui.PollQuit()) {
    case QuitPoll::NoKey:
      return;
    case QuitPoll::Quit:
      throw ExitRequest{0};
    case QuitPoll::GoOn:
      ui.ClearMessages();
      ui.MessageAt(library_texts::kLoading, 21, 6);
      ShowLoadCount(library, ui);
      return;
  }
}

void FinishLibraryPages(const Configuration& config, Library& library, StageUi& ui) {
  const LibraryPages& pages = library.pages;
  library.recordCount = std::uint32_t(pages.pageNumber) * kRecordsPerPage + pages.pageIndex;
  if (library.recordCount > 0) ShowLoadCount(library, ui);
  if (pages.pageIndex != 0) {
    for (std::size_t i = pages.pageIndex; i < kRecordsPerPage; ++i)
      EncodeFiller(Slot(library, i));
    AppendLibraryPage(config, library, ui);
  }
  platform::File& file = library.pages.file;
  if (file.ok() && !file.Close()) ui.FailWorkWrite(file.error());
  file = platform::File();
}

// The file stays open from page to page: opening it afresh for each page cost more than
// writing the page.
void AppendLibraryPage(const Configuration& config, Library& library, StageUi& ui) {
  platform::File& file = library.pages.file;
  if (!file.ok()) {
    file = platform::OpenWorkFile(config.workFiles.pages, platform::OpenMode::Append,
                                  platform::Translation::Binary);
    if (!file.ok()) ui.FailWorkOpen();
  }
  if (file.Write(library.block.data(), kPageBytes) != long(kPageBytes))
    ui.FailWorkWrite(file.error());
}

bool ReadLibraryPage(const Configuration& config, Library& library, unsigned k) {
  platform::File file = platform::OpenWorkFile(config.workFiles.pages, platform::OpenMode::Read,
                                               platform::Translation::Binary);
  if (!file.ok()) return false;
  if (library.block.size() < kPageBytes) library.block.resize(kPageBytes);
  if (!file.Seek(std::int64_t(k) * std::int64_t(kPageBytes))) return false;
  std::size_t got = 0;
  while (got < kPageBytes) {
    long n = file.Read(library.block.data() + got, kPageBytes - got);
    if (n <= 0) return false;
    got += std::size_t(n);
  }
  return true;
}

void ShowMatchCount(const Library& library, StageUi& ui, unsigned k) {
  const std::uint64_t upTo = (std::uint64_t(k) + 1) * kRecordsPerPage;
  ui.ShowCount(RunningCount::RecordsMatched,
               std::uint32_t(std::min<std::uint64_t>(upTo, library.recordCount)));
}

}  // namespace tovik
