// The command-port commands on the probe engine, for one terminal or thousands: each run from its row in the
// command table, so that a single call (VerifyDevice, SyncDeviceTime, RebootDevice …) is a run of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "command_table.h"
#include "device_target.h"
#include "exchange_bound.h"
#include "probe_engine.h"

namespace protocol {

// The engine runs any command of the table; the uploads keep their session path (command_catalogue.h), which
// sends a file in pieces with progress straight from the caller's buffer.
using ShortCommand = TerminalCommand;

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
  ExchangeBound bound;     // by default none
  std::size_t inFlight = 0;
  std::function<bool()> mayStart;
  // Target i is about to be contacted (or refused unsent). False leaves it alone: it ends at once with
  // kResultNoConnection, never tried, and nothing is sent to it.
  std::function<bool(std::size_t)> started;
  std::function<void(std::size_t, const ExchangeOutcome&)> finished;
  std::function<void(const EngineProgress&)> progress;
};

// The engine's view of a command's row: pause, reply and the codes of a send that failed.
ExchangeShape ShapeOf(ShortCommand command);

// The bytes one terminal is sent: the header, then the payload (SyncTime: the clock, read now). Empty for a
// type code that does not fit the header (PrepareTarget refuses it first).
void ComposeShortCommand(ShortCommand command, const ShortTarget& target, std::vector<std::uint8_t>& bytes);

// Runs the command on every target; returns the engine's figures. Outcomes come through run.finished.
EngineFigures RunShortCommand(const ShortRun& run, const std::vector<ShortTarget>& targets);

// The command on one terminal, on the process-wide command port with the command channel's own waits and
// the given total bound (none: exactly the dialog's exchange).
ExchangeOutcome RunCommand(ShortCommand command, const ShortTarget& target, const ExchangeBound& bound = {});

}  // namespace protocol
