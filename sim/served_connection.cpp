// Sending a served connection's reply as its fault plan shapes it.
#include "served_connection.h"

#include <utility>

#include "reply_sender.h"

namespace sim {

void ServedConnection::SendReply(const std::vector<std::uint8_t>& reply) {
  const std::vector<std::uint8_t> planned = PlanReply(reply, plan_);
  exchange_.reply = planned;
  const std::uint64_t id = terminal_.Enter(std::move(exchange_));
  ReplyOutcome outcome = SendPlannedReply(sock_, planned, plan_, stop_, terminal_.RequestIdleMs());
  // A whole reply waits for the client's close; a cut one closes at once, as a failing terminal does.
  after_ = plan_.fault != Fault::ShortReply && outcome.error.empty() ? AfterServing::AwaitClientClose
                                                                     : AfterServing::Close;
  terminal_.Finish(id, std::move(outcome.sent), std::move(outcome.error));
}

}  // namespace sim
