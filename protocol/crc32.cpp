// Table-driven CRC-32 (reflected polynomial 0xEDB88320), eight bytes per step so a 256 MiB upload stays cheap.
#include "crc32.h"

#include <array>

namespace protocol {

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[0][b] is the effect of byte b alone. For b = 128, seven shifts bring the bit down to 1,
// and the eighth gives 0xEDB88320.
Tables MakeTables() {
  Tables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    tables[0][i] = value;
  }
  // Each further table adds one zero byte behind the same input, so tables[s][b] is b followed by
  // s zero bytes.
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t slice = 1; slice < 8; ++slice) {
      const std::uint32_t previous = tables[slice - 1][i];
      tables[slice][i] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}

const Tables& CrcTables() {
  static const Tables tables = MakeTables();
  return tables;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc) {
  const Tables& t = CrcTables();
  // Inverted here and again on return; the two cancel between calls, so a returned value continues
  // the run.
  crc = ~crc;
  while (count >= 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                                     (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24));
    // The first byte has seven behind it, hence table 7; the last has none, hence table 0.
    crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
          t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    bytes += 8;
    count -= 8;
  }
  while (count-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFFu];
  return ~crc;
}

}  // namespace protocol
