// The listing of one directory: its header line, written here, and the companion lister's
// lines, appended by the lister's own standard output. No command interpreter is involved, so
// neither a path nor a pattern can ever be read as shell syntax.

#include "lister/file_line.h"
#include "lister/listing.h"
#include "platform/dos_path.h"
#include "platform/exit_request.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/system.h"
#include "scan/scan.h"
#include "scan/scan_paths.h"
#include "scan/scan_texts.h"
#include "text/encoding.h"
#include "text/text_sample.h"

namespace tovik {

namespace {

// The directory as the lister takes it: without a closing backslash, except a drive's root.
std::string ListerDirectory(const std::string& directoryPath) {
  std::string dir = directoryPath;
  if (EndsInSeparator(dir) && !(dir.size() >= 2 && dir[dir.size() - 2] == ':')) dir.pop_back();
  return dir;
}

std::string HeaderText(const Settings& settings, const std::string& listerDirectory,
                       const std::string& subpath) {
  if (!settings.FULLPATH) return subpath;
  std::string full = platform::FullPath(listerDirectory);
  std::string header = full.size() > 2 ? full.substr(2) : std::string();
  if (!EndsInSeparator(header)) header += '\\';
  return header;
}

// The lister reads its arguments as the host's UTF-8 and takes only what is not UTF-8 for CP932
// bytes. Half-width katakana such as C2 B0 (ﾂｰ) are valid UTF-8 for another character (°), so
// the CP932 text is handed over in UTF-8; text with no UTF-8 form goes as it is.
std::string ListerArgument(const std::string& cp932) {
  return Cp932ToUtf8(cp932).value_or(cp932);
}

// The listing's length after the header, where the lister's lines begin; nullopt on failure.
std::optional<std::int64_t> AppendHeaderLine(const WorkFiles& workFiles,
                                             const std::string& header) {
  platform::File listing = platform::OpenWorkFile(workFiles.listing, platform::OpenMode::Append,
                                                  platform::Translation::Text);
  if (!listing.ok()) return std::nullopt;
  if (!listing.WriteString("*" + header + "\n") || !listing.Flush()) return std::nullopt;
  const std::int64_t end = listing.Size();
  if (!listing.Close() || end < 0) return std::nullopt;
  return end;
}

// A quick lister run never sees its keys taken: type-ahead is meant for what follows.
constexpr std::chrono::milliseconds kEscPollDelay{500};

void PollEscape(const Pass& pass, StageUi& ui, std::chrono::steady_clock::time_point started) {
  if (std::chrono::steady_clock::now() - started < kEscPollDelay) return;
  const QuitPoll poll = ui.PollQuit();
  if (poll == QuitPoll::NoKey) return;
  if (poll == QuitPoll::Quit) throw ExitRequest{0};
  ui.ClearMessages();
  ui.Message(scan_texts::kReadingArchives, 5);
  ui.ShowCount(RunningCount::FilesFound, pass.fileCount);
}

// After the lister was ended: its lines from `blockStart` on hold whole files but for a line the
// end may have cut, which goes. The files it did not list follow as file lines.
void CompleteListing(const Configuration& config, const std::string& directoryPath,
                     std::int64_t blockStart) {
  platform::File listing = platform::OpenWorkFile(
      config.workFiles.listing, platform::OpenMode::ReadWrite, platform::Translation::Binary);
  if (!listing.ok() || !listing.Seek(blockStart)) return;
  std::string written;
  char buffer[4096];
  for (long n; (n = listing.Read(buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  const std::size_t whole = written.rfind('\n') == std::string::npos ? 0 : written.rfind('\n') + 1;
  if (whole < written.size() && !listing.Truncate(blockStart + std::int64_t(whole))) return;
  written.resize(whole);

  std::size_t listed = 0;
  for (std::size_t at = 0; at < written.size();) {
    std::size_t end = written.find('\n', at);
    std::string line = written.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.compare(0, 4, " -> ") != 0) ++listed;
  }

  const std::vector<platform::DirEntry> files =
      lister::FindListedFiles(directoryPath, SplitPatterns(config.settings.WILDCARD));
  std::string rest;
  for (std::size_t i = listed; i < files.size(); ++i)
    rest += lister::PlainFileLine(files[i]) + (i == listed ? "  damaged\r\n" : "\r\n");
  if (listing.Seek(0, platform::Whence::End)) listing.WriteString(rest);
  listing.Close();
}

// The header line as a text-mode write puts it: every line end as CR LF.
std::string HeaderLineBytes(const std::string& header) {
  std::string bytes = "*";
  for (char c : header) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes + "\r\n";
}

// The lister's own code, run here: the header line, then the same lines as the companion
// lister writes, appended file by file as it appends them, all through one open of the
// listing. Nothing is listed when the header cannot be written.
void ListInProcess(const Configuration& config, Pass& pass, const std::string& dir,
                   const std::string& header, const std::vector<platform::DirEntry>* walkedFiles,
                   ListerWorker& worker) {
  platform::File* kept = worker.InProcessListing(config);
  if (!kept) return;
  platform::File& listing = *kept;
  if (!listing.WriteString(HeaderLineBytes(header)) || !listing.Flush()) return;
  ++pass.headersWritten;
  std::string block;
  const auto emit = [&block](const std::string& line) {
    block += line;
    block += "\r\n";
  };
  const auto fileDone = [&] {
    listing.WriteString(block);
    block.clear();
  };
  if (walkedFiles) {
    // The walk's files are the last records of the table: their samples are taken here, from
    // the bytes the lister read, for the card writer.
    const std::size_t firstRecord = pass.fileCount - walkedFiles->size();
    const std::size_t headerNumber = pass.headersWritten - 1;
    const lister::FileSamples samples{[&](std::size_t i, const TextSample& sample) {
      pass.textSamples.Put(firstRecord + i, headerNumber, sample);
    }};
    lister::ListFiles(dir, *walkedFiles, emit, fileDone, &samples,
                      &worker.InProcessReaders(config));
  } else {
    lister::ListDirectory(dir, SplitPatterns(config.settings.WILDCARD), emit, fileDone);
  }
  // The directory's lines stand in the file before the walk goes on, as when it was closed.
  listing.Flush();
}

}  // namespace

void RunLister(const Configuration& config, Pass& pass, StageUi& ui,
               const std::string& directoryPath, const std::string& subpath,
               std::chrono::milliseconds quietLimit) {
  ListerWorker worker;
  RunLister(config, pass, ui, directoryPath, subpath, worker, quietLimit);
}

void RunLister(const Configuration& config, Pass& pass, StageUi& ui,
               const std::string& directoryPath, const std::string& subpath, ListerWorker& worker,
               std::chrono::milliseconds quietLimit,
               const std::vector<platform::DirEntry>* walkedFiles) {
  ui.ShowActivity((pass.listerRuns & 1) != 0);
  ++pass.listerRuns;
  const std::string dir = ListerDirectory(directoryPath);
  ui.PlaceCursorForChild();
  const std::string header = HeaderText(config.settings, dir, subpath);
  if (config.listInProcess) return ListInProcess(config, pass, dir, header, walkedFiles, worker);

  // A block without its header would shift every later directory field, so the lister only
  // runs once the header stands.
  const std::optional<std::int64_t> blockStart = AppendHeaderLine(config.workFiles, header);
  if (!blockStart) return;
  ++pass.headersWritten;

  const auto whileWaiting = [&pass, &ui, started = std::chrono::steady_clock::now()] {
    PollEscape(pass, ui, started);
  };
  if (!config.listByProgram) {
    if (worker.List(config, dir, quietLimit, whileWaiting) == ListerWorker::Outcome::Ended)
      CompleteListing(config, directoryPath, *blockStart);
    return;
  }

  std::optional<std::string> lister = platform::FindCompanionProgram("arkliz");
  if (!lister) return;
  std::vector<std::string> args = {"-Q", ListerArgument(dir)};
  for (const std::string& pattern : SplitPatterns(config.settings.WILDCARD)) {
    args.push_back(ListerArgument(pattern));
  }
  platform::RunOptions options;
  options.appendStdoutTo = config.workFiles.listing;
  options.quietLimit = quietLimit;
  options.whileWaiting = whileWaiting;
  if (platform::RunProgram(*lister, args, options) == platform::kRunTimedOut)
    CompleteListing(config, directoryPath, *blockStart);
}

}  // namespace tovik
