#include "lister/byte_source.h"

#include <algorithm>
#include <cstring>

namespace tovik::lister {

long MemorySource::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (offset >= size_) return 0;
  std::size_t count = std::min<std::uint64_t>(n, size_ - offset);
  std::memcpy(buf, data_ + offset, count);
  return long(count);
}

bool ReadExact(ByteSource& src, std::uint64_t offset, std::size_t n, std::string& out) {
  out.resize(n);
  long got = n == 0 ? 0 : src.ReadAt(offset, out.data(), n);
  if (got != long(n)) {
    out.resize(got > 0 ? std::size_t(got) : 0);
    return false;
  }
  return true;
}

}  // namespace tovik::lister
