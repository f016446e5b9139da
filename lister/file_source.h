// Archive bytes from a file opened by DOS path through platform/.
#pragma once

#include <cstdint>
#include <string>

#include "lister/byte_source.h"
#include "platform/file.h"

namespace tovik::lister {

class FileSource : public ByteSource {
 public:
  // Opens a DOS path for reading; check ok().
  explicit FileSource(const std::string& dosPath);
  bool ok() const { return file_.ok() && size_ >= 0; }
  long ReadAt(std::uint64_t offset, void* buf, std::size_t n) override;
  std::uint64_t Size() const override { return size_ < 0 ? 0 : std::uint64_t(size_); }

 private:
  platform::File file_;
  std::int64_t size_ = -1;
};

}  // namespace tovik::lister
