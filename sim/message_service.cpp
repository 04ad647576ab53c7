// The message port as a terminal serves it: 1101 opens the door without a reply, 1201 and 1203 add and
// delete a card and answer 104 bytes. A bad frame ends the connection with the reason in the exchange's error.
#include "message_service.h"

#include <cstdio>

#include "byte_order.h"
#include "connection_io.h"
#include "crc32.h"
#include "message_text.h"
#include "reply_sender.h"
#include "served_connection.h"
#include "xml_packet.h"

namespace sim {
namespace {

constexpr std::uint32_t kUnlockType = 1101;
constexpr std::uint32_t kAddCardType = 1201;
constexpr std::uint32_t kDeleteCardType = 1203;

std::vector<std::uint8_t> CardReply(std::uint32_t type, bool success) {
  std::vector<std::uint8_t> reply(kCardReplySize, 0);
  WriteLE32(&reply[0], kXmlPacketMagic);
  WriteLE32(&reply[4], static_cast<std::uint32_t>(kCardReplySize));
  const std::u16string text = CardReplyText(type, success);
  for (std::size_t i = 0; i < text.size() && i < kCardReplyTextUnits; ++i) {
    WriteLE16(&reply[kXmlPacketHeaderSize + 2 * i], text[i]);
  }
  return reply;
}

class MessageConnection final : public ServedConnection {
 public:
  using ServedConnection::ServedConnection;

 private:
  void Serve() override {
    const FaultPlan runPlan = terminal_.MessageRunFault();
    if (runPlan.fault == Fault::ReadNothing) {
      exchange_.fault = Fault::ReadNothing;
      HoldWithoutReading(sock_, stop_);
      return;
    }
    if (!ReadFrameHeader()) return;
    if (runPlan.fault == Fault::CloseAfterHeader) {
      exchange_.fault = Fault::CloseAfterHeader;
      exchange_.complete = exchange_.length == kXmlPacketHeaderSize;
      return;
    }
    if (!ReadText()) return;
    const std::optional<std::uint32_t> type = MessageType(exchange_.xmlText);
    if (!type) {
      exchange_.error = "no <type>NNNN</type> in the text";
      return;
    }
    exchange_.code = *type;
    if (*type != kUnlockType && *type != kAddCardType && *type != kDeleteCardType) {
      exchange_.error = "unknown message type " + std::to_string(*type);
      return;
    }
    plan_ = terminal_.MessageFaultFor(*type);
    exchange_.fault = plan_.fault;
    if (ActAfterText()) return;
    if (*type == kUnlockType) {
      exchange_.complete = true;
      terminal_.UpdateState([](TerminalState& state) { ++state.unlocks; });
      if (plan_.fault == Fault::Silent) {
        HoldUntilClientCloses(sock_, stop_, 0);
        return;
      }
      terminal_.Record(std::move(exchange_));
      after_ = AfterServing::AwaitClientClose;
      return;
    }
    ServeCard(*type);
  }

  bool ReadFrameHeader() {
    exchange_.header.resize(kXmlPacketHeaderSize);
    const ReadOutcome read =
        ReadExactly(sock_, exchange_.header.data(), kXmlPacketHeaderSize, stop_, terminal_.RequestIdleMs());
    exchange_.header.resize(static_cast<std::size_t>(read.bytes));
    if (read.end != ReadEnd::Done) {
      exchange_.error = "frame header cut short after " + std::to_string(read.bytes) + " of 8 bytes: " +
                        DescribeReadEnd(read.end);
      return false;
    }
    std::uint32_t length = 0;
    const bool magicRight = DecodeXmlPacketHeader(exchange_.header.data(), length);
    exchange_.length = length;
    if (!magicRight) {
      char text[64];
      std::snprintf(text, sizeof text, "wrong magic 0x%08X", static_cast<unsigned>(ReadLE32(exchange_.header.data())));
      exchange_.error = text;
      return false;
    }
    if (length < kXmlPacketHeaderSize || length % 2 != 0 || length > kXmlPacketRecordSize) {
      exchange_.error = "frame length " + std::to_string(length) + " is not an even number from 8 to 1024";
      return false;
    }
    return true;
  }

  bool ReadText() {
    const std::size_t count = exchange_.length - kXmlPacketHeaderSize;
    exchange_.payload.resize(count);
    const ReadOutcome read = ReadExactly(sock_, exchange_.payload.data(), count, stop_, terminal_.RequestIdleMs());
    exchange_.payload.resize(static_cast<std::size_t>(read.bytes));
    exchange_.payloadBytes = read.bytes;
    exchange_.payloadCrc32 = Crc32(exchange_.payload.data(), exchange_.payload.size());
    for (std::size_t i = 0; i + 1 < exchange_.payload.size(); i += 2) {
      exchange_.xmlText += static_cast<char16_t>(ReadLE16(&exchange_.payload[i]));
    }
    if (read.end != ReadEnd::Done) {
      exchange_.error = "frame text cut short after " + std::to_string(read.bytes) + " of " + std::to_string(count) +
                        " bytes: " + DescribeReadEnd(read.end);
      return false;
    }
    return true;
  }

  // The faults of a message type that end the exchange before it is served; true when one did.
  bool ActAfterText() {
    switch (plan_.fault) {
      case Fault::Refuse:
        net::SetAbortiveClose(sock_);
        return true;
      case Fault::CloseAfterHeader:
        return true;
      case Fault::ReadNothing:
        HoldWithoutReading(sock_, stop_);
        return true;
      default:
        return false;
    }
  }

  void ServeCard(std::uint32_t type) {
    CardNumber card = CardNumberOf(exchange_.xmlText);
    if (!card.error.empty()) {
      exchange_.error = card.error;
      return;
    }
    exchange_.card = card.number;
    exchange_.complete = true;
    const bool success = plan_.fault != Fault::NoMarker && plan_.fault != Fault::BadStatus;
    if (success) {
      terminal_.UpdateState([&](TerminalState& state) {
        if (type == kAddCardType) {
          state.cards.insert(card.number);
        } else {
          state.cards.erase(card.number);
        }
      });
    }
    if (plan_.fault == Fault::Silent) {
      HoldUntilClientCloses(sock_, stop_, 0);
      return;
    }
    SendReply(CardReply(type, success));
  }

};

}  // namespace

void ServeMessageConnection(TerminalCore& terminal, net::SocketHandle sock, const StopSignal& stop) {
  ServeConnection<MessageConnection>(terminal, sock, stop, Port::Message);
}

}  // namespace sim
