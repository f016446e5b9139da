// The checksums of archive headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik::lister {

// CRC-16 (polynomial 0xA001, reflected, start 0), as LZH headers carry it.
std::uint16_t Crc16(const void* data, std::size_t n);
// CRC-32 (polynomial 0xEDB88320, reflected), as ARJ headers carry it.
std::uint32_t Crc32(const void* data, std::size_t n);

}  // namespace tovik::lister
