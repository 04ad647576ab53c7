// The command port as a terminal serves it. A bad frame ends the connection with the reason in the
// exchange's error, never with a reply.
#include "command_service.h"

#include <algorithm>
#include <new>

#include "byte_order.h"
#include "command_header.h"
#include "connection_io.h"
#include "crc32.h"
#include "door_params.h"
#include "reply_sender.h"
#include "served_connection.h"
#include "sim_names.h"

namespace sim {
namespace {

constexpr std::size_t kReceiveChunkBytes = 1u << 20;
constexpr std::uint64_t kFirstReserveBytes = 64u << 20;

bool IsUpload(std::uint32_t code) { return code == CMD_UPGRADE_SOFTWARE || code == CMD_UPGRADE_NETCFG; }

// The payload length a command must announce; nothing when any length goes (address text, files).
std::optional<std::uint32_t> FixedPayloadLength(std::uint32_t code) {
  switch (code) {
    case CMD_SYNC_TIME: return static_cast<std::uint32_t>(kTimeRecordSize);
    case CMD_SET_DOOR_PARAMS: return static_cast<std::uint32_t>(kDoorParamsSize);
    case CMD_SET_ADDRESS:
    case CMD_UPGRADE_NETCFG:
    case CMD_UPGRADE_SOFTWARE: return std::nullopt;
    default: return 0u;
  }
}

// Text up to the terminator; empty optional when the payload is no UTF-16 text that ends in one.
std::optional<std::u16string> AddressText(const std::vector<std::uint8_t>& payload) {
  if (payload.size() < 2 || payload.size() % 2 != 0) return std::nullopt;
  if (ReadLE16(&payload[payload.size() - 2]) != 0) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 2 < payload.size(); i += 2) text += static_cast<char16_t>(ReadLE16(&payload[i]));
  return text;
}

std::vector<std::uint8_t> StatusWord(std::uint32_t status) {
  std::vector<std::uint8_t> word(kStatusWordSize);
  WriteLE32(word.data(), status);
  return word;
}

class CommandConnection final : public ServedConnection {
 public:
  using ServedConnection::ServedConnection;

 private:
  void Serve() override {
    const FaultPlan runPlan = terminal_.CommandRunFault();
    if (runPlan.fault == Fault::ReadNothing) {
      exchange_.fault = Fault::ReadNothing;
      HoldWithoutReading(sock_, stop_);
      return;
    }
    if (!ReadHeader()) return;
    plan_ = terminal_.CommandFaultFor(exchange_.code);
    exchange_.fault = plan_.fault;
    if (ActBeforePayload()) return;
    if (!ReadPayload()) return;
    exchange_.complete = true;
    if (!ApplyCommand()) return;
    Reply();
  }

  bool ReadHeader() {
    exchange_.header.resize(kCommandHeaderSize);
    const ReadOutcome read =
        ReadExactly(sock_, exchange_.header.data(), kCommandHeaderSize, stop_, terminal_.RequestIdleMs());
    exchange_.header.resize(static_cast<std::size_t>(read.bytes));
    if (read.end != ReadEnd::Done) {
      exchange_.error = "header cut short after " + std::to_string(read.bytes) + " of 72 bytes: " +
                        DescribeReadEnd(read.end);
      return false;
    }
    CommandHeader header;
    const bool terminated = DecodeCommandHeader(exchange_.header.data(), header);
    exchange_.code = header.command;
    exchange_.length = header.payloadLength;
    if (!terminated) {
      exchange_.error = "type code without terminator in its 64 bytes";
      return false;
    }
    exchange_.typeCode = header.typeCode;
    if (CommandName(header.command) == nullptr) {
      exchange_.error = "unknown command " + HexCode(header.command);
      return false;
    }
    if (header.payloadLength > terminal_.MaxPayloadBytes()) {
      exchange_.error = "payload length " + std::to_string(header.payloadLength) + " beyond the limit of " +
                        std::to_string(terminal_.MaxPayloadBytes()) + " bytes";
      return false;
    }
    const std::optional<std::uint32_t> fixed = FixedPayloadLength(header.command);
    if (fixed && *fixed != header.payloadLength) {
      exchange_.error = std::string("payload length ") + std::to_string(header.payloadLength) + " where " +
                        CommandName(header.command) + " takes " + std::to_string(*fixed);
      return false;
    }
    return true;
  }

  // The faults that end the exchange before the payload; true when one did.
  bool ActBeforePayload() {
    switch (plan_.fault) {
      case Fault::Refuse:
        net::SetAbortiveClose(sock_);
        return true;
      case Fault::ReadNothing:
        HoldWithoutReading(sock_, stop_);
        return true;
      case Fault::CloseAfterHeader:
        exchange_.complete = exchange_.length == 0;
        return true;
      default:
        return false;
    }
  }

  bool ReadPayload() {
    const std::uint64_t announced = exchange_.length;
    const bool cutShort = plan_.closeAfterPayloadBytes >= 0 &&
                          static_cast<std::uint64_t>(plan_.closeAfterPayloadBytes) < announced;
    const std::uint64_t wanted = cutShort ? static_cast<std::uint64_t>(plan_.closeAfterPayloadBytes) : announced;
    bool keep = !(IsUpload(exchange_.code) && terminal_.DiscardUploads());
    // Memory for kept bytes grows in at most two steps (a first piece, then all that was announced):
    // doubling step by step would touch fresh memory again for every step, which is slow for big images,
    // while a header that announces much and sends little should not cost the whole announced size.
    const std::size_t firstStep = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kFirstReserveBytes));
    if (keep && !Reserve(firstStep)) return false;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::clamp<std::uint64_t>(wanted, 1, kReceiveChunkBytes)));
    std::uint32_t crc = 0;
    const ReadOutcome read = ReadStream(
        sock_, wanted, chunk,
        [&](const std::uint8_t* bytes, std::size_t count) {
          crc = Crc32(bytes, count, crc);
          if (!keep) return;
          if (exchange_.payload.size() + count > exchange_.payload.capacity() &&
              !Reserve(static_cast<std::size_t>(wanted))) {
            keep = false;  // read on without keeping; the exchange then ends with the error
            return;
          }
          exchange_.payload.insert(exchange_.payload.end(), bytes, bytes + count);
        },
        stop_, terminal_.RequestIdleMs());
    exchange_.payloadBytes = read.bytes;
    exchange_.payloadCrc32 = crc;
    if (!exchange_.error.empty()) return false;  // out of memory
    if (read.end != ReadEnd::Done) {
      exchange_.error = "payload cut short after " + std::to_string(read.bytes) + " of " + std::to_string(announced) +
                        " bytes: " + DescribeReadEnd(read.end);
      return false;
    }
    if (cutShort) {
      net::SetAbortiveClose(sock_);  // the client's next send fails at once, as with a terminal that dropped out
      return false;
    }
    return true;
  }

  bool Reserve(std::size_t bytes) {
    try {
      exchange_.payload.reserve(bytes);
      return true;
    } catch (const std::bad_alloc&) {
      exchange_.error = "a payload of " + std::to_string(bytes) + " bytes does not fit in memory";
      return false;
    }
  }

  // Changes the state as the command asks (unless the reply reports failure); false on a bad payload.
  bool ApplyCommand() {
    const std::uint32_t code = exchange_.code;
    std::optional<std::u16string> address;
    if (code == CMD_SET_ADDRESS) {
      address = AddressText(exchange_.payload);
      if (!address) {
        exchange_.error = "address text of " + std::to_string(exchange_.payload.size()) +
                          " bytes without a UTF-16 terminator at its end";
        return false;
      }
    }
    if (plan_.fault == Fault::BadStatus) return true;
    const Exchange& ex = exchange_;
    terminal_.UpdateState([&](TerminalState& state) {
      switch (code) {
        case CMD_SET_ADDRESS: state.addressText = *address; break;
        case CMD_SYNC_TIME: state.clock = DecodeTimeRecord(ex.payload.data()); break;
        case CMD_UPGRADE_NETCFG:
          state.networkTable = KeptPayload();
          state.networkTableBytes = ex.payloadBytes;
          state.networkTableCrc32 = ex.payloadCrc32;
          break;
        case CMD_UPGRADE_SOFTWARE:
          state.softwareImage = KeptPayload();
          state.softwareImageBytes = ex.payloadBytes;
          state.softwareImageCrc32 = ex.payloadCrc32;
          break;
        case CMD_REBOOT: ++state.reboots; break;
        case CMD_RESET: ++state.resets; break;
        case CMD_ENABLE_FTP: state.ftpEnabled = true; break;
        case CMD_SET_DOOR_PARAMS: state.door = DecodeDoorParams(ex.payload.data()); break;
        default: break;
      }
    });
    return true;
  }

  // The uploaded bytes for the state: moved when the exchange is not kept, saving a copy of a whole image.
  std::vector<std::uint8_t> KeptPayload() {
    if (terminal_.KeepsExchanges()) return exchange_.payload;
    return std::move(exchange_.payload);
  }

  void Reply() {
    std::vector<std::uint8_t> reply;
    if (exchange_.code == CMD_GET_DOOR_PARAMS) {
      const DoorParamsBytes record = EncodeDoorParams(terminal_.State().door);
      reply.assign(record.begin(), record.end());
    } else {
      reply = StatusWord(plan_.fault == Fault::BadStatus ? plan_.status : kStatusSuccess);
    }
    if (plan_.fault == Fault::Silent) {
      HoldUntilClientCloses(sock_, stop_, 0);
      return;
    }
    SendReply(reply);
  }

};

}  // namespace

void ServeCommandConnection(TerminalCore& terminal, net::SocketHandle sock, const StopSignal& stop) {
  ServeConnection<CommandConnection>(terminal, sock, stop, Port::Command);
}

}  // namespace sim
