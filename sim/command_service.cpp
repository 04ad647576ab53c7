// The command port as a terminal serves it. A bad frame ends the connection with the reason in the
// exchange's error, never with a reply.
#include "command_service.h"

#include <algorithm>

#include "byte_order.h"
#include "command_header.h"
#include "door_params.h"
#include "request_connection.h"
#include "request_reader.h"

using protocol::CMD_ENABLE_FTP;
using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_REBOOT;
using protocol::CMD_RESET;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_NETCFG;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::DecodeDoorParams;
using protocol::DecodeTimeRecord;
using protocol::DoorParamsBytes;
using protocol::EncodeDoorParams;
using protocol::kStatusSuccess;
using protocol::kStatusWordSize;
using protocol::WriteLE32;

namespace sim {
namespace {

std::vector<std::uint8_t> StatusWord(std::uint32_t status) {
  std::vector<std::uint8_t> word(kStatusWordSize);
  WriteLE32(word.data(), status);
  return word;
}

class CommandConnection final : public RequestConnection<CommandRequestReader> {
 public:
  CommandConnection(TerminalCore& terminal, net::SocketHandle sock)
      : RequestConnection(terminal, sock, Port::Command,
                          CommandRequestReader(CommandReadLimits{terminal.MaxPayloadBytes(), !terminal.DiscardUploads()})) {}

 private:
  FaultPlan RunPlan() const override { return terminal_.CommandRunFault(); }

  // After the header, a plan that drops out mid-payload takes no byte beyond its point.
  std::uint64_t Wanted() const override {
    const std::uint64_t wanted = reader_.Wanted();
    if (!CutsPayload()) return wanted;
    const auto limit = static_cast<std::uint64_t>(plan_.closeAfterPayloadBytes);
    return std::min(wanted, limit - reader_.Request().payloadBytes);
  }

  bool CutsPayload() const {
    return headerTaken_ && plan_.closeAfterPayloadBytes >= 0 &&
           static_cast<std::uint64_t>(plan_.closeAfterPayloadBytes) < reader_.Request().length;
  }

  // The terminal drops out once it has taken the plan's share of the payload: the client's next send fails.
  void StillReading() override {
    if (CutsPayload() && Wanted() == 0) EndNow(true);
  }

  bool TakeHeader() override {
    plan_ = terminal_.CommandFaultFor(reader_.Request().code);
    exchange_.fault = plan_.fault;
    if (plan_.fault == Fault::CloseAfterHeader) exchange_.complete = reader_.Request().length == 0;
    if (EndedByPlan()) return false;
    headerTaken_ = true;
    return true;
  }

  void Serve() override {
    exchange_.complete = true;
    ApplyCommand();
    Answer(ReplyBytes());
  }

  // Changes the state as the command asks, unless the reply reports failure.
  void ApplyCommand() {
    if (plan_.fault == Fault::BadStatus) return;
    CommandRequest& request = reader_.Request();
    const bool keepCopy = terminal_.KeepsExchanges();
    terminal_.UpdateState([&](TerminalState& state) {
      switch (request.code) {
        case CMD_SET_ADDRESS: state.addressText = request.addressText; break;
        case CMD_SYNC_TIME: state.clock = DecodeTimeRecord(request.payload.data()); break;
        case CMD_UPGRADE_NETCFG:
          // Moved when the exchange is not kept: a copy could cost a whole image.
          state.networkTable = keepCopy ? request.payload : std::move(request.payload);
          state.networkTableBytes = request.payloadBytes;
          state.networkTableCrc32 = request.payloadCrc32;
          break;
        case CMD_UPGRADE_SOFTWARE:
          state.softwareImage = keepCopy ? request.payload : std::move(request.payload);
          state.softwareImageBytes = request.payloadBytes;
          state.softwareImageCrc32 = request.payloadCrc32;
          break;
        case CMD_REBOOT: ++state.reboots; break;
        case CMD_RESET: ++state.resets; break;
        case CMD_ENABLE_FTP: state.ftpEnabled = true; break;
        case CMD_SET_DOOR_PARAMS: state.door = DecodeDoorParams(request.payload.data()); break;
        default: break;
      }
    });
  }

  std::vector<std::uint8_t> ReplyBytes() const {
    if (reader_.Request().code == CMD_GET_DOOR_PARAMS) {
      const DoorParamsBytes record = EncodeDoorParams(terminal_.State().door);
      return {record.begin(), record.end()};
    }
    return StatusWord(plan_.fault == Fault::BadStatus ? plan_.status : kStatusSuccess);
  }

  void FillExchange() override { RecordRequest(reader_.Request(), exchange_); }

  bool headerTaken_ = false;
};

}  // namespace

std::unique_ptr<ServedConnection> NewCommandConnection(TerminalCore& terminal, net::SocketHandle sock) {
  return std::make_unique<CommandConnection>(terminal, sock);
}

}  // namespace sim
