// The FileTable of a scan and the disk state that the later stages of a pass read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovik {

struct FileRecord {
  char name[12];      // directory form: base blank-padded to 8, blank, extension padded to 3
  std::int32_t link;  // byte offset of the file's library entry line, or -1
};
static_assert(sizeof(FileRecord) == 16);

// MAXFILE records, allocated once at start-up (AllocateFileTable), reused for every disk.
extern std::vector<FileRecord> fileTable;
extern unsigned fileCount;  // files found by the current scan; counts past MAXFILE

extern std::string volumeLabel;  // target disk's label, CHARS case, "" when none
extern std::string diskName;     // typed disk name (DISKNO -2); set by the merge for the report

void AllocateFileTable(int maxFile);

// "FOO.TXT" -> "FOO      TXT" (12 bytes).
std::string ToDirectoryForm(const std::string& dottedName);
// "FOO      TXT" -> "FOO.TXT"; a dotted name passes through.
std::string ToDottedName(const std::string& name);

}  // namespace tovik
