// CRC-32 of uploaded bytes (the checksum zlib and most tools compute), so huge uploads can be checked without keeping them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Continues a running CRC-32: start with crc 0, feed the bytes in as many pieces as they arrive.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0);

}  // namespace sim
