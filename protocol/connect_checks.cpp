// The type-code and address checks before a connect, in one place for every exchange.
#include "connect_checks.h"

#include "command_header.h"
#include "ipv4_text.h"
#include "result_codes.h"

namespace protocol {

bool TypeCodeFits(const char16_t* typeCode) { return TypeCodeLength(typeCode) <= kMaxTypeCodeUnits; }

std::optional<std::uint32_t> ConnectAddressOf(const char* ip) {
  const std::optional<std::uint32_t> parsed = ParseIPv4Text(ip);
  if (!parsed) return std::nullopt;
  return ToNetworkOrder(*parsed);
}

std::int32_t PrepareTarget(const DeviceTarget& device, std::uint32_t& address) {
  if (!TypeCodeFits(device.typeCode)) return kResultExchangeFailed;
  const std::optional<std::uint32_t> parsed = ConnectAddressOf(device.ip);
  if (!parsed) return kResultNoConnection;
  address = *parsed;
  return kResultOk;
}

}  // namespace protocol
