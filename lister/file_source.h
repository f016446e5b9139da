// Archive bytes from a file opened by DOS path through platform/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lister/byte_source.h"
#include "platform/file.h"

namespace tovik::lister {

class FileSource : public ByteSource {
 public:
  // Opens a DOS path for reading; check ok().
  explicit FileSource(const std::string& dosPath);
  // Reads a file already opened for reading.
  explicit FileSource(platform::File file);
  bool ok() const { return file_.ok() && size_ >= 0; }
  // A read of the file failed since it was opened.
  bool readFailed() const { return file_.error() != platform::IoError::None; }
  long ReadAt(std::uint64_t offset, void* buf, std::size_t n) override;
  std::uint64_t Size() const override { return size_ < 0 ? 0 : std::uint64_t(size_); }

 private:
  long ReadFromFile(std::uint64_t offset, void* buf, std::size_t n);

  platform::File file_;
  std::int64_t size_ = -1;
  // Most files of a disk are small: read whole at the first read, the probe of every format
  // costs one read instead of a seek and a read each.
  std::unique_ptr<char[]> whole_;
  bool wholeFailed_ = false;
};

}  // namespace tovik::lister
