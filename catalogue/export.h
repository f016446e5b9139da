// Writers of records in machine-readable forms. Each writes UTF-8 and escapes what its format
// requires; a writer's output file appears whole or not at all (temporary file, then rename).
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/card_record.h"

namespace tovik::catalogue {

enum class ExportFormat { Csv, Json, JsonLines, Sqlite, Html };
std::optional<ExportFormat> ExportFormatNamed(const std::string& name);  // "csv", "json", ...

// One disk of a disk usage report (.dfr) beside a card file.
struct DiskSpaceLine {
  std::string disk;  // UTF-8, trailing blanks removed
  std::uint64_t freeBytes = 0;
  std::uint64_t totalBytes = 0;
};
// The lines of a report; lines that are not report lines are skipped.
std::vector<DiskSpaceLine> ReadDiskReport(const std::string& hostPath);

// Takes records one at a time (in card file order) and ends the output with Finish. Streaming
// formats (CSV, JSON Lines, JSON) hold no more than one record at a time.
class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  virtual void Add(const CardRecord& record) = 0;
  // The disks of the reports beside the card files (SQLite's disks table, the HTML page).
  virtual void AddDisks(const std::string& cardFile, const std::vector<DiskSpaceLine>& disks) = 0;
  // Completes the output; false when it could not be written (then nothing is left behind).
  virtual bool Finish() = 0;
};

// A writer into `hostPath` ("-" for the standard output, not for SQLite). The file is made
// under a temporary name in the same directory and renamed over `hostPath` by Finish; a writer
// destroyed without Finish removes it. nullptr with `error` set when it cannot be made.
std::unique_ptr<RecordWriter> MakeWriter(ExportFormat format, const std::string& hostPath,
                                         std::string* error);

// The columns of CSV, JSON and the SQLite `cards` table, in this order: card_file, card,
// deleted, disk, directory, name, size, date, time, type, category, forum_id, library,
// members, description, text_sample, raw.
extern const std::vector<std::string> kRecordColumns;

}  // namespace tovik::catalogue
