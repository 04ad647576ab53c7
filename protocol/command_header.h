// The 72-byte header that opens every command, the command codes and the status word: plain code over bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace protocol {

enum CommandCode : std::uint32_t {
  CMD_VERIFY = 0x10000000,
  CMD_SET_ADDRESS = 0x10000001,
  CMD_SYNC_TIME = 0x10000002,
  CMD_UPGRADE_NETCFG = 0x10000003,
  CMD_UPGRADE_SOFTWARE = 0x10000004,
  CMD_REBOOT = 0x10000005,
  CMD_RESET = 0x10000006,
  CMD_ENABLE_FTP = 0x10000007,
  CMD_GET_DOOR_PARAMS = 0x10000008,
  CMD_SET_DOOR_PARAMS = 0x10000009,
};

inline constexpr std::size_t kCommandHeaderSize = 72;
inline constexpr std::size_t kTypeCodeAreaBytes = 64;
inline constexpr std::size_t kMaxTypeCodeUnits = 31;  // plus the terminator fills the 64-byte area
inline constexpr std::size_t kStatusWordSize = 4;
inline constexpr std::uint32_t kStatusSuccess = 1;

struct CommandHeader {
  char16_t typeCode[kMaxTypeCodeUnits + 1] = {};  // NUL-terminated; zero behind the terminator
  std::uint32_t command = 0;
  std::uint32_t payloadLength = 0;
};

using CommandHeaderBytes = std::array<std::uint8_t, kCommandHeaderSize>;

// Number of code units before the terminator, or kMaxTypeCodeUnits + 1 when the code is longer than the area allows.
std::size_t TypeCodeLength(const char16_t* typeCode);

// False (and nothing written) when the type code holds more than 31 code units.
bool MakeCommandHeader(const char16_t* typeCode, std::uint32_t command, std::uint32_t payloadLength,
                       CommandHeader& header);

CommandHeaderBytes EncodeCommandHeader(const CommandHeader& header);

// Reads a header as a terminal does. False when the type-code area holds no terminator.
bool DecodeCommandHeader(const std::uint8_t* bytes, CommandHeader& header);

inline bool IsStatusSuccess(const std::uint8_t* statusWord) {
  return (std::uint32_t{statusWord[0]} | (std::uint32_t{statusWord[1]} << 8) | (std::uint32_t{statusWord[2]} << 16) |
          (std::uint32_t{statusWord[3]} << 24)) == kStatusSuccess;
}

}  // namespace protocol
