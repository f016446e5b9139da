#include "batch/batch_run.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "batch/batch_ui.h"
#include "cards/card_writer.h"
#include "config/defaults.h"
#include "library/cache.h"
#include "library/matching.h"
#include "merge/card_merge.h"
#include "platform/child_process.h"
#include "platform/dos_path.h"
#include "platform/exit_request.h"
#include "platform/file.h"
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

// A reading process that has said nothing for this long is taken for hung, as a lister run is.
constexpr std::chrono::milliseconds kQuietLimit = kListerQuietLimit;

bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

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
  if (HasDriveLetter(arg)) return Utf8ToCp932(arg);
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
  const bool read = ReadSettingsFile(
      config.settingsPath, config, [&](int line, const std::string& tooLongKey) {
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
  return 0;
}

namespace {

// --- Targets -------------------------------------------------------------------------------

// The letter a host target is read as: A:, else the first letter the environment leaves free.
std::optional<char> FreeLetter(BatchRun& run) {
  for (char letter : std::string("ABDEFGHIJKLMNOPQRSTUVWXY")) {
    if (letter != run.workLetter && !run.drives.MappingOf(letter)) return letter;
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
  const std::string& arg = run.options.targets[index];
  Target target;
  target.shown = arg;
  const Settings& settings = run.config.settings;
  if (HasDriveLetter(arg)) {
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
  const platform::HostPathKind kind = platform::KindOfHostPath(arg);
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
  const std::string host = platform::AbsoluteHostPath(arg);
  target.drives = TargetDrives(run);
  target.drives->Map(target.letter, host);
  target.walkPath = std::string(1, target.letter) + ":\\";
  const bool image = kind == platform::HostPathKind::RegularFile;
  target.baseName = BaseDiskName(settings, LastComponent(host, false, image), false,
                                 std::string(1, target.letter));
  return target;
}

// Gives the next targets in command-line order their disk names, as far as their labels are
// known: a name depends on the names before it.
void NameInOrder(BatchRun& run, DiskNamer& namer, std::vector<Target>& targets,
                 std::size_t& named, std::size_t started) {
  for (; named < started; ++named) {
    Target& target = targets[named];
    // A target that cannot be read takes no name from the others.
    if (target.failure) continue;
    if (!target.labelRead) return;
    std::optional<NameCollision> collision;
    target.name = namer.Next(named, target.volumeLabel, target.baseName, target.shown, collision);
    if (collision) {
      Say(run, run.messages.Collision(target.shown, Cp932ToUtf8Lossy(collision->wanted),
                                      collision->earlier,
                                      Cp932ToUtf8Lossy(target.name.typedName)));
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
  hooks.heartbeat = [&channel](std::uint32_t files) {
    channel.Send("B " + std::to_string(files));
  };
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
    try {
      ScanTarget(config, pass, ui);
    } catch (const ExitRequest&) {
      if (ui.overflow())
        throw TargetFailed{{FailReason::Kind::TooManyFiles, std::int64_t(*ui.overflow()),
                            config.settings.MAXFILE}};
      throw;
    }
    failOnDiskError();
    ReadDiskFree(pass);
    MatchLibrary(config, run.library, pass, ui);
    WriteCards(config, run.library, pass, ui);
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

// --- The parent's side ----------------------------------------------------------------------

struct Reading {
  std::size_t index;
  std::size_t slot;
  platform::ChildProcess child;
  Clock::time_point lastHeard;
  std::uint32_t filesSoFar = 0;
  bool answered = false;  // its "D" or "F" line came
  bool open = true;       // its pipe may still bring lines
  bool nameSent = false;  // the disk name it waits for after its label
};

// Takes in what a reading process said; true once it has said its last.
void Hear(BatchRun& run, Target& target, Reading& reading, const std::string& line) {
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
      target.failure = FailReason{FailReason::Kind(kind), number, limit,
                                  used > 0 ? rest.substr(std::size_t(used)) : ""};
      reading.answered = true;
      break;
    }
    default:  // "error ...": an exception the stages did not expect
      target.failure = FailReason{FailReason::Kind::ReaderEnded, 70};
      reading.answered = true;
      break;
  }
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
    std::optional<platform::CardFileLock> lock = LockCardFileForPass(merge, ui);
    if (!lock) {
      target.failure = FailReason{FailReason::Kind::CardFileNotWritten};
      return;
    }
    const MergeResult result = MergeCards(merge, run.cardIndex, ui);
    pass.diskName = result.diskName;
    const bool reported = UpdateDiskReport(config, pass, ui);
    if (result.failed) {
      target.failure = FailReason{FailReason::Kind::CardFileNotWritten, 0, 0,
                                  Cp932ToUtf8Lossy(result.rescuedTo)};
      return;
    }
    run.cardsAdded += result.cardsAdded;
    run.cardsMoved += result.cardsMoved;
    if (!reported) target.failure = FailReason{FailReason::Kind::ReportNotUpdated};
  } catch (const TargetFailed& failed) {
    target.failure = failed.reason;
  }
  platform::RemoveFile(config.workFiles.listing);
  platform::RemoveFile(config.workFiles.newCards);
}

void ShowProgress(BatchRun& run, std::size_t done, const std::deque<Reading>& readings,
                  Clock::time_point started, bool force = false) {
  std::uint64_t files = run.filesRead;
  for (const Reading& r : readings) files += r.filesSoFar;
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  const std::size_t total = run.options.targets.size();
  const double left = done > 0 ? elapsed / double(done) * double(total - done) : -1;
  run.status.Show(run.messages.Progress(done, total, files, run.filesRead, elapsed, left), force);
}

}  // namespace

int RunBatch(BatchRun& run) {
  const Messages& say = run.messages;
  if (const int status = Configure(run)) return status;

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
  run.cardIndex.assign(kLibraryBlockBytes, 0);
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

  const std::size_t total = run.options.targets.size();
  std::vector<Target> targets(total);
  DiskNamer namer(run.options.diskNames, run.options.firstNumber);
  std::deque<Reading> readings;  // in target order
  std::size_t next = 0, named = 0, merged = 0;
  const Clock::time_point started = Clock::now();

  // Finishes the targets at the head of the order whose reading is over.
  auto mergeReady = [&] {
    while (merged < next) {
      Target& target = targets[merged];
      const bool reading = !readings.empty() && readings.front().index == merged;
      if (reading) {
        if (!readings.front().answered) return;
        Reading done = std::move(readings.front());
        readings.pop_front();
        const int status = done.child.Wait();
        if (!target.failure && status != 0) {
          target.failure = FailReason{FailReason::Kind::ReaderEnded, status};
        }
        if (!target.failure) {
          run.filesRead += std::min<std::uint64_t>(target.fileCount,
                                                   std::uint64_t(run.config.settings.MAXFILE));
          MergeTarget(run, target, done.slot, stop);
        }
        if (target.failure) {
          // Nothing of a target that failed stays behind.
          const Configuration config = ConfigurationFor(run, target, done.slot);
          platform::RemoveFile(config.workFiles.listing);
          platform::RemoveFile(config.workFiles.newCards);
        }
      }
      if (target.failure) {
        Say(run, say.TargetFailed(target.shown, *target.failure));
        ++run.failed;
      } else {
        ++run.catalogued;
      }
      ++merged;
      ShowProgress(run, merged, readings, started, true);
    }
  };

  while (merged < total) {
    // Start what may start: a slot is free until its target is merged.
    while (stop.Count() == 0 && next < total && readings.size() < run.options.jobs &&
           next - merged < slots) {
      Target& target = targets[next] = Prepare(run, next);
      if (!target.failure) {
        const std::size_t slot = next % slots;
        const Configuration config = ConfigurationFor(run, target, slot);
        platform::RemoveFile(config.workFiles.listing);
        platform::RemoveFile(config.workFiles.newCards);
        std::optional<platform::ChildProcess> child =
            platform::ChildProcess::Start([&](platform::ParentChannel& channel) {
              std::optional<platform::DriveTableInUse> drives;
              if (target.drives) drives.emplace(*target.drives);
              Configuration own = config;
              return ReadTarget(run, target, own, channel);
            });
        target.drives.reset();
        if (child) {
          readings.push_back({next, slot, std::move(*child), Clock::now()});
        } else {
          target.failure = FailReason{FailReason::Kind::StartFailed};
        }
      }
      ++next;
    }
    mergeReady();
    if (merged == total) break;
    if (readings.empty()) {
      if (stop.Count() > 0 || next == total) break;
      continue;
    }
    if (stop.Count() > 1) {
      // Asked twice: the readings end now; what was merged stays.
      for (Reading& r : readings) r.child.Kill();
      break;
    }

    // Only the pipes that may still bring lines: a closed one is always ready.
    std::vector<Reading*> listening;
    std::vector<platform::ChildProcess*> children;
    for (Reading& r : readings) {
      if (!r.open) continue;
      listening.push_back(&r);
      children.push_back(&r.child);
    }
    for (std::size_t i : platform::WaitForChildren(children, std::chrono::milliseconds(100))) {
      Reading& r = *listening[i];
      std::vector<std::string> lines;
      r.open = r.child.TakeLines(lines);
      for (const std::string& line : lines) Hear(run, targets[r.index], r, line);
      if (!r.open && !r.answered) {
        const int status = r.child.Wait();
        targets[r.index].failure = FailReason{FailReason::Kind::ReaderEnded, status};
        r.answered = true;
      }
    }
    // The names whose labels are in, in order; a reading waits for its name.
    NameInOrder(run, namer, targets, named, next);
    for (Reading& r : readings) {
      if (r.nameSent || !targets[r.index].nameTold) continue;
      r.nameSent = true;
      r.lastHeard = Clock::now();
      r.child.Tell(NameLine(targets[r.index].name));  // one gone shows as its pipe's end
    }
    for (Reading& r : readings) {
      // Waiting for its name is waiting for the readings before it, not a hang.
      const bool waiting = targets[r.index].labelRead && !r.nameSent;
      if (!r.answered && !waiting && Clock::now() - r.lastHeard > kQuietLimit) {
        r.child.Kill();
        targets[r.index].failure = FailReason{
            FailReason::Kind::NoProgress,
            std::chrono::duration_cast<std::chrono::seconds>(kQuietLimit).count()};
        r.answered = true;
      }
    }
    ShowProgress(run, merged, readings, started);
  }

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
    return kUsageOrConfigError;
  }
  BatchRun run(std::move(parsed.options));
  return RunBatch(run);
}

}  // namespace tovik::batch
