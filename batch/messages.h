// What tovik-batch says on the standard error stream: English, or Japanese in a Japanese
// locale. Texts are UTF-8; the platform writes them in the locale's character set.
#pragma once

#include <cstdint>
#include <string>

#include "batch/options.h"

namespace tovik::batch {

enum class Language { English, Japanese };

// Japanese when the first of LC_ALL, LC_MESSAGES and LANG that is set begins with "ja".
Language LanguageOfEnvironment();

// Why a target was not catalogued.
struct FailReason {
  enum class Kind {
    Missing,  // no such file or directory
    NotDiskOrDirectory,
    NotReadableImage,    // not ready: no image this program reads, or no FAT file system
    Damaged,             // read fault
    DiskError,           // another critical error: number = its code
    NotShiftJis,         // a DOS path target that CP932 cannot hold
    TooManyFiles,        // number = files found, limit = MAXFILE
    NoProgress,          // number = seconds
    ReaderEnded,         // number = its exit status
    CardFileNotWritten,  // text = where the cards are (CP932), "" when they stayed in the work file
    WorkFile,            // a work file could not be opened or written
    ReportNotUpdated,
    StartFailed,  // the reading process could not be started
  };
  FailReason(Kind k, std::int64_t n = 0, std::int64_t l = 0, std::string t = {})
      : kind(k), number(n), limit(l), text(std::move(t)) {}
  Kind kind;
  std::int64_t number;
  std::int64_t limit;
  std::string text;
};

class Messages {
 public:
  explicit Messages(Language language) : ja_(language == Language::Japanese) {}
  bool japanese() const { return ja_; }

  std::string Help() const;
  std::string Version() const;
  std::string Usage(const UsageError& error) const;
  std::string TryHelp() const;
  std::string ConfigMissing(const std::string& path) const;
  std::string ConfigSyntaxError(int line) const;
  std::string ConfigValueTooLong(const std::string& key) const;
  std::string CardPathUnusable(const std::string& path) const;
  std::string WorkDirectoryUnusable(const std::string& path, const std::string& why) const;
  std::string LibraryNotLoaded() const;

  std::string TargetFailed(const std::string& target, const FailReason& reason) const;
  std::string Collision(const std::string& target, const std::string& wanted,
                        const std::string& earlier, const std::string& given) const;
  // A stage's own message (UTF-8 of its CP932 text), for one target or for the run ("").
  std::string StageWarning(const std::string& target, const std::string& text) const;
  std::string Progress(std::size_t done, std::size_t total, std::uint64_t files,
                       std::uint64_t cards, double elapsedSeconds, double leftSeconds) const;
  std::string Summary(std::size_t catalogued, std::uint64_t added, std::uint64_t moved,
                      std::size_t failed) const;
  std::string Stopped(int signal, std::size_t notDone) const;

 private:
  std::string Reason(const FailReason& reason) const;
  const char* Pick(const char* en, const char* ja) const { return ja_ ? ja : en; }
  bool ja_;
};

// "1:05", "1:02:03": a duration for the progress line.
std::string Clock(double seconds);

}  // namespace tovik::batch
