// Address ranges as an installer writes them (what halvanectl --scan sweeps): A.B.C.D/N, A.B.C.D-E.F.G.H,
// A.B.C.D-H, or one address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipv4_text.h"  // FormatIPv4 for the addresses of a range

namespace protocol {

struct AddressRange {
  std::uint32_t first = 0;  // host byte order, inclusive
  std::uint32_t last = 0;
  std::uint64_t Count() const { return std::uint64_t{last} - first + 1; }
  std::uint32_t At(std::uint64_t offset) const { return first + static_cast<std::uint32_t>(offset); }
};

// A /16 holds 65534 hosts: anything wider needs --allow-wide-scan.
inline constexpr std::uint64_t kMaxScanAddresses = 65536;

// Addresses as ParseIPv4Text reads them; the prefix and the last group plain decimal. A prefix of /30 or
// shorter leaves out its network and broadcast addresses, as host numbering does. Nothing and a reason when the text is no range.
std::optional<AddressRange> ParseAddressRange(std::string_view text, std::string* error);

}  // namespace protocol
