#include "platform/errors.h"

namespace tovik::platform {

const char* Describe(IoError e) {
  switch (e) {
    case IoError::None:
      return "no error";
    case IoError::NotFound:
      return "file not found";
    case IoError::PathNotFound:
      return "path not found";
    case IoError::AccessDenied:
      return "access denied";
    case IoError::TooManyOpen:
      return "too many open files";
    case IoError::DiskFull:
      return "disk full";
    case IoError::NotReady:
      return "drive not ready";
    case IoError::Exists:
      return "file exists";
    case IoError::NameTooLong:
      return "name too long";
    case IoError::Io:
      return "input/output error";
    case IoError::Other:
      return "error";
  }
  return "error";
}

}  // namespace tovik::platform
