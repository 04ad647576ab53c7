// CRC-32 (the checksum zlib and most tools compute): tells uploaded and upgrade-file bytes apart without keeping them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocol {

// Continues a running CRC-32: start with crc 0, feed the bytes in as many pieces as they arrive.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0);

}  // namespace protocol
