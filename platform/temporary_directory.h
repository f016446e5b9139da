// A private directory for the work files of one run, removed with all it holds when it goes.
#pragma once

#include <optional>
#include <string>

#include "platform/errors.h"

namespace tovik::platform {

class TemporaryDirectory {
 public:
  // Makes "<prefix>XXXXXX" (mkdtemp: mode 0700) inside the directory of the DOS path
  // `parentDosDir` (empty or ending in a separator; empty: the working directory; a separator
  // is added when it lacks one). The name is one that the DOS path finds again: should a name
  // differing from it in case only stand beside it, another is made. nullopt with `err` when it
  // cannot be made (PathNotFound: the parent is not there).
  static std::optional<TemporaryDirectory> Create(const std::string& parentDosDir,
                                                  const std::string& prefix,
                                                  IoError* err = nullptr);
  TemporaryDirectory(TemporaryDirectory&&) noexcept;
  TemporaryDirectory& operator=(TemporaryDirectory&&) noexcept;
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  // Removes the tree; never follows a symbolic link out of it (a link goes, its target stays).
  // What cannot be removed stays, silently.
  ~TemporaryDirectory();
  const std::string& hostPath() const { return hostPath_; }  // absolute
  // The directory as a DOS path ending in "\": parentDosDir + the new name + "\" (the DOS
  // path lookup finds host names too, see dos_path.h), usable with File and OpenWorkFile.
  const std::string& dosPath() const { return dosPath_; }
  // Makes a subdirectory (mode 0700); its DOS path ending in "\", nullopt when it fails. `name`
  // is one component (CP932), without separators, not "." or "..".
  std::optional<std::string> MakeSubdirectory(const std::string& name);
  // From now on the directory stays when the object goes: it holds what must not be lost.
  void Keep() { kept_ = true; }

 private:
  TemporaryDirectory(std::string hostPath, std::string dosPath)
      : hostPath_(std::move(hostPath)), dosPath_(std::move(dosPath)) {}
  void Remove() noexcept;
  std::string hostPath_;  // empty once moved from
  std::string dosPath_;
  bool kept_ = false;
};

}  // namespace tovik::platform
