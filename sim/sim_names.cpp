// The spelled-out command codes and fault modes.
#include "sim_names.h"

#include <cstdio>

#include "command_header.h"

using protocol::CMD_ENABLE_FTP;
using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_REBOOT;
using protocol::CMD_RESET;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_NETCFG;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CMD_VERIFY;

namespace sim {
namespace {

// One table serves both directions, so a name that FaultName gives is read back by FaultFromName
// as the same fault.
struct FaultEntry {
  Fault fault;
  const char* name;
};

// A new Fault needs a row here; without one it is shown as "unknown" and cannot be chosen by name.
// Names must be unique, as the first match wins.
constexpr FaultEntry kFaults[] = {
    {Fault::None, "none"},
    {Fault::Refuse, "refuse"},
    {Fault::Silent, "silent"},
    {Fault::CloseAfterHeader, "close-after-header"},
    {Fault::BadStatus, "bad-status"},
    {Fault::ReplyInPieces, "reply-in-pieces"},
    {Fault::ShortReply, "short-reply"},
    {Fault::Trickle, "trickle"},
    {Fault::ReadNothing, "read-nothing"},
    {Fault::NoMarker, "no-marker"},
    {Fault::Delay, "delay"},
    {Fault::ExtraBytes, "extra-bytes"},
};

}  // namespace

// The result may be null, so test it before making a string of it.
const char* CommandName(std::uint32_t code) {
  switch (code) {
    case CMD_VERIFY: return "CMD_VERIFY";
    case CMD_SET_ADDRESS: return "CMD_SET_ADDRESS";
    case CMD_SYNC_TIME: return "CMD_SYNC_TIME";
    case CMD_UPGRADE_NETCFG: return "CMD_UPGRADE_NETCFG";
    case CMD_UPGRADE_SOFTWARE: return "CMD_UPGRADE_SOFTWARE";
    case CMD_REBOOT: return "CMD_REBOOT";
    case CMD_RESET: return "CMD_RESET";
    case CMD_ENABLE_FTP: return "CMD_ENABLE_FTP";
    case CMD_GET_DOOR_PARAMS: return "CMD_GET_DOOR_PARAMS";
    case CMD_SET_DOOR_PARAMS: return "CMD_SET_DOOR_PARAMS";
    default: return nullptr;
  }
}

const char* FaultName(Fault fault) {
  for (const FaultEntry& entry : kFaults) {
    if (entry.fault == fault) return entry.name;
  }
  // This word has no row in the table, so FaultFromName does not accept it.
  return "unknown";
}

// The whole name must match, including case: "Delay" or "delay " gives nothing.
std::optional<Fault> FaultFromName(std::string_view name) {
  for (const FaultEntry& entry : kFaults) {
    if (name == entry.name) return entry.fault;
  }
  return std::nullopt;
}

// Always eight digits, padded with zeros: 0x1F becomes "0x0000001F". Those 10 characters and the
// terminator fit the buffer.
std::string HexCode(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

}  // namespace sim
