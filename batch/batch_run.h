// One run of tovik-batch: its configuration, its targets, the library loaded once, and the
// passes, each target read in a process of its own and merged in command-line order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/disk_names.h"
#include "batch/messages.h"
#include "batch/options.h"
#include "batch/status_line.h"
#include "config/settings.h"
#include "library/library.h"
#include "platform/drive.h"
#include "platform/temporary_directory.h"
#include "scan/file_table.h"

namespace tovik::batch {

// Exit statuses.
constexpr int kAllDone = 0;
constexpr int kUsageOrConfigError = 1;
constexpr int kSomeFailed = 2;

// One target of the run, from its preparation to its merge.
struct Target {
  std::string shown;     // the argument as given, for messages
  std::string walkPath;  // the DOS path the walk starts from
  // A host target: the host directory or image its letter stands for ("" for a DOS path).
  std::string hostRoot;
  char letter = 0;         // the drive of walkPath
  std::string baseName;    // the disk name when the label does not give it
  bool labelRead = false;  // the reading process has told its label
  bool nameTold = false;   // and has been told its name
  std::size_t slot = 0;    // where its work files are
  bool readDone = false;   // its reading process has ended
  DiskName name;
  std::optional<FailReason> failure;
  // What the reading process found.
  std::uint32_t fileCount = 0;
  std::string volumeLabel;
  DiskSpace diskSpace;
};

// One disk of the run: a command-line target, or one DOS partition of a hard-disk image given
// as a target.
struct TargetSpec {
  std::string arg;    // as given
  int partition = 0;  // its DOS partition (from 1); 0: the target as given
};

// The single records of a batch run.
struct BatchRun {
  explicit BatchRun(Options o) : options(std::move(o)), messages(LanguageOfEnvironment()) {}
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  Options options;
  std::vector<TargetSpec> targets;  // the disks, in command-line and partition order
  Messages messages;
  platform::DriveTable drives = platform::DriveTable::FromEnvironment();
  platform::DriveTableInUse drivesInUse{drives};
  Configuration config;
  Pass pass;  // the file table; each reading process fills its own copy
  Library library;
  std::optional<platform::TemporaryDirectory> workDirectory;
  char workLetter = 0;                       // the drive of the work directory, 0: none free
  char cardLetter = 0;                       // the drive of the card file's directory, 0: none
  std::vector<std::string> slotDirectories;  // DOS paths ending in "\"
  StatusLine status;

  // The figures of the summary.
  std::size_t catalogued = 0, failed = 0;
  std::uint64_t cardsAdded = 0, cardsMoved = 0, filesRead = 0;
};

// Reads tovik.cfg (or --config) into run.config and applies the options: 0, or the exit status
// of a configuration error (its message written).
int Configure(BatchRun& run);

// The disks of the targets: a hard-disk image with several DOS partitions stands for each of
// them in turn. Only the partition table is read here; the disks are read by the reading
// processes.
std::vector<TargetSpec> ExpandTargets(const std::vector<std::string>& args);

// The whole program after the options were parsed: the exit status.
int RunBatch(BatchRun& run);

// The program: options, configuration, run; `args` after the program name.
int BatchMain(const std::vector<std::string>& args);

}  // namespace tovik::batch
