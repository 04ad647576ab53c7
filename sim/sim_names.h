// Names of command codes and fault modes, as the log and the halvane-sim options spell them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "simulated_terminal.h"

namespace sim {

// "CMD_SET_ADDRESS" …; nullptr for a code that is no command of the command port.
const char* CommandName(std::uint32_t code);

// "none", "silent", "bad-status", "reply-in-pieces" …
const char* FaultName(Fault fault);
std::optional<Fault> FaultFromName(std::string_view name);

// "0x10000001"
std::string HexCode(std::uint32_t code);

}  // namespace sim
