// The lister's code in one forked copy of this process for a whole pass: one start per pass
// instead of a lister program per directory, while an archive that hangs the reading, or
// crashes it, still ends only the copy.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/worker_threads.h"

namespace tovik {

// Lists one directory as lister::ListDirectory does: each line to `emit`, `fileDone` after
// the lines of each file.
using ListFunction = std::function<void(
    const std::string& dosDir, const std::vector<std::string>& patterns,
    const std::function<void(const std::string&)>& emit, const std::function<void()>& fileDone)>;

class ListerWorker {
 public:
  // The copy is started by the first List; `list` runs in it (tests hand in one that hangs).
  explicit ListerWorker(ListFunction list = {});

  enum class Outcome {
    Listed,  // the directory's listing was appended whole
    Ended,   // the copy was ended by the quiet limit, or died: the files it finished stand, and
             // perhaps part of a line after them; the next List starts a new copy
    Failed,  // no copy could be started: nothing was appended
  };
  // Appends the listing of `dosDir` to the listing work file, each file's lines as the file is
  // done. The copy is ended once `quietLimit` passes without a file done. `whileWaiting` is
  // called every platform::kRunPollInterval or so; should it throw, the copy is ended when the
  // worker goes.
  Outcome List(const Configuration& config, const std::string& dosDir,
               std::chrono::milliseconds quietLimit, const std::function<void()>& whileWaiting);

  // The threads that read files ahead of a listing made in this process, started by the first
  // call. Not for a pass that lists in a copy: a fork takes no threads along.
  platform::WorkerThreads& InProcessReaders(const Configuration& config);
  // The listing work file for a pass that lists in this process, opened by the first call to
  // append and kept open for the pass: opening it for every directory cost more than listing
  // a small one. Null when it cannot be opened. EndListing closes it, as the walk ends.
  platform::File* InProcessListing(const Configuration& config);
  void EndListing() { listing_.reset(); }

 private:
  bool Start(const Configuration& config);

  ListFunction list_;
  std::optional<platform::ChildProcess> child_;
  std::optional<platform::WorkerThreads> readers_;
  std::optional<platform::File> listing_;
};

}  // namespace tovik
