// The message port as a terminal serves it: 1101 opens the door without a reply, 1201 and 1203 add and
// delete a card and answer 104 bytes. A bad frame ends the connection with the reason in the exchange's error.
#include "message_service.h"

#include "byte_order.h"
#include "message_text.h"
#include "request_connection.h"
#include "request_reader.h"
#include "xml_packet.h"

using protocol::kCardReplySize;
using protocol::kCardReplyTextUnits;
using protocol::kXmlPacketHeaderSize;
using protocol::kXmlPacketMagic;
using protocol::WriteLE16;
using protocol::WriteLE32;

namespace sim {
namespace {

// Serves one message of a terminal: the type and the fault plan decide what changes in the
// terminal and what is sent back. A plan that closes after the header acts in TakeHeader; the rest
// is decided in Serve, which changes the card set before it hands the bytes of CardReply to
// Answer. The fields of exchange_ are set before the connection is ended or answered, so that its
// record holds them.
std::vector<std::uint8_t> CardReply(std::uint32_t type, bool success) {
  std::vector<std::uint8_t> reply(kCardReplySize, 0);
  WriteLE32(&reply[0], kXmlPacketMagic);
  WriteLE32(&reply[4], static_cast<std::uint32_t>(kCardReplySize));
  const std::u16string text = CardReplyText(type, success);
  // Each unit takes two bytes after the header: the 31 units of an add reply fill 62 bytes, and
  // the zeros from the construction remain as padding.
  for (std::size_t i = 0; i < text.size() && i < kCardReplyTextUnits; ++i) {
    WriteLE16(&reply[kXmlPacketHeaderSize + 2 * i], text[i]);
  }
  return reply;
}

class MessageConnection final : public RequestConnection<MessageRequestReader> {
 public:
  MessageConnection(TerminalCore& terminal, net::SocketHandle sock)
      : RequestConnection(terminal, sock, Port::Message, MessageRequestReader()) {}

 private:
  FaultPlan RunPlan() const override { return terminal_.MessageRunFault(); }

  bool TakeHeader() override {
    if (runPlan_.fault != Fault::CloseAfterHeader) return true;
    exchange_.fault = Fault::CloseAfterHeader;
    // A length equal to the header's size means that no text follows, so the request is whole
    // although only its header was read.
    exchange_.complete = reader_.Request().length == kXmlPacketHeaderSize;
    EndNow(false);
    return false;
  }

  void Serve() override {
    const MessageRequest& request = reader_.Request();
    const std::uint32_t type = request.type;
    plan_ = terminal_.MessageFaultFor(type);
    exchange_.fault = plan_.fault;
    // This comes before any change of state: a plan that ends the connection here leaves the cards
    // and the unlock count as they were.
    if (EndedByPlan()) return;
    if (type == kUnlockType) {
      exchange_.complete = true;
      terminal_.UpdateState([](TerminalState& state) { ++state.unlocks; });
      // The unlock is counted by now, so a silent terminal has opened the door as well.
      if (plan_.fault == Fault::Silent) {
        HoldSilent();
      } else {
        RecordAndAwaitClose();
      }
      return;
    }
    // Checked after the unlock branch, so a missing card number cannot fail a message that needs
    // none.
    if (!request.cardError.empty()) {
      exchange_.error = request.cardError;
      EndNow(false);
      return;
    }
    exchange_.card = request.card;
    exchange_.complete = true;
    // A refused card is answered as NoMarker answers, after whatever the plan's timing is; the log names it so.
    const bool refused = type == kAddCardType && terminal_.RefusesCard(request.card);
    if (refused && plan_.fault == Fault::None) exchange_.fault = Fault::NoMarker;
    // The card reply has no status word, so BadStatus shows as a 0 marker here, as NoMarker does.
    // Reply and card set agree: the set changes only when the marker is 1. Adding a card already
    // there or deleting an absent one still counts as a success.
    const bool success = !refused && plan_.fault != Fault::NoMarker && plan_.fault != Fault::BadStatus;
    if (success) {
      terminal_.UpdateState([&](TerminalState& state) {
        if (type == kAddCardType) {
          state.cards.insert(request.card);
        } else {
          state.cards.erase(request.card);
        }
      });
    }
    Answer(CardReply(type, success));
  }

  void FillExchange() override { RecordRequest(reader_.Request(), exchange_); }
};

}  // namespace

std::unique_ptr<ServedConnection> NewMessageConnection(TerminalCore& terminal, net::SocketHandle sock) {
  return std::make_unique<MessageConnection>(terminal, sock);
}

}  // namespace sim
