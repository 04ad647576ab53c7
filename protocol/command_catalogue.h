// The commands of the command port beyond verification: address, clock, upgrades, reboot, reset, FTP, door parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "command_table.h"
#include "device_target.h"
#include "door_params.h"
#include "exchange_bound.h"

namespace protocol {

// The set-address payload: addressText (NUL-terminated UTF-16) as UTF-16LE with its terminator.
std::vector<std::uint8_t> EncodeAddressText(const char16_t* addressText);
// addressText: NUL-terminated UTF-16; sent with its terminator.
std::int32_t SetDeviceAddress(const DeviceTarget& target, const char16_t* addressText);
// 0, -1, -2, -3 (time record not sent in full) or -4 (header not sent in full).
std::int32_t SyncDeviceTime(const DeviceTarget& target);
// The whole table in one send.
std::int32_t UpgradeNetworkTable(const DeviceTarget& target, const std::uint8_t* bytes, std::int32_t count);
// The image in pieces of at most 65536 bytes, one run behind the header.
std::int32_t UpgradeSoftware(const DeviceTarget& target, const std::uint8_t* bytes, std::int32_t count);
std::int32_t RebootDevice(const DeviceTarget& target);
std::int32_t ResetDevice(const DeviceTarget& target);
std::int32_t EnableFtp(const DeviceTarget& target);
// The reply is the 16-byte record itself, no status word; params is meaningful only after 0.
std::int32_t GetDoorParams(const DeviceTarget& target, DoorParams& params);
// Argument order level, delay, mode, delay; the record goes out as delay, level, delay, mode.
std::int32_t SetDoorParams(const DeviceTarget& target, std::int32_t unlockLevel, std::int32_t unlockDelay,
                           std::int32_t sensorMode, std::int32_t sensorDelay);

// Sends a payload of count bytes behind the header, as SendAll calls of at most pieceSize bytes each.
// Observer seam for progress reporting: called after each piece with the bytes sent so far.
using UpgradeProgress = void (*)(void* context, std::int64_t sent, std::int64_t total);
std::int32_t UpgradeSoftwareWithProgress(const DeviceTarget& target, const std::uint8_t* bytes, std::int32_t count,
                                         UpgradeProgress progress, void* context);

// An upload (UpgradeNetwork or UpgradeSoftware) under a total bound: the file straight from bytes, in the
// pieces its row prescribes, progress after each piece (progress may be nullptr). Without a bound it is
// exactly the functions above.
ExchangeResult RunUpload(TerminalCommand command, const DeviceTarget& target, const std::uint8_t* bytes,
                         std::int32_t count, UpgradeProgress progress, void* context, const ExchangeBound& bound);

}  // namespace protocol
