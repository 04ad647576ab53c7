// Fuzz target: the IPv4 address and range readers (the protocol's dotted quad that every connection goes
// through, halvanectl's --ip check and --scan ranges, the simulator's --host lists), each against the others
// where their languages overlap.
#include <string>

#include "address_range.h"
#include "fuzz_input.h"
#include "host_address.h"
#include "ipv4_text.h"
#include "platform/socket_layer.h"
#include "target_validation.h"

using protocol::AddressRange;
using protocol::Expected;
using protocol::FormatIPv4;
using protocol::ParseAddressRange;
using protocol::ParseIPv4Text;
using protocol::ToNetworkOrder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);

  // The one reading of an address: canonical text back, and the socket layer's conversion agrees.
  const std::optional<std::uint32_t> address = ParseIPv4Text(text);
  if (address) {
    FUZZ_CHECK(ParseIPv4Text(FormatIPv4(*address)) == address);
    FUZZ_CHECK(FormatIPv4(*address).size() <= text.size());
  }
  if (text.find('\0') == std::string_view::npos) {
    const std::string terminated(text);
    FUZZ_CHECK(ParseIPv4Text(terminated.c_str()) == address);
    FUZZ_CHECK(net::ParseIPv4(terminated.c_str()) == (address ? ToNetworkOrder(*address) : 0xFFFFFFFFu));
  }

  std::string why;
  const std::optional<AddressRange> range = ParseAddressRange(text, &why);
  if (range) {
    FUZZ_CHECK(range->first <= range->last);
    FUZZ_CHECK(range->Count() >= 1 && range->Count() <= (std::uint64_t{1} << 32));
    FUZZ_CHECK(range->At(range->Count() - 1) == range->last);
    // One address reads as the range of that address alone.
    if (address) FUZZ_CHECK(range->first == *address && range->last == *address);
  } else {
    FUZZ_CHECK(!address);
    FUZZ_CHECK(!why.empty());
  }

  // The dialog's check of the --ip text lets through every address the reader takes.
  const Expected<void> ipCheck = CheckIpText(text);
  if (address) FUZZ_CHECK(ipCheck.ok());

  // The strict dotted quad is the canonical form: it formats back to the very text, and the laxer
  // readers take it as the same address.
  if (const std::optional<std::uint32_t> quad = sim::ParseDottedQuad(text)) {
    FUZZ_CHECK(protocol::FormatIPv4(*quad) == text);
    FUZZ_CHECK(FormatIPv4(*quad) == text);
    FUZZ_CHECK(address == quad);
  }

  constexpr std::size_t kMaxHosts = 64;
  const Expected<std::vector<std::string>> hosts = sim::ExpandHosts(text, kMaxHosts);
  FUZZ_CHECK(hosts.ok() == hosts.error().empty());
  if (!hosts) return 0;
  FUZZ_CHECK(!hosts->empty());
  FUZZ_CHECK(hosts->size() <= kMaxHosts);
  for (const std::string& host : *hosts) {
    const std::optional<std::uint32_t> hostAddress = sim::ParseDottedQuad(host);
    FUZZ_CHECK(hostAddress && sim::IsLoopback(*hostAddress));
  }
  return 0;
}
