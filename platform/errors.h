// Outcome of a platform operation, in the terms the program's logic knows from DOS.
#pragma once

namespace tovik::platform {

enum class IoError {
  None = 0,
  NotFound,      // file does not exist
  PathNotFound,  // a directory of the path does not exist, or the drive is unmapped
  AccessDenied,  // read-only file or directory, permission, or not owned (work files)
  TooManyOpen,   // no free file handle
  DiskFull,      // no space left on the medium
  NotReady,      // mapped drive whose directory or image is missing
  Exists,        // exclusive create of an existing name
  NameTooLong,   // a path or name that the DOS world cannot hold
  Io,            // device-level failure
  Other,
};

const char* Describe(IoError e);

}  // namespace tovik::platform
