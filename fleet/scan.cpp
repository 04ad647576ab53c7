// The sweep runs the dialog's verification against each address; a refused loopback address fails at once,
// so the sweep's time is set by the terminals that answer and by how many exchanges are in flight.
#include "scan.h"

#include <chrono>

#include "command_channel.h"
#include "exchange_deadline.h"
#include "job_runner.h"
#include "rollout.h"
#include "target.h"
#include "target_validation.h"

SweepResult SweepRange(const AddressRange& range, const std::string& typeCode, std::size_t jobs) {
  const auto begun = std::chrono::steady_clock::now();
  const auto count = static_cast<std::size_t>(range.Count());
  std::vector<char> answered(count, 0);
  RunJobs(count, jobs, [&](std::size_t offset) {
    Target target;
    target.ip = FormatIPv4(range.At(offset));
    target.typeCode = typeCode;
    const ExchangeDeadline bound(DefaultExchangeTimeout(0));
    answered[offset] = VerifyDevice(MakeDeviceTarget(target)) == kResultOk ? 1 : 0;
  });
  SweepResult result;
  result.probed = count;
  for (std::size_t offset = 0; offset < count; ++offset) {
    if (answered[offset]) result.found.push_back(FormatIPv4(range.At(offset)));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  return result;
}
