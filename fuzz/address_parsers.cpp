// Fuzz target: the IPv4 address and range readers (halvanectl's --ip check and --scan ranges, the
// simulator's --host lists), each against the others where their languages overlap.
#include <string>

#include "address_range.h"
#include "fuzz_input.h"
#include "host_address.h"
#include "target_validation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);

  std::string why;
  const std::optional<AddressRange> range = ParseAddressRange(text, &why);
  if (range) {
    FUZZ_CHECK(range->first <= range->last);
    FUZZ_CHECK(range->Count() >= 1 && range->Count() <= (std::uint64_t{1} << 32));
    FUZZ_CHECK(range->At(range->Count() - 1) == range->last);
  } else {
    FUZZ_CHECK(!why.empty());
  }

  const std::string ipCheck = CheckIpText(text);

  // The strict dotted quad is the canonical form: it formats back to the very text, and the laxer
  // readers take it as the same address.
  if (const std::optional<std::uint32_t> quad = sim::ParseDottedQuad(text)) {
    FUZZ_CHECK(sim::FormatDottedQuad(*quad) == text);
    FUZZ_CHECK(FormatIPv4(*quad) == text);
    FUZZ_CHECK(range && range->first == *quad && range->last == *quad);
    FUZZ_CHECK(ipCheck.empty());
  }

  constexpr std::size_t kMaxHosts = 64;
  const sim::HostList hosts = sim::ExpandHosts(text, kMaxHosts);
  FUZZ_CHECK(hosts.error.empty() != hosts.hosts.empty());
  FUZZ_CHECK(hosts.hosts.size() <= kMaxHosts);
  for (const std::string& host : hosts.hosts) {
    const std::optional<std::uint32_t> address = sim::ParseDottedQuad(host);
    FUZZ_CHECK(address && sim::IsLoopback(*address));
  }
  return 0;
}
