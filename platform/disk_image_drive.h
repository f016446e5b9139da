// Image drives: a TOVIK_DRIVE_<letter> that names a regular file (a floppy image) instead of a
// directory. The drive reads as the FAT disk inside the image, in its physical directory order;
// the volume label is the only thing written to it. Each operation returns nullopt when the
// path's drive is no image drive, so that the directory code goes on as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/system.h"

namespace tovik::platform {

// Host path of the image the drive is mapped to; nullopt when the mapping is no regular file.
std::optional<std::string> ImageOfDrive(char drive);

// The directory search (find.h rules: masks, the label alone for a mask of kAttrVolume in the
// root, "." and ".." as the disk stores them) over the image's directory of `dosPattern`.
// A damaged image raises the read-fault critical error (11) first; an image that cannot be
// read or holds no FAT disk, the not-ready error (2).
std::optional<std::vector<DirEntry>> FindOnImageDrive(const std::string& dosPattern,
                                                      std::uint8_t mask);

// Opens a file of an image drive: for reading, a descriptor of an in-memory copy of its
// contents (positioned at 0); any mode that writes is refused with AccessDenied after the
// write-protect critical error (0). `fd` is -1 on failure.
struct ImageOpen {
  int fd = -1;
  IoError error = IoError::None;
};
std::optional<ImageOpen> OpenOnImageDrive(const std::string& dosPath, bool writes);

// Anything that changes a file of an image drive (remove, rename): AccessDenied, after the
// write-protect critical error.
std::optional<IoError> RefuseOnImageDrive(const std::string& dosPath);

// StatFile on an image drive (false: no such file or directory); the root is a directory.
std::optional<bool> StatOnImageDrive(const std::string& dosPath, FileStatus& out);

// Free space exact from the FAT, cluster counts clamped to 16 bits.
std::optional<bool> DiskFreeOnImageDrive(char drive, DiskFree& out);

// The label in the image's root directory: removed (true when there was one), or created in
// the first free slot (0, or 0xFF when refused: the label is not valid, the image is write
// protected, the root is full, or the write failed). The changed 32-byte entry is written
// back in place and flushed. `label` is as system.h's CreateVolumeLabel takes it.
// A write-protected image (its D88 header says so, the user may not write the image file, or
// it lies on a read-only file system) raises the write-protect critical error (0) first, for
// the deletion of a label as for the creation; retry repeats the change on the image as it
// then is.
std::optional<bool> DeleteLabelOnImageDrive(char drive);
std::optional<int> CreateLabelOnImageDrive(char drive, const std::string& label);

}  // namespace tovik::platform
