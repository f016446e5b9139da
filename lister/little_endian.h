// Little-endian fields of archive headers held in a byte string; callers check the bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovik::lister {

inline unsigned U8(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]);
}
inline unsigned U16(const std::string& b, std::size_t at) {
  return U8(b, at) | U8(b, at + 1) << 8;
}
inline std::uint32_t U32(const std::string& b, std::size_t at) {
  return std::uint32_t(U16(b, at)) | std::uint32_t(U16(b, at + 2)) << 16;
}

}  // namespace tovik::lister
