// The CRC-32 against the check value every CRC-32 implementation publishes, whole and fed in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "crc32.h"

using protocol::Crc32;

namespace {

TEST(Crc32, MatchesTheCommonCheckValueAndRunsOnInPieces) {
  const std::string text = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_EQ(Crc32(bytes, text.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(bytes + 4, 5, Crc32(bytes, 4)), 0xCBF43926u);
  EXPECT_EQ(Crc32(bytes, 0), 0u);
}

}  // namespace
