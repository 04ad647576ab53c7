// The reply faults: ShortReply and ExtraBytes change the bytes; Delay, ReplyInPieces and Trickle their timing.
#include "reply_sender.h"

#include <algorithm>

#include "connection_io.h"

namespace sim {
namespace {

// Sends bytes [from, to) and keeps what went out; false (with the error set) when not all did.
bool SendRange(net::SocketHandle sock, const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to,
               const StopSignal& stop, int idleMs, ReplyOutcome& outcome) {
  if (from >= to) return true;
  const SendOutcome sent = SendBytes(sock, bytes.data() + from, to - from, stop, idleMs);
  outcome.sent.insert(outcome.sent.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from + sent.bytes));
  switch (sent.end) {
    case SendEnd::Done: return true;
    case SendEnd::Stopped: outcome.error = "the simulator stopped while replying"; break;
    case SendEnd::Stalled: outcome.error = "the client took no reply bytes within the idle limit"; break;
    case SendEnd::Failed: outcome.error = "the reply could not be sent (the client closed the connection?)"; break;
  }
  return false;
}

bool PauseOrNote(const StopSignal& stop, int ms, ReplyOutcome& outcome) {
  if (stop.Pause(ms)) return true;
  outcome.error = "the simulator stopped while replying";
  return false;
}

}  // namespace

std::vector<std::uint8_t> PlanReply(const std::vector<std::uint8_t>& reply, const FaultPlan& plan) {
  std::vector<std::uint8_t> planned = reply;
  if (plan.fault == Fault::ShortReply) planned.resize(std::min(plan.shortBytes, reply.size()));
  if (plan.fault == Fault::ExtraBytes) planned.insert(planned.end(), plan.shortBytes, kExtraReplyByte);
  return planned;
}

ReplyOutcome SendPlannedReply(net::SocketHandle sock, const std::vector<std::uint8_t>& planned, const FaultPlan& plan,
                              const StopSignal& stop, int idleMs) {
  ReplyOutcome outcome;
  switch (plan.fault) {
    case Fault::Delay:
      if (PauseOrNote(stop, plan.delayMs, outcome)) SendRange(sock, planned, 0, planned.size(), stop, idleMs, outcome);
      break;
    case Fault::ReplyInPieces: {
      const std::size_t first = std::min<std::size_t>(1, planned.size());
      if (SendRange(sock, planned, 0, first, stop, idleMs, outcome) && PauseOrNote(stop, plan.delayMs, outcome)) {
        SendRange(sock, planned, first, planned.size(), stop, idleMs, outcome);
      }
      break;
    }
    case Fault::Trickle:
      for (std::size_t i = 0; i < planned.size(); ++i) {
        if (i > 0 && !PauseOrNote(stop, plan.delayMs, outcome)) break;
        if (!SendRange(sock, planned, i, i + 1, stop, idleMs, outcome)) break;
      }
      break;
    default:
      SendRange(sock, planned, 0, planned.size(), stop, idleMs, outcome);
      break;
  }
  return outcome;
}

}  // namespace sim
