// The checks every terminal exchange makes before it connects: the type code fits the header, the address
// text names an address.
#pragma once

#include <cstdint>
#include <optional>

#include "device_target.h"

namespace protocol {

// True when typeCode (NUL-terminated) fits the header's type-code area with its terminator.
bool TypeCodeFits(const char16_t* typeCode);

// The address to connect to (network byte order) for a text that names one; nothing otherwise. Every group
// is decimal ("127.0.0.010" is 127.0.0.10), and a text that names no address ("999.999.999.999", "1..2.3")
// puts nothing on the network: it fails as a connect would.
std::optional<std::uint32_t> ConnectAddressOf(const char* ip);

// Both checks for a command-port exchange, in their order: a type code too long for the header ends it with
// kResultExchangeFailed, an address text that does not convert with kResultNoConnection; kResultOk with the
// address (network byte order) otherwise.
std::int32_t PrepareTarget(const DeviceTarget& device, std::uint32_t& address);

}  // namespace protocol
