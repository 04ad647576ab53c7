// The command port as a terminal serves it. A bad frame ends the connection with the reason in the
// exchange's error, never with a reply.
#include "command_service.h"

#include <algorithm>

#include "byte_order.h"
#include "command_header.h"
#include "door_params.h"
#include "request_reader.h"

namespace sim {
namespace {

std::vector<std::uint8_t> StatusWord(std::uint32_t status) {
  std::vector<std::uint8_t> word(kStatusWordSize);
  WriteLE32(word.data(), status);
  return word;
}

class CommandConnection final : public ServedConnection {
 public:
  CommandConnection(TerminalCore& terminal, net::SocketHandle sock)
      : ServedConnection(terminal, sock, Port::Command),
        reader_(CommandReadLimits{terminal.MaxPayloadBytes(), !terminal.DiscardUploads()}) {}

 private:
  void Start() override {
    if (terminal_.CommandRunFault().fault == Fault::ReadNothing) {
      exchange_.fault = Fault::ReadNothing;
      HoldUnread();
    }
  }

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

  void Received(const std::uint8_t* bytes, std::size_t count) override {
    reader_.Feed(bytes, count);
    Advance();
  }

  void Advance() {
    switch (reader_.Progress()) {
      case ReadProgress::BadFrame: EndNow(false); return;
      case ReadProgress::HeaderDone: ActOnHeader(); return;
      case ReadProgress::NeedMore:
        // The terminal drops out once it has taken the plan's share of the payload: the client's next send fails.
        if (CutsPayload() && Wanted() == 0) EndNow(true);
        return;
      case ReadProgress::Complete:
        exchange_.complete = true;
        if (ApplyCommand()) Answer();
        return;
    }
  }

  void ActOnHeader() {
    plan_ = terminal_.CommandFaultFor(reader_.Request().code);
    exchange_.fault = plan_.fault;
    switch (plan_.fault) {
      case Fault::Refuse: EndNow(true); return;
      case Fault::ReadNothing: HoldUnread(); return;
      case Fault::CloseAfterHeader:
        exchange_.complete = reader_.Request().length == 0;
        EndNow(false);
        return;
      default: break;
    }
    headerTaken_ = true;
    reader_.AcceptHeader();
    Advance();
  }

  // Changes the state as the command asks, unless the reply reports failure.
  bool ApplyCommand() {
    if (plan_.fault == Fault::BadStatus) return true;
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
    return true;
  }

  void Answer() {
    if (plan_.fault == Fault::Silent) {
      HoldSilent();
      return;
    }
    std::vector<std::uint8_t> reply;
    if (reader_.Request().code == CMD_GET_DOOR_PARAMS) {
      const DoorParamsBytes record = EncodeDoorParams(terminal_.State().door);
      reply.assign(record.begin(), record.end());
    } else {
      reply = StatusWord(plan_.fault == Fault::BadStatus ? plan_.status : kStatusSuccess);
    }
    Reply(reply);
  }

  void EndedEarly(const std::string& why) override { reader_.EndedEarly(why); }

  void FillExchange() override {
    CommandRequest& request = reader_.Request();
    exchange_.header = request.header;
    exchange_.code = request.code;
    exchange_.typeCode = request.typeCode;
    exchange_.length = request.length;
    exchange_.payload = std::move(request.payload);
    exchange_.payloadBytes = request.payloadBytes;
    exchange_.payloadCrc32 = request.payloadCrc32;
    exchange_.complete = exchange_.complete || request.whole;
    if (exchange_.error.empty()) exchange_.error = request.error;
  }

  CommandRequestReader reader_;
  bool headerTaken_ = false;
};

}  // namespace

std::unique_ptr<ServedConnection> NewCommandConnection(TerminalCore& terminal, net::SocketHandle sock) {
  return std::make_unique<CommandConnection>(terminal, sock);
}

}  // namespace sim
