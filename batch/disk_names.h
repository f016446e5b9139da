// The disk name of each target of a run, decided in command-line order so that the same batch
// names its disks the same way every time, and no two targets of one run share a name.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "batch/options.h"
#include "config/settings.h"

namespace tovik::batch {

// The longest disk name: a volume label's length.
constexpr std::size_t kDiskNameMax = 11;

// The name a target stands for when it has no label: `hostOrDosName` is the last component of
// the target (UTF-8 for a host path, CP932 for a DOS path), without its last extension;
// characters CP932 cannot hold and blanks become "_"; cut to 11 bytes on a character boundary;
// in the CHARS case. `fallback` (a drive letter) when nothing is left.
std::string BaseDiskName(const Settings& settings, const std::string& lastComponent, bool isCp932,
                         const std::string& fallback);

// The name of DOS partition `number` of an image whose disk name is `baseName`: "SYSTEM#2",
// the base cut on a character boundary so that the suffix stays whole within 11 bytes.
std::string PartitionDiskName(const std::string& baseName, int number);

// The last component of a host path or DOS path, trailing separators ignored; with `dropExt`
// the last extension goes ("games.hdm" -> "games"; ".hidden" keeps its dot).
std::string LastComponent(const std::string& path, bool dosPath, bool dropExt);

// What the pass of one target is told: DISKNO and, for a typed name, the name.
struct DiskName {
  int diskNumber = -1;    // -1 the volume label, -2 the typed name, 1-999 a number
  std::string typedName;  // with -2
  // Upper-cased: the name the merge and the report go by.
  std::string key;
};

// When a target's name was taken by an earlier one: that target, and the name it was given.
struct NameCollision {
  std::string wanted;   // the name the rule gave
  std::string earlier;  // the target that has it
};

class DiskNamer {
 public:
  DiskNamer(DiskNameRule rule, int firstNumber) : rule_(rule), firstNumber_(firstNumber) {}

  // The name of the target at `index` (from 0, failed targets counted) with its label (CHARS
  // case, "" for none) and base name; `shown` names the target in messages. A name already
  // given in this run gets "~2", "~3", ... and `collision` says so.
  DiskName Next(std::size_t index, const std::string& label, const std::string& baseName,
                const std::string& shown, std::optional<NameCollision>& collision);

 private:
  DiskNameRule rule_;
  int firstNumber_;
  std::map<std::string, std::string> taken_;  // upper-cased name -> the target that has it
};

}  // namespace tovik::batch
