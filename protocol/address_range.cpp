// Parsing of scan ranges, strict so that a typing slip never widens the sweep.
#include "address_range.h"

#include <charconv>

#include "ipv4_text.h"

namespace protocol {

namespace {

// Reads a plain decimal number from 0 to max. The three-character limit keeps the value far below
// overflow; leading zeros pass, so "024" reads as 24.
std::optional<std::uint32_t> ParseNumber(std::string_view text, std::uint32_t max) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without reporting an error, so the end check is what
  // turns down "24x".
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// One address of a range, read by the one IPv4 text rule.
std::optional<std::uint32_t> ParseQuad(std::string_view text) { return ParseIPv4Text(text); }

// Lets a caller store the reason and return in one statement; error may be null when only the
// outcome matters.
std::optional<AddressRange> Fail(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<AddressRange> ParseAddressRange(std::string_view text, std::string* error) {
  const std::string shown(text);
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    const std::optional<std::uint32_t> base = ParseQuad(text.substr(0, slash));
    const std::optional<std::uint32_t> prefix = ParseNumber(text.substr(slash + 1), 32);
    if (!base || !prefix) return Fail(error, "'" + shown + "' is no A.B.C.D/N range");
    // Shifting a 32-bit value by 32 is undefined, so /0 gets its mask separately.
    const std::uint32_t mask = *prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - *prefix);
    AddressRange range{*base & mask, (*base & mask) | ~mask};
    if (*prefix <= 30) {
      ++range.first;
      --range.last;
    }
    return range;
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    const std::optional<std::uint32_t> first = ParseQuad(text.substr(0, dash));
    const std::string_view rest = text.substr(dash + 1);
    std::optional<std::uint32_t> last;
    if (rest.find('.') == std::string_view::npos) {
      // A.B.C.D-H: the last group only.
      const std::optional<std::uint32_t> group = ParseNumber(rest, 255);
      if (first && group) last = (*first & 0xFFFFFF00u) | *group;
    } else {
      last = ParseQuad(rest);
    }
    if (!first || !last) return Fail(error, "'" + shown + "' is no A.B.C.D-E.F.G.H range");
    // A reversed range would make Count() wrap to a huge number. Equal ends pass as one address.
    if (*last < *first) return Fail(error, "'" + shown + "' ends before it starts");
    return AddressRange{*first, *last};
  }
  const std::optional<std::uint32_t> single = ParseQuad(text);
  if (!single) return Fail(error, "'" + shown + "' is no address or range");
  return AddressRange{*single, *single};
}

}  // namespace protocol
