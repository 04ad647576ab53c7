// The command-port commands that the probe engine runs on many terminals at once, each with exactly the
// bytes and result codes of its one-terminal function (VerifyDevice, SyncDeviceTime, RebootDevice …).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "device_target.h"
#include "probe_engine.h"

namespace protocol {

enum class ShortCommand { Verify, SyncTime, EnableFtp, Reset, Reboot, SetAddress, GetDoorParams, SetDoorParams };

// One terminal of a run. payload: SetAddress EncodeAddressText(text), SetDoorParams the encoded record;
// empty for the others (the clock record of SyncTime is read once connected).
struct ShortTarget {
  DeviceTarget device;
  std::vector<std::uint8_t> payload;
};

struct ShortRun {
  ShortCommand command = ShortCommand::Verify;
  std::uint16_t port = 0;  // 0: the process-wide command port
  ExchangeTiming timing;   // by default the command channel's own bounds
  std::size_t inFlight = 0;
  std::function<bool()> mayStart;
  std::function<void(std::size_t)> started;  // target i is about to be contacted (or refused unsent)
  std::function<void(std::size_t, const ExchangeOutcome&)> finished;
  std::function<void(const EngineProgress&)> progress;
};

ExchangeShape ShapeOf(ShortCommand command);
std::uint32_t CommandCodeOf(ShortCommand command);

// The checks the one-terminal functions make before connecting: a type code too long for the header ends
// with kResultExchangeFailed, an address text that does not convert with kResultNoConnection.
std::int32_t PrepareTarget(const DeviceTarget& device, std::uint32_t& address);
// The bytes one terminal is sent: the header, then the payload (SyncTime: the clock, read now).
void ComposeShortCommand(ShortCommand command, const ShortTarget& target, std::vector<std::uint8_t>& bytes);

// Runs the command on every target; returns the engine's figures. Outcomes come through run.finished.
EngineFigures RunShortCommand(const ShortRun& run, const std::vector<ShortTarget>& targets);

}  // namespace protocol
