// The reply faults that change the bytes: ShortReply and ExtraBytes.
#include "reply_plan.h"

#include <algorithm>

namespace sim {

std::vector<std::uint8_t> PlanReply(const std::vector<std::uint8_t>& reply, const FaultPlan& plan) {
  std::vector<std::uint8_t> planned = reply;
  if (plan.fault == Fault::ShortReply) planned.resize(std::min(plan.shortBytes, reply.size()));
  if (plan.fault == Fault::ExtraBytes) {
    planned.insert(planned.end(), std::min(plan.shortBytes, kMaxExtraReplyBytes), kExtraReplyByte);
  }
  return planned;
}

}  // namespace sim
