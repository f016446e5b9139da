// Image drives: a TOVIK_DRIVE_<letter> that names a regular file (a floppy or hard-disk image)
// instead of a directory, or such a file and "#N" for its Nth DOS partition (partitions.h).
// The drive reads as the FAT disk inside the image or partition, in its physical directory
// order; the volume label is the only thing written to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "platform/errors.h"
#include "platform/fat_volume.h"

namespace tovik::platform {

class ImageDrive final : public Drive {
 public:
  explicit ImageDrive(std::string imageHostPath);
  ~ImageDrive() override;

  // The directory search (find.h rules: masks, the label alone for a mask of kAttrVolume in the
  // root, "." and ".." as the disk stores them) over the image's directory of `dosPattern`.
  // A damaged image raises the read-fault critical error (11) first; an image that cannot be
  // read or holds no FAT disk, the not-ready error (2).
  std::vector<DirEntry> Find(const std::string& dosPattern, std::uint8_t mask,
                             WorkerThreads* helpers) override;
  // For reading, a descriptor of an in-memory copy of the file's contents (positioned at 0);
  // any mode that writes is refused with AccessDenied after the write-protect critical error (0).
  DriveOpen Open(const std::string& dosPath, OpenMode mode, bool workFile) override;
  // Anything that changes a file (remove, rename): AccessDenied, after the write-protect
  // critical error.
  std::optional<IoError> RefuseChange() override;
  IoError Remove(const std::string& dosPath) override;
  IoError Rename(const std::string& fromDosPath, const std::string& toDosPath) override;
  // false: no such file or directory; the root is a directory.
  bool Stat(const std::string& dosPath, FileStatus& out) override;
  bool IsFile(const std::string& dosPath) override;
  bool IsDirectory(const std::string& dosPath) override;
  // Free space exact from the FAT, cluster counts clamped to 16 bits.
  bool DiskFree(char letter, platform::DiskFree& out) override;
  // The label in the image's root directory: removed (true when there was one), or created in
  // the first free slot (0, or 0xFF when refused: the label is not valid, the image is write
  // protected, the root is full, or the write failed). The changed 32-byte entry is written
  // back in place and flushed, then the copy in the boot sector's extended parameter block, if
  // the disk has one ("NO NAME" when the label is removed), for every container that stores
  // the boot sector's bytes. `label` is as system.h's CreateVolumeLabel takes it.
  // A write-protected image (its D88 header says so, the user may not write the image file, or
  // it lies on a read-only file system) raises the write-protect critical error (0) first, for
  // the deletion of a label as for the creation; retry repeats the change on the image as it
  // then is.
  bool DeleteLabel(char letter) override;
  int CreateLabel(char letter, const std::string& label) override;

 private:
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  // The parsed image, kept while its file is unchanged: a scan searches every directory
  // several times and opens many files. nullptr when it cannot be read.
  std::shared_ptr<const FatVolume> Load();
  // The same, asking the critical-error handler while it cannot be loaded.
  std::shared_ptr<const FatVolume> Volume();
  // A fresh, writable copy of the volume.
  std::optional<FatVolume> LoadForChange();
  // Writes the changed entry of a volume back into the image file.
  IoError WriteBack(const FatVolume& v, std::uint64_t diskOffset);
  // The boot sector's copy of the label, where the disk has one, set and written back in place
  // (11 bytes inside one sector, flushed), after the directory entry.
  IoError WriteBootLabel(FatVolume& v, const std::uint8_t name[11]);

  std::string image_;  // the image file, without a partition suffix
  int partition_ = 1;
  Stamp stamp_;
  std::shared_ptr<const FatVolume> volume_;
};

}  // namespace tovik::platform
