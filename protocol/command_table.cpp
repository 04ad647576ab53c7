// The table of command-port commands.
#include "command_table.h"

#include <cstddef>
#include <iterator>

#include "command_header.h"
#include "door_params.h"
#include "result_codes.h"

namespace protocol {

namespace {

using P = PayloadSource;
using R = ReplyKind;
using T = TerminalCommand;
constexpr std::int32_t kFailed = kResultExchangeFailed;

// Time synchronisation alone tells a header that did not go out from a time record that did not, and waits
// a second for the terminal to set its clock before it reads the reply. The software image goes out in
// pieces of 64 KiB, the network table in one send.
constexpr CommandDescription kCommands[] = {
    {T::Verify, CMD_VERIFY, P::None, R::StatusWord, kFailed, kFailed, 0, 0},
    {T::SetAddress, CMD_SET_ADDRESS, P::Caller, R::StatusWord, kFailed, kFailed, 0, 0},
    {T::SyncTime, CMD_SYNC_TIME, P::Clock, R::StatusWord, kResultHeaderNotSent, kResultTimeNotSent, 1000, 0},
    {T::UpgradeNetwork, CMD_UPGRADE_NETCFG, P::Caller, R::StatusWord, kFailed, kFailed, 0, 0},
    {T::UpgradeSoftware, CMD_UPGRADE_SOFTWARE, P::Caller, R::StatusWord, kFailed, kFailed, 0, 65536},
    {T::Reboot, CMD_REBOOT, P::None, R::StatusWord, kFailed, kFailed, 0, 0},
    {T::Reset, CMD_RESET, P::None, R::StatusWord, kFailed, kFailed, 0, 0},
    {T::EnableFtp, CMD_ENABLE_FTP, P::None, R::StatusWord, kFailed, kFailed, 0, 0},
    {T::GetDoorParams, CMD_GET_DOOR_PARAMS, P::None, R::DoorRecord, kFailed, kFailed, 0, 0},
    {T::SetDoorParams, CMD_SET_DOOR_PARAMS, P::Caller, R::StatusWord, kFailed, kFailed, 0, 0},
};

// Row i describes the command of enum value i, so that DescriptionOf is an index.
constexpr bool RowsInEnumOrder() {
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
  }
  return std::size(kCommands) == static_cast<std::size_t>(T::SetDoorParams) + 1;
}
static_assert(RowsInEnumOrder(), "one row per command, in the enum's order");

}  // namespace

const CommandDescription& DescriptionOf(TerminalCommand command) { return kCommands[static_cast<int>(command)]; }

std::int32_t ReplySizeOf(ReplyKind reply) {
  return reply == ReplyKind::DoorRecord ? static_cast<std::int32_t>(kDoorParamsSize)
                                        : static_cast<std::int32_t>(kStatusWordSize);
}

}  // namespace protocol
