#include "lister/crc.h"

#include <array>

namespace tovik::lister {

namespace {

template <typename T>
constexpr std::array<T, 256> MakeTable(T polynomial) {
  std::array<T, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    T crc = T(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? T((crc >> 1) ^ polynomial) : T(crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr auto kCrc16Table = MakeTable<std::uint16_t>(0xA001);
constexpr auto kCrc32Table = MakeTable<std::uint32_t>(0xEDB88320u);

}  // namespace

std::uint16_t Crc16(const void* data, std::size_t n) {
  auto* p = static_cast<const unsigned char*>(data);
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i)
    crc = std::uint16_t(kCrc16Table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

std::uint32_t Crc32(const void* data, std::size_t n) {
  auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) crc = kCrc32Table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace tovik::lister
