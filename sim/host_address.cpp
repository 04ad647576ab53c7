// Strict parsing of host lists; the simulator listens on loopback, or on its own namespace's interface
// addresses when asked, and never anywhere else.
#include "host_address.h"

#include <algorithm>

#include "ipv4_text.h"

using protocol::Expected;
using protocol::Failure;
using protocol::FormatIPv4;
using protocol::ParseIPv4Text;

namespace sim {
namespace {

// Turns the text of a host list into single dotted addresses, or refuses the whole list with one
// reason. ExpandHosts cuts the text at its commas; each item is read as a range by ParseItem,
// counted against the limit, checked by OutOfScope and then appended. Duplicates are looked for
// once all items are in. In between, addresses are numbers in host byte order, so that ranges can
// be compared, counted and stepped through. HostListOfFile works ahead of this: it joins the lines
// of a file with commas and leaves the addresses unread.
struct Range {
  std::uint32_t first;
  std::uint32_t last;
};

Expected<Range> ParseItem(std::string_view item, std::string_view text) {
  const std::size_t dash = item.find('-');
  // Without a dash, substr takes the whole item, and a single address becomes a range whose two
  // ends are equal.
  const std::string_view firstText = item.substr(0, dash);
  const std::string_view lastText = dash == std::string_view::npos ? firstText : item.substr(dash + 1);
  const std::optional<std::uint32_t> first = ParseDottedQuad(firstText);
  const std::optional<std::uint32_t> last = ParseDottedQuad(lastText);
  if (item.empty() && item.size() != text.size()) {
    return Failure{"the host list '" + std::string(text) + "' has an empty item"};
  }
  if (!first || !last) {
    return Failure{"'" + std::string(item) + "' is no IPv4 address or range (e.g. 127.0.1.1-127.0.4.232)"};
  }
  if (*last < *first) {
    return Failure{"the range '" + std::string(item) + "' ends before it starts"};
  }
  return Range{*first, *last};
}

// Why an address of item may not be listened on; empty when every one may.
std::string OutOfScope(const Range& range, std::string_view item, const AddressSet* interfaceAddresses) {
  for (std::uint32_t address = range.first;; ++address) {
    const bool allowed = IsLoopback(address) || (interfaceAddresses && interfaceAddresses->count(address) > 0);
    if (!allowed && !interfaceAddresses) {
      return "'" + std::string(item) + "' is not in 127.0.0.0/8: the simulator listens on loopback only";
    }
    if (!allowed) {
      const std::string of = range.first == range.last ? "" : " (of '" + std::string(item) + "')";
      return "'" + FormatIPv4(address) + "'" + of +
             " is neither in 127.0.0.0/8 nor assigned to an interface of this network namespace";
    }
    if (address == range.last) return {};
  }
}

}  // namespace

std::optional<std::uint32_t> ParseDottedQuad(std::string_view text) {
  // The protocol's one reading of an address, and only its canonical form: a host list names each address
  // one way, so "127.0.0.010" is refused here rather than taken as 127.0.0.10.
  const std::optional<std::uint32_t> address = ParseIPv4Text(text);
  if (!address || FormatIPv4(*address) != text) return std::nullopt;
  return address;
}

bool IsLoopback(std::uint32_t hostOrder) { return (hostOrder >> 24) == 127; }

Expected<std::vector<std::string>> ExpandHosts(std::string_view text, std::size_t maxHosts,
                                               const AddressSet* interfaceAddresses) {
  std::vector<std::uint32_t> addresses;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // After a trailing comma, start equals the size of the text, which substr allows; the empty
    // item is then refused by ParseItem.
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    const Expected<Range> range = ParseItem(item, text);
    if (!range) return Failure{range.error()};
    // Counted before the addresses are walked, so a huge range costs nothing to refuse.
    if (range->last - range->first >= maxHosts - addresses.size()) {
      // A range of n addresses has a difference of n - 1, so equality is already one too many:
      // with maxHosts 4 and 3 taken, two more give 1 >= 1 and are refused.
      if (item.size() == text.size()) {
        return Failure{"the range '" + std::string(text) + "' holds more than " + std::to_string(maxHosts) +
                       " addresses"};
      }
      return Failure{"the host list holds more than " + std::to_string(maxHosts) + " addresses"};
    }
    const std::string outside = OutOfScope(*range, item, interfaceAddresses);
    if (!outside.empty()) return Failure{outside};
    for (std::uint32_t address = range->first;; ++address) {
      addresses.push_back(address);
      if (address == range->last) break;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::vector<std::uint32_t> sorted = addresses;
  std::sort(sorted.begin(), sorted.end());
  const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  if (twice != sorted.end()) return Failure{"'" + FormatIPv4(*twice) + "' is listed twice"};
  std::vector<std::string> hosts;
  hosts.reserve(addresses.size());
  for (const std::uint32_t address : addresses) hosts.push_back(FormatIPv4(address));
  return hosts;
}

Expected<std::string> HostListOfFile(std::string_view fileText) {
  std::string list;
  for (std::size_t start = 0; start < fileText.size();) {
    std::size_t end = fileText.find('\n', start);
    // A last line without a line end runs to the end of the text; start then passes the size and
    // the loop ends.
    if (end == std::string_view::npos) end = fileText.size();
    std::string_view line = fileText.substr(start, end - start);
    start = end + 1;
    const std::size_t from = line.find_first_not_of(" \t\r");
    // The npos test must come first, since line[from] would be out of range on a blank line. An
    // indented '#' also starts a comment line.
    if (from == std::string_view::npos || line[from] == '#') continue;
    line = line.substr(from, line.find_last_not_of(" \t\r") + 1 - from);
    list += (list.empty() ? "" : ",") + std::string(line);
  }
  if (list.empty()) return Failure{"the hosts file names no address"};
  return list;
}

}  // namespace sim
