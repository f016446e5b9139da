// The FileTable of a scan and the disk state that the later stages of a pass read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/text_samples.h"

namespace tovik {

struct FileRecord {
  char name[12];      // directory form: base blank-padded to 8, blank, extension padded to 3
  std::int32_t link;  // byte offset of the file's library entry line, or -1
};
static_assert(sizeof(FileRecord) == 16);

// The free-space figures of the target drive, as the DOS call gives them; zero at start.
struct DiskSpace {
  std::uint16_t totalClusters = 0;
  std::uint16_t freeClusters = 0;
  std::uint16_t sectorsPerCluster = 0;
  std::uint16_t bytesPerSector = 0;
};

// One pass over one disk: what the walk finds and what the later stages read of it.
struct Pass {
  std::string target;  // the target path the walk starts from
  // MAXFILE records, allocated once at start-up (AllocateFileTable), reused for every disk.
  std::vector<FileRecord> fileTable;
  unsigned fileCount = 0;   // files found by the walk; counts past MAXFILE
  std::string volumeLabel;  // the target disk's label, CHARS case, "" when none
  std::string diskName;     // typed disk name (DISKNO -2); set by the merge for the report
  DiskSpace diskSpace;
  // Lister runs so far, which turn the activity mark over; kept from disk to disk.
  std::uint16_t listerRuns = 0;
  // Directory headers written to this pass's listing; the samples the listing in process took.
  std::size_t headersWritten = 0;
  TextSamples textSamples;
};

void AllocateFileTable(std::vector<FileRecord>& table, int maxFile);

// "FOO.TXT" -> "FOO      TXT" (12 bytes).
std::string ToDirectoryForm(const std::string& dottedName);
// "FOO      TXT" -> "FOO.TXT"; a dotted name passes through.
std::string ToDottedName(const std::string& name);

}  // namespace tovik
