// Random-access bytes of an archive: a file (file_source.h) or a buffer in memory (tests and
// the fuzz driver).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovik::lister {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to n bytes from `offset`; returns how many (fewer only at the end), -1 on error.
  virtual long ReadAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
  virtual std::uint64_t Size() const = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  long ReadAt(std::uint64_t offset, void* buf, std::size_t n) override;
  std::uint64_t Size() const override { return size_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

// Reads exactly n bytes at offset into out; false when fewer are there.
bool ReadExact(ByteSource& src, std::uint64_t offset, std::size_t n, std::string& out);

}  // namespace tovik::lister
