#include "batch/batch_run.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "batch/batch_ui.h"
#include "batch/partition_list.h"
#include "cards/card_writer.h"
#include "config/defaults.h"
#include "library/cache.h"
#include "library/matching.h"
#include "merge/card_merge.h"
#include "platform/child_process.h"
#include "platform/dos_path.h"
#include "platform/exit_request.h"
#include "platform/file.h"
#include "platform/partitions.h"
#include "platform/stop_signals.h"
#include "platform/system.h"
#include "report/disk_report.h"
#include "scan/scan.h"
#include "scan/scan_paths.h"
#include "scan/volume_label.h"
#include "text/encoding.h"

namespace tovik::batch {

namespace {

using Clock = std::chrono::steady_clock;

// The status a reading process ends with after an exception it did not expect (EX_SOFTWARE).
constexpr std::int64_t kUnexpectedExceptionStatus = 70;

// A reading process that has said nothing for this long is taken for hung, as a lister run is.
constexpr std::chrono::milliseconds kQuietLimit = kListerQuietLimit;

// The critical errors of whatever runs now go to the UI of that work.
class DiskErrorsTo {
 public:
  explicit DiskErrorsTo(BatchUi& ui) {
    platform::SetCriticalErrorHandler([&ui](int code) { return ui.DiskError(code); });
  }
  ~DiskErrorsTo() { platform::SetCriticalErrorHandler(nullptr); }
  DiskErrorsTo(const DiskErrorsTo&) = delete;
  DiskErrorsTo& operator=(const DiskErrorsTo&) = delete;
};

void Say(BatchRun& run, const std::string& utf8) {
  run.status.Print(utf8);
}

// A UI for the run's own work (the library, the merges): warnings go out at once.
BatchUi RunUi(BatchRun& run, const std::string& shown,
              const platform::StopSignals* stop = nullptr) {
  BatchUi::Hooks hooks;
  hooks.warn = [&run, shown](const std::string& cp932) {
    Say(run, run.messages.StageWarning(shown, Cp932ToUtf8Lossy(cp932)));
  };
  if (stop) hooks.stopRequested = [stop] { return stop->Count() > 0; };
  return BatchUi(std::move(hooks));
}

// --- Configuration -------------------------------------------------------------------------

std::string ShownDosPath(const std::string& dosPath) {
  if (std::optional<std::string> host = platform::ToHostPath(dosPath)) return *host;
  return Cp932ToUtf8Lossy(dosPath);
}

// A host or DOS path of the command line as the DOS path the program uses. A file still to be
// made keeps its name as written, as it would in a DOS path.
std::optional<std::string> CommandLinePath(const std::string& arg) {
  if (platform::DriveOf(arg) != 0) return Utf8ToCp932(arg);
  if (platform::KindOfHostPath(arg) != platform::HostPathKind::Missing)
    return platform::FromHostPath(arg);
  const std::string absolute = platform::AbsoluteHostPath(arg);
  const std::size_t slash = absolute.rfind('/');
  std::optional<std::string> name = Utf8ToCp932(absolute.substr(slash + 1));
  if (!name || name->empty()) return std::nullopt;
  std::string dir = platform::FromHostPath(slash == 0 ? "/" : absolute.substr(0, slash));
  AppendDirectorySeparator(dir);
  return dir + *name;
}

}  // namespace

int Configure(BatchRun& run) {
  Configuration& config = run.config;
  Settings& settings = config.settings;
  const Messages& say = run.messages;
  SetDefaultPaths(config, platform::OwnExecutablePath());
  std::string shownConfig;
  if (run.options.configPath) {
    config.settingsPath = platform::FromHostPath(*run.options.configPath);
    shownConfig = *run.options.configPath;
  } else {
    shownConfig = ShownDosPath(config.settingsPath);
  }
  bool syntaxError = false;
  const bool read =
      ReadSettingsFile(config.settingsPath, config, [&](int line, const std::string& tooLongKey) {
        Say(run, say.ConfigSyntaxError(line));
        if (!tooLongKey.empty()) Say(run, say.ConfigValueTooLong(tooLongKey));
        syntaxError = true;
      });
  if (!read) {
    Say(run, say.ConfigMissing(shownConfig));
    return kUsageOrConfigError;
  }
  if (syntaxError) return kUsageOrConfigError;

  if (run.options.cardPath) {
    std::optional<std::string> card = CommandLinePath(*run.options.cardPath);
    if (!card || card->empty() || card->size() > kPathMax) {
      Say(run, say.CardPathUnusable(*run.options.cardPath));
      return kUsageOrConfigError;
    }
    settings.cardPath = *card;
  }
  if (run.options.level) settings.MRGLEVEL = *run.options.level;
  if (run.options.setNames) {
    std::optional<std::string> names = Utf8ToCp932(*run.options.setNames);
    if (!names || names->size() > kDialogValueMax) {
      Say(run, say.ConfigValueTooLong("--sets"));
      return kUsageOrConfigError;
    }
    settings.librarySetNames = *names;
    settings.librarySetGiven = true;
  }
  // As the program completes it: the cache file's name in the SCANDLIB directory.
  if (!settings.cachePath.empty()) settings.cachePath += "tovikpsl.tmp";
  config.listInProcess = true;
  config.readingProcesses = std::max(run.options.jobs, 1u);
  return 0;
}

namespace {

// The card file's directory as a drive of its own: each merge and report update then finds its
// files from that drive's root, instead of looking up every directory from the host root down
// again. The files are the same host files, so the lock and the names stay those of the card
// file as given. A directory that cannot be found keeps the path as it is.
void GiveTheCardFileADrive(BatchRun& run) {
  std::string& cardPath = run.config.settings.cardPath;
  const platform::PathParts parts = platform::SplitPath(cardPath);
  const std::optional<std::string> dir =
      platform::ToHostPath(parts.drive + (parts.dir.empty() ? "." : parts.dir));
  if (!dir || platform::KindOfHostPath(*dir) != platform::HostPathKind::Directory) return;
  for (char letter = 'Y'; letter > 'C'; --letter) {
    if (letter == run.workLetter || run.drives.MappingOf(letter)) continue;
    run.cardLetter = letter;
    run.drives.Map(letter, platform::AbsoluteHostPath(*dir));
    cardPath = std::string(1, letter) + ":\\" + parts.name + parts.ext;
    return;
  }
}

// --- Targets -------------------------------------------------------------------------------

// The letter a host target is read as: A:, else the first letter the environment leaves free.
std::optional<char> FreeLetter(BatchRun& run) {
  for (char letter : std::string("ABDEFGHIJKLMNOPQRSTUVWXY")) {
    if (letter != run.workLetter && letter != run.cardLetter && !run.drives.MappingOf(letter))
      return letter;
  }
  return std::nullopt;
}

// The drives a target's pass sees: the environment's, the work drive, the target's letter.
platform::DriveTable TargetDrives(const BatchRun& run) {
  platform::DriveTable table = platform::DriveTable::FromEnvironment();
  if (run.workLetter) table.Map(run.workLetter, run.workDirectory->hostPath());
  return table;
}

// The configuration of one target's pass: the run's, with its disk name and its work files.
Configuration ConfigurationFor(const BatchRun& run, const Target& target, std::size_t slot) {
  Configuration config = run.config;
  config.settings.DISKNO = target.name.diskNumber;
  const WorkFiles own = WorkFilesIn(run.slotDirectories[slot]);
  config.workFiles.listing = own.listing;
  config.workFiles.newCards = own.newCards;
  return config;
}

// Works out what a target is and where its pass starts, without touching its disk: the
// reading process reads it, so that a disk that hangs or crashes its reader ends only that
// process.
Target Prepare(BatchRun& run, std::size_t index) {
  const TargetSpec& spec = run.targets[index];
  const std::string& arg = spec.arg;
  Target target;
  target.shown = spec.partition ? arg + "#" + std::to_string(spec.partition) : arg;
  const Settings& settings = run.config.settings;
  if (platform::DriveOf(arg) != 0) {
    std::optional<std::string> dos = Utf8ToCp932(arg);
    if (!dos) {
      target.failure = FailReason{FailReason::Kind::NotShiftJis};
      return target;
    }
    target.walkPath = *dos;
    target.letter = TargetDrive(*dos);
    target.baseName = BaseDiskName(settings, LastComponent(*dos, true, false), true,
                                   std::string(1, target.letter));
    return target;
  }
  platform::HostPathKind kind = platform::KindOfHostPath(arg);
  std::string file = arg;
  int partition = spec.partition;
  // "system.hdi#2" names a partition as a drive mapping does.
  if (kind == platform::HostPathKind::Missing) {
    if (std::optional<platform::PartitionPath> split = platform::SplitPartitionPath(arg)) {
      file = split->file;
      partition = split->dosNumber;
      kind = platform::HostPathKind::RegularFile;
    }
  }
  if (kind == platform::HostPathKind::Missing) {
    target.failure = FailReason{FailReason::Kind::Missing};
    return target;
  }
  if (kind == platform::HostPathKind::Other) {
    target.failure = FailReason{FailReason::Kind::NotDiskOrDirectory};
    return target;
  }
  std::optional<char> free = FreeLetter(run);
  if (!free) {
    target.failure = FailReason{FailReason::Kind::StartFailed};
    return target;
  }
  target.letter = *free;
  const std::string host = platform::AbsoluteHostPath(file);
  target.hostRoot = partition ? host + "#" + std::to_string(partition) : host;
  target.walkPath = std::string(1, target.letter) + ":\\";
  const bool image = kind == platform::HostPathKind::RegularFile;
  target.baseName = BaseDiskName(settings, LastComponent(host, false, image), false,
                                 std::string(1, target.letter));
  if (partition) target.baseName = PartitionDiskName(target.baseName, partition);
  return target;
}

// Gives the next targets in command-line order their disk names, as far as their labels are
// known: a name depends on the names before it.
void NameInOrder(BatchRun& run, DiskNamer& namer, std::vector<Target>& targets, std::size_t& named,
                 std::size_t started) {
  for (; named < started; ++named) {
    Target& target = targets[named];
    // A target that cannot be read takes no name from the others.
    if (target.failure) continue;
    if (!target.labelRead) return;
    std::optional<NameCollision> collision;
    target.name = namer.Next(named, target.volumeLabel, target.baseName, target.shown, collision);
    if (collision) {
      Say(run, run.messages.Collision(target.shown, Cp932ToUtf8Lossy(collision->wanted),
                                      collision->earlier, Cp932ToUtf8Lossy(target.name.typedName)));
    }
    target.nameTold = true;
  }
}

// --- Reading, in the target's own process ---------------------------------------------------

// The lines a reading process sends: "B files" while it works, then "D ..." or "F ...".
std::string DoneLine(const Pass& pass) {
  const DiskSpace& s = pass.diskSpace;
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "D %u %u %u %u %u ", pass.fileCount, s.totalClusters,
                s.freeClusters, s.sectorsPerCluster, s.bytesPerSector);
  return numbers + pass.volumeLabel;
}

std::string FailLine(const FailReason& r) {
  return "F " + std::to_string(int(r.kind)) + " " + std::to_string(r.number) + " " +
         std::to_string(r.limit) + " " + r.text;
}

std::string NameLine(const DiskName& name) {
  return "N " + std::to_string(name.diskNumber) + " " + name.typedName;
}

int ReadTarget(BatchRun& run, const Target& target, Configuration& config,
               platform::ParentChannel& channel) {
  BatchUi::Hooks hooks;
  hooks.warn = [&channel](const std::string& cp932) { channel.Send("W " + cp932); };
  hooks.heartbeat = [&channel](std::uint32_t files) { channel.Send("B " + std::to_string(files)); };
  BatchUi ui(std::move(hooks));
  DiskErrorsTo errors(ui);
  Pass& pass = run.pass;
  pass.target = target.walkPath;
  pass.fileCount = 0;
  pass.volumeLabel.clear();
  auto failOnDiskError = [&] {
    if (ui.diskError()) throw TargetFailed{ReasonOfDiskError(*ui.diskError())};
  };
  try {
    // The label decides the disk's name, which the parent gives in command-line order; reading
    // it also shows whether the disk can be read at all.
    const std::string label = ReadVolumeLabel(config.settings, target.letter);
    failOnDiskError();
    if (!platform::Drives().For(target.walkPath).IsDirectory(target.walkPath))
      throw TargetFailed{{FailReason::Kind::Missing}};
    if (!channel.Send("L " + label)) return 1;
    const std::optional<std::string> name = channel.Listen();
    int diskNumber = 0;
    int used = 0;
    if (!name || std::sscanf(name->c_str(), "N %d %n", &diskNumber, &used) < 1) return 1;
    config.settings.DISKNO = diskNumber;
    pass.diskName = name->substr(std::size_t(used));
    // The threads that read the files ahead of the listing build the cards after it.
    ListerWorker worker;
    try {
      ScanTarget(config, pass, ui, worker);
    } catch (const ExitRequest&) {
      if (ui.overflow())
        throw TargetFailed{{FailReason::Kind::TooManyFiles, std::int64_t(*ui.overflow()),
                            config.settings.MAXFILE}};
      throw;
    }
    failOnDiskError();
    ReadDiskFree(pass);
    MatchLibrary(config, run.library, pass, ui);
    WriteCards(config, run.library, pass, ui,
               config.listInProcess ? &worker.InProcessReaders(config) : nullptr);
    failOnDiskError();
  } catch (const TargetFailed& failed) {
    channel.Send(FailLine(failed.reason));
    return 1;
  } catch (const ExitRequest& request) {
    channel.Send(FailLine({FailReason::Kind::ReaderEnded, request.status}));
    return 1;
  }
  channel.Send(DoneLine(pass));
  return 0;
}

// The slot of a target: where its work files wait for its merge.
std::size_t SlotOf(const BatchRun& run, std::size_t index) {
  return index % run.slotDirectories.size();
}

// A reading process: reads each target the parent names ("T index") until the parent is done.
int ServeTargets(BatchRun& run, platform::ParentChannel& channel) {
  while (const std::optional<std::string> line = channel.Listen()) {
    std::size_t index = 0;
    if (std::sscanf(line->c_str(), "T %zu", &index) != 1 || index >= run.targets.size()) return 1;
    Target target = Prepare(run, index);
    Configuration config = ConfigurationFor(run, target, SlotOf(run, index));
    // The card writer appends: what a failed target left in the slot must go first.
    platform::RemoveFile(config.workFiles.newCards);
    // A host target is read as the root of its letter, in this process's own drive table.
    std::optional<platform::DriveTable> table;
    std::optional<platform::DriveTableInUse> drives;
    if (!target.hostRoot.empty()) {
      table = TargetDrives(run);
      table->Map(target.letter, target.hostRoot);
      drives.emplace(*table);
    }
    ReadTarget(run, target, config, channel);
  }
  return 0;
}

// --- The parent's side ----------------------------------------------------------------------

// A reading process that reads one target after another, so that a target costs no process
// start. A crash or a hang ends it, and a new one takes its place for the next target.
struct Reader {
  std::optional<platform::ChildProcess> child;
  std::optional<std::size_t> index;  // the target it reads; none while it waits for one
  Clock::time_point lastHeard;
  std::uint32_t filesSoFar = 0;
  bool answered = false;  // the target's "D" or "F" line came
  bool open = true;       // its pipe may still bring lines
  bool nameSent = false;  // the disk name it waits for after the label
};

// Takes in one line of what a reading process says of its target.
void Hear(BatchRun& run, Target& target, Reader& reading, const std::string& line) {
  reading.lastHeard = Clock::now();
  if (line.size() < 2) return;
  const std::string rest = line.substr(2);
  switch (line[0]) {
    case 'B':
      reading.filesSoFar = std::uint32_t(std::strtoul(rest.c_str(), nullptr, 10));
      break;
    case 'W':
      Say(run, run.messages.StageWarning(target.shown, Cp932ToUtf8Lossy(rest)));
      break;
    case 'L':
      target.volumeLabel = rest;
      target.labelRead = true;
      break;
    case 'D': {
      unsigned values[5] = {};
      int used = 0;
      if (std::sscanf(rest.c_str(), "%u %u %u %u %u %n", &values[0], &values[1], &values[2],
                      &values[3], &values[4], &used) < 5)
        break;
      target.fileCount = values[0];
      target.diskSpace = {std::uint16_t(values[1]), std::uint16_t(values[2]),
                          std::uint16_t(values[3]), std::uint16_t(values[4])};
      target.volumeLabel = rest.substr(std::size_t(used));
      reading.answered = true;
      break;
    }
    case 'F': {
      long kind = 0, number = 0, limit = 0;
      int used = 0;
      std::sscanf(rest.c_str(), "%ld %ld %ld %n", &kind, &number, &limit, &used);
      // A kind this program does not know means a line it did not write.
      const bool known = kind >= 0 && kind <= long(FailReason::Kind::StartFailed);
      target.failure = known
                           ? FailReason{FailReason::Kind(kind), number, limit,
                                        used > 0 ? rest.substr(std::size_t(used)) : ""}
                           : FailReason{FailReason::Kind::ReaderEnded, kUnexpectedExceptionStatus};
      reading.answered = true;
      break;
    }
    default:  // "error ...": an exception the stages did not expect
      target.failure = FailReason{FailReason::Kind::ReaderEnded, kUnexpectedExceptionStatus};
      reading.answered = true;
      break;
  }
}

// Where a rescue file is, for the user: its host path.
std::string ShownRescue(const std::string& dosPath) {
  return dosPath.empty() ? "" : ShownDosPath(dosPath);
}

// New cards that reached neither the card file nor a rescue file stay in their work file: the
// work directory is then kept, and the message names the file.
void KeepUnsavedCards(BatchRun& run, Target& target, const MergeRequest& merge) {
  if (!platform::FileExists(merge.newCardsPath)) return;
  run.workDirectory->Keep();
  target.failure->text = ShownDosPath(merge.newCardsPath);
}

// Merges a target that was read, and updates the report, as a pass does under the lock.
void MergeTarget(BatchRun& run, Target& target, std::size_t slot,
                 const platform::StopSignals& stop) {
  const Configuration config = ConfigurationFor(run, target, slot);
  Pass pass;
  pass.target = target.walkPath;
  pass.volumeLabel = target.volumeLabel;
  pass.diskName = target.name.typedName;
  pass.diskSpace = target.diskSpace;
  BatchUi ui = RunUi(run, target.shown, &stop);
  DiskErrorsTo errors(ui);
  try {
    const MergeRequest merge = MergeRequestFor(config, pass);
    std::string rescuedTo;
    std::optional<platform::CardFileLock> lock = LockCardFileForPass(merge, ui, &rescuedTo);
    if (!lock) {
      target.failure =
          FailReason{FailReason::Kind::CardFileNotWritten, 0, 0, ShownRescue(rescuedTo)};
      KeepUnsavedCards(run, target, merge);
      return;
    }
    const MergeResult result = MergeCards(merge, ui);
    pass.diskName = result.diskName;
    const bool reported = UpdateDiskReport(config, pass, ui);
    if (result.failed) {
      target.failure =
          FailReason{FailReason::Kind::CardFileNotWritten, 0, 0, ShownRescue(result.rescuedTo)};
      KeepUnsavedCards(run, target, merge);
      return;
    }
    run.cardsAdded += result.cardsAdded;
    run.cardsMoved += result.cardsMoved;
    if (!reported) target.failure = FailReason{FailReason::Kind::ReportNotUpdated};
  } catch (const TargetFailed& failed) {
    target.failure = failed.reason;
  }
  // The merge took the new cards; the slot's listing goes with the next target's walk.
}

void ShowProgress(BatchRun& run, std::size_t done, const std::vector<Reader>& readers,
                  Clock::time_point started, bool force = false) {
  std::uint64_t files = run.filesRead;
  for (const Reader& r : readers)
    if (r.index) files += r.filesSoFar;
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  const std::size_t total = run.targets.size();
  const double left = done > 0 ? elapsed / double(done) * double(total - done) : -1;
  run.status.Show(run.messages.Progress(done, total, files, run.filesRead, elapsed, left), force);
}

// The targets of a run from their start to their merge: at most `jobs` read at once, named in
// command-line order as their labels come in, merged one at a time in that order.
class Schedule {
 public:
  Schedule(BatchRun& run, const platform::StopSignals& stop)
      : run_(run),
        stop_(stop),
        targets_(run.targets.size()),
        readers_(run.options.jobs),
        namer_(run.options.diskNames, run.options.firstNumber),
        started_(Clock::now()) {}

  void Run() {
    const std::size_t total = targets_.size();
    while (merged_ < total) {
      StartWhatMay();
      NameWhatMay();
      if (MergeNext()) continue;
      if (Busy() == 0) {
        if (stop_.Count() > 0 || next_ == total) break;
        continue;
      }
      if (stop_.Count() > 1) {
        // Asked twice: the readings end now; what was merged stays.
        for (Reader& r : readers_)
          if (r.index && r.child) r.child->Kill();
        break;
      }
      Listen(std::chrono::milliseconds(100));
      ShowProgress(run_, merged_, readers_, started_);
    }
  }

  std::size_t merged() const { return merged_; }

 private:
  std::size_t Busy() const {
    return std::size_t(std::count_if(readers_.begin(), readers_.end(),
                                     [](const Reader& r) { return r.index.has_value(); }));
  }

  // Hands a target to a reader, starting the reader's process when it has none (or lost it).
  bool Hand(Reader& reader, std::size_t index) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!reader.child) {
        BatchRun& run = run_;
        reader.child = platform::ChildProcess::Start(
            [&run](platform::ParentChannel& channel) { return ServeTargets(run, channel); });
        reader.open = true;
        if (!reader.child) return false;
      }
      if (reader.child->Tell("T " + std::to_string(index))) {
        reader.index = index;
        reader.lastHeard = Clock::now();
        reader.filesSoFar = 0;
        reader.answered = false;
        reader.nameSent = false;
        return true;
      }
      reader.child.reset();  // it is gone: a new one
    }
    return false;
  }

  // Starts what may start: a slot is free until its target is merged, so the next targets are
  // read while the one before them is merged.
  void StartWhatMay() {
    for (Reader& reader : readers_) {
      if (reader.index) continue;
      while (stop_.Count() == 0 && next_ < targets_.size() && next_ - merged_ < SlotCount()) {
        Target& target = targets_[next_] = Prepare(run_, next_);
        target.slot = SlotOf(run_, next_);
        const std::size_t index = next_++;
        if (target.failure) continue;
        if (!Hand(reader, index)) target.failure = FailReason{FailReason::Kind::StartFailed};
        break;
      }
    }
  }

  std::size_t SlotCount() const { return run_.slotDirectories.size(); }

  // The names whose labels are in, in order; a reader waits for its target's name.
  void NameWhatMay() {
    NameInOrder(run_, namer_, targets_, named_, next_);
    for (Reader& r : readers_) {
      if (!r.index || r.nameSent || !targets_[*r.index].nameTold) continue;
      r.nameSent = true;
      r.lastHeard = Clock::now();
      r.child->Tell(NameLine(targets_[*r.index].name));  // one gone shows as its pipe's end
    }
  }

  // True while the next target to be named is being read and has not told its label yet.
  bool NextNameComing() const {
    if (named_ >= next_ || targets_[named_].failure || targets_[named_].labelRead) return false;
    for (const Reader& r : readers_)
      if (r.index == named_) return !r.answered;
    return false;
  }

  // Merges, or reports, the target whose turn it is, once its reading is over.
  bool MergeNext() {
    if (merged_ == next_) return false;
    Target& target = targets_[merged_];
    if (!target.failure && !target.readDone) return false;
    // The reading that follows goes on during the merge only once it has its name, and its
    // label is a moment away: wait for it that moment.
    const Clock::time_point until = Clock::now() + kLabelWait;
    while (NextNameComing() && Clock::now() < until) {
      Listen(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) +
             std::chrono::milliseconds(1));
      NameWhatMay();
    }
    if (!target.failure) {
      run_.filesRead +=
          std::min<std::uint64_t>(target.fileCount, std::uint64_t(run_.config.settings.MAXFILE));
      MergeTarget(run_, target, target.slot, stop_);
    }
    if (target.failure) {
      // Nothing of a target that failed stays behind.
      const Configuration config = ConfigurationFor(run_, target, target.slot);
      platform::RemoveFile(config.workFiles.listing);
      platform::RemoveFile(config.workFiles.newCards);
      Say(run_, run_.messages.TargetFailed(target.shown, *target.failure));
      ++run_.failed;
    } else {
      ++run_.catalogued;
    }
    ++merged_;
    ShowProgress(run_, merged_, readers_, started_, true);
    return true;
  }

  // Takes in what the readers say within `timeout`. A reader whose process ended, or that was
  // silent too long and is ended, fails its target and is started again for the next one.
  void Listen(std::chrono::milliseconds timeout) {
    // Only the pipes that may still bring lines: a closed one is always ready.
    std::vector<Reader*> listening;
    std::vector<platform::ChildProcess*> children;
    for (Reader& r : readers_) {
      if (!r.child || !r.open) continue;
      listening.push_back(&r);
      children.push_back(&*r.child);
    }
    for (std::size_t i : platform::WaitForChildren(children, timeout)) {
      Reader& r = *listening[i];
      std::vector<std::string> lines;
      r.open = r.child->TakeLines(lines);
      if (r.index)
        for (const std::string& line : lines) Hear(run_, targets_[*r.index], r, line);
      if (r.open) continue;
      const int status = r.child->Wait();
      r.child.reset();
      if (r.index && !r.answered) {
        targets_[*r.index].failure = FailReason{FailReason::Kind::ReaderEnded, status};
        r.answered = true;
      }
    }
    for (Reader& r : readers_) {
      if (!r.index || r.answered) continue;
      // Waiting for its name is waiting for the readings before it, not a hang.
      const bool waiting = targets_[*r.index].labelRead && !r.nameSent;
      if (waiting || Clock::now() - r.lastHeard <= kQuietLimit) continue;
      r.child.reset();  // ended and reaped
      targets_[*r.index].failure =
          FailReason{FailReason::Kind::NoProgress,
                     std::chrono::duration_cast<std::chrono::seconds>(kQuietLimit).count()};
      r.answered = true;
    }
    // A reading that said its last is over: the reader takes the next target, while the cards
    // wait in their slot for their turn.
    for (Reader& r : readers_) {
      if (!r.index || !r.answered) continue;
      targets_[*r.index].readDone = true;
      r.index.reset();
      // With no target left to hand out, a reader ends while the merges go on, instead of
      // being ended after them.
      if (next_ >= targets_.size() && r.child) r.child->EndTelling();
    }
  }

  // Long enough for a reading process to read a floppy's label.
  static constexpr std::chrono::milliseconds kLabelWait{50};

  BatchRun& run_;
  const platform::StopSignals& stop_;
  std::vector<Target> targets_;
  std::vector<Reader> readers_;
  DiskNamer namer_;
  std::size_t next_ = 0, named_ = 0, merged_ = 0;
  const Clock::time_point started_;
};

}  // namespace

std::vector<TargetSpec> ExpandTargets(const std::vector<std::string>& args) {
  std::vector<TargetSpec> out;
  for (const std::string& arg : args) {
    const int count = platform::DriveOf(arg) == 0 &&
                              platform::KindOfHostPath(arg) == platform::HostPathKind::RegularFile
                          ? platform::DosPartitionCount(arg)
                          : 0;
    // A disk of one DOS partition keeps the name it had as a floppy has it.
    if (count < 2) {
      out.push_back({arg, 0});
      continue;
    }
    for (int n = 1; n <= count; ++n) out.push_back({arg, n});
  }
  return out;
}

int RunBatch(BatchRun& run) {
  const Messages& say = run.messages;
  if (const int status = Configure(run)) return status;
  run.targets = ExpandTargets(run.options.targets);
  if (run.options.diskNames == DiskNameRule::Number &&
      run.options.firstNumber + long(run.targets.size()) - 1 > kLastDiskNumber) {
    platform::WriteStderrUtf8(say.Usage({UsageError::Kind::NumbersPastLimit, "--disk-name",
                                         std::to_string(run.options.firstNumber)}));
    return kUsageOrConfigError;
  }

  platform::IoError err = platform::IoError::None;
  run.workDirectory =
      platform::TemporaryDirectory::Create(run.config.settings.workDirectory, "tovik-batch.", &err);
  if (!run.workDirectory) {
    Say(run, say.WorkDirectoryUnusable(ShownDosPath(run.config.settings.workDirectory),
                                       platform::Describe(err)));
    return kUsageOrConfigError;
  }
  // The work directory is a drive of its own, so that a work file's path is found from that
  // drive's root and never through a busy directory such as /tmp. The library's work files
  // serve every target; each target lists and writes its cards in its own slot, kept until the
  // target is merged.
  std::string workRoot = run.workDirectory->dosPath();
  for (char letter = 'Z'; letter > 'C'; --letter) {
    if (run.drives.MappingOf(letter)) continue;
    run.workLetter = letter;
    run.drives.Map(letter, run.workDirectory->hostPath());
    workRoot = std::string(1, letter) + ":\\";
    break;
  }
  run.config.workFiles = WorkFilesIn(workRoot);
  GiveTheCardFileADrive(run);
  const std::size_t slots = std::size_t(run.options.jobs) * 2;
  for (std::size_t i = 0; i < slots; ++i) {
    const std::string name = std::to_string(i + 1);
    if (!run.workDirectory->MakeSubdirectory(name)) {
      Say(run, say.WorkDirectoryUnusable(run.workDirectory->hostPath(), "mkdir"));
      return kUsageOrConfigError;
    }
    run.slotDirectories.push_back(workRoot + name + "\\");
  }
  run.status.Enable(!run.options.quiet && platform::StderrIsTerminal());
  platform::StopSignals stop;

  AllocateFileTable(run.pass.fileTable, run.config.settings.MAXFILE);
  run.library.block.assign(kLibraryBlockBytes, 0);
  {
    BatchUi ui = RunUi(run, "");
    DiskErrorsTo errors(ui);
    try {
      LoadLibrary(run.config, run.library, ui);
      run.library.reloadPending = false;
    } catch (const TargetFailed&) {
      Say(run, say.LibraryNotLoaded());
      return kUsageOrConfigError;
    } catch (const ExitRequest&) {
      Say(run, say.LibraryNotLoaded());
      return kUsageOrConfigError;
    }
  }

  Schedule schedule(run, stop);
  schedule.Run();
  const std::size_t total = run.targets.size(), merged = schedule.merged();

  run.status.Clear();
  if (stop.First() != 0) {
    Say(run, say.Stopped(stop.First(), total - merged));
  }
  if (!run.options.quiet) {
    Say(run, say.Summary(run.catalogued, run.cardsAdded, run.cardsMoved, run.failed));
  }
  if (stop.First() != 0) return 128 + stop.First();
  return run.failed > 0 ? kSomeFailed : kAllDone;
}

int BatchMain(const std::vector<std::string>& args) {
  ParsedOptions parsed = ParseOptions(args);
  const Messages say(LanguageOfEnvironment());
  if (parsed.options.help) {
    std::fputs(say.Help().c_str(), stdout);
    return kAllDone;
  }
  if (parsed.options.version) {
    std::fputs(say.Version().c_str(), stdout);
    return kAllDone;
  }
  if (parsed.error) {
    platform::WriteStderrUtf8(say.Usage(*parsed.error));
    // Its statuses are those of a query: 1 says an image has nothing DOS reads.
    return parsed.options.listPartitions ? kSomeFailed : kUsageOrConfigError;
  }
  if (parsed.options.listPartitions) return ListPartitions(say, parsed.options.targets);
  BatchRun run(std::move(parsed.options));
  return RunBatch(run);
}

}  // namespace tovik::batch
