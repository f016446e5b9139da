#include "scan/lister_worker.h"

#include "lister/listing.h"
#include "platform/file.h"
#include "platform/system.h"
#include "scan/scan_paths.h"

namespace tovik {

namespace {

// A request is the directory and the patterns, each ended by a NUL: no DOS path or pattern
// holds one, nor a line end.
std::string Request(const std::string& dosDir, const std::vector<std::string>& patterns) {
  std::string request = dosDir + '\0';
  for (const std::string& pattern : patterns) request += pattern + '\0';
  return request;
}

std::vector<std::string> Fields(const std::string& request) {
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < request.size();) {
    const std::size_t end = request.find('\0', at);
    if (end == std::string::npos) break;
    fields.push_back(request.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

constexpr char kFileDone[] = "file";
constexpr char kDirectoryDone[] = "done";

int Serve(const ListFunction& list, const std::string& listingPath,
          platform::ParentChannel& channel) {
  // Nobody answers a disk-error prompt in the copy: a read that fails is a damaged file, as in
  // the lister's program.
  platform::SetCriticalErrorHandler({});
  while (std::optional<std::string> request = channel.Listen()) {
    std::vector<std::string> fields = Fields(*request);
    if (fields.empty()) return 2;
    const std::string dir = fields.front();
    fields.erase(fields.begin());
    platform::File listing = platform::OpenWorkFile(listingPath, platform::OpenMode::Append,
                                                    platform::Translation::Binary);
    if (listing.ok()) {
      std::string block;
      list(
          dir, fields, [&block](const std::string& line) { block += line + "\r\n"; },
          [&] {
            // Whole files only, and on the disk before the parent hears of them: after an end
            // by the quiet limit, the parent reads what stands.
            listing.WriteString(block);
            listing.Flush();
            block.clear();
            channel.Send(kFileDone);
          });
      listing.Close();
    }
    if (!channel.Send(kDirectoryDone)) return 0;
  }
  return 0;
}

}  // namespace

ListerWorker::ListerWorker(ListFunction list) : list_(std::move(list)) {
  if (!list_) list_ = &lister::ListDirectory;
}

bool ListerWorker::Start(const Configuration& config) {
  child_ = platform::ChildProcess::Start(
      [list = list_, listing = config.workFiles.listing](platform::ParentChannel& channel) {
        return Serve(list, listing, channel);
      });
  return child_.has_value();
}

platform::WorkerThreads& ListerWorker::InProcessReaders(const Configuration& config) {
  // More readers than this gained nothing measured: past it the listing's own work and the
  // kernel's locks on the descriptor table set the pace.
  constexpr unsigned kMostReaders = 8;
  if (!readers_)
    readers_.emplace(platform::WorkerThreads::Available(kMostReaders, config.readingProcesses));
  return *readers_;
}

platform::File* ListerWorker::InProcessListing(const Configuration& config) {
  // An open that failed is tried again for the next directory, as before each one.
  if (!listing_ || !listing_->ok()) {
    listing_ = platform::OpenWorkFile(config.workFiles.listing, platform::OpenMode::Append,
                                      platform::Translation::Binary);
  }
  return listing_->ok() ? &*listing_ : nullptr;
}

ListerWorker::Outcome ListerWorker::List(const Configuration& config, const std::string& dosDir,
                                         std::chrono::milliseconds quietLimit,
                                         const std::function<void()>& whileWaiting) {
  using Clock = std::chrono::steady_clock;
  const std::string request = Request(dosDir, SplitPatterns(config.settings.WILDCARD));
  // A copy that is gone since the last directory (it cannot have listed anything of this one)
  // is replaced once.
  if (!child_ || !child_->Tell(request)) {
    if (!Start(config) || !child_->Tell(request)) {
      child_.reset();
      return Outcome::Failed;
    }
  }
  Clock::time_point deadline = Clock::now() + quietLimit;
  std::vector<std::string> lines;
  for (;;) {
    const bool open = child_->TakeLines(lines);
    for (const std::string& line : lines) {
      if (line == kDirectoryDone) return Outcome::Listed;
      if (line == kFileDone) deadline = Clock::now() + quietLimit;
    }
    lines.clear();
    if (!open || Clock::now() >= deadline) {
      child_.reset();  // killed and reaped
      return Outcome::Ended;
    }
    if (whileWaiting) whileWaiting();
    platform::WaitForChildren({&*child_}, platform::kRunPollInterval);
  }
}

}  // namespace tovik
