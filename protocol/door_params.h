// The 16-byte door-access parameter record: four signed 32-bit little-endian integers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace protocol {

struct DoorParams {
  std::int32_t unlockDelay = 0;  // offset 0
  std::int32_t unlockLevel = 0;  // offset 4: 0 low, 1 high
  std::int32_t sensorDelay = 0;  // offset 8
  std::int32_t sensorMode = 0;   // offset 12: 0 disabled, 1 enabled
};

inline constexpr std::size_t kDoorParamsSize = 16;
using DoorParamsBytes = std::array<std::uint8_t, kDoorParamsSize>;

DoorParamsBytes EncodeDoorParams(const DoorParams& params);
DoorParams DecodeDoorParams(const std::uint8_t* bytes);

}  // namespace protocol
