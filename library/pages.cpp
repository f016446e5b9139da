#include "library/pages.h"

#include <algorithm>

#include "app/run_control.h"
#include "app/screens.h"
#include "config/settings.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "library/library_texts.h"
#include "platform/file.h"

namespace tovik {


namespace {

std::uint16_t pageNumber = 0;  // full pages appended in this load
std::uint16_t pageIndex = 0;   // next free slot of the page in libraryBlock
unsigned escPollCounter = 0;   // kept for the whole run

std::uint8_t* Slot(std::size_t i) {
  return libraryBlock.data() + i * kRecordBytes;
}

// The text PutULong gives for a count in 6 columns, made without a formatted print: the count
// is drawn tens of thousands of times in a load.
void ShowLoadCount() {
  std::uint32_t n = std::uint32_t(pageNumber) * kRecordsPerPage + pageIndex;
  char text[16];
  char* p = text + sizeof text - 1;
  *p = '\0';
  do {
    *--p = char('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (p > text + sizeof text - 1 - 6) *--p = ' ';
  SetTextAttr(7);
  GotoXY(51, 21);
  PutText(p);
}

}  // namespace

void StartLibraryPages() {
  platform::RemoveFile(workFiles.pages);
  pageNumber = 0;
  pageIndex = 0;
  if (libraryBlock.size() < kPageBytes) libraryBlock.resize(kPageBytes);
}

void AddLibraryRecord(const LibraryRecord& record) {
  EncodeRecord(record, Slot(pageIndex));
  if (++pageIndex == kRecordsPerPage) {
    AppendLibraryPage();
    ++pageNumber;
    pageIndex = 0;
  }
  // The count is redrawn with every tenth record, before the ESC poll, and when the load
  // ends: the screen is the same whenever it can be seen (at a key wait), while drawing it
  // for every record would cost more than reading the lists.
  if (++escPollCounter < 10) return;
  escPollCounter = 0;
  ShowLoadCount();
  if (!EscPressed()) return;
  if (ConfirmQuit() == 0) throw ExitRequest{0};
  ClearMessageArea();
  ShowMessageAt(library_texts::kLoading, 21, 6);
  ShowLoadCount();
}

void FinishLibraryPages() {
  libraryRecordCount = std::uint32_t(pageNumber) * kRecordsPerPage + pageIndex;
  if (libraryRecordCount > 0) ShowLoadCount();
  if (pageIndex == 0) return;
  for (std::size_t i = pageIndex; i < kRecordsPerPage; ++i) EncodeFiller(Slot(i));
  AppendLibraryPage();
}

void AppendLibraryPage() {
  platform::File file = platform::OpenWorkFile(workFiles.pages, platform::OpenMode::Append,
                                               platform::Translation::Binary);
  if (!file.ok()) FailWorkOpen();
  if (file.Write(libraryBlock.data(), kPageBytes) != long(kPageBytes)) FailWorkWrite(file.error());
  if (!file.Close()) FailWorkWrite(file.error());
}

bool ReadLibraryPage(unsigned k) {
  platform::File file = platform::OpenWorkFile(workFiles.pages, platform::OpenMode::Read,
                                               platform::Translation::Binary);
  if (!file.ok()) return false;
  if (libraryBlock.size() < kPageBytes) libraryBlock.resize(kPageBytes);
  if (!file.Seek(std::int64_t(k) * std::int64_t(kPageBytes))) return false;
  std::size_t got = 0;
  while (got < kPageBytes) {
    long n = file.Read(libraryBlock.data() + got, kPageBytes - got);
    if (n <= 0) return false;
    got += std::size_t(n);
  }
  return true;
}

void ShowMatchCount(unsigned k) {
  SetTextAttr(7);
  GotoXY(51, 19);
  const std::uint64_t upTo = (std::uint64_t(k) + 1) * kRecordsPerPage;
  PutULong(std::uint32_t(std::min<std::uint64_t>(upTo, libraryRecordCount)), 6);
}

}  // namespace tovik
