// The IPv4 addresses assigned to the interfaces of this process's network namespace, for --on-interfaces.
#pragma once

#include "expected.h"
#include "host_address.h"

namespace sim {

// Every IPv4 address of every interface, up or down, in host byte order (Linux and other POSIX systems through
// getifaddrs). On Windows a failure: the simulator listens on loopback only there.
protocol::Expected<AddressSet> InterfaceAddresses();

}  // namespace sim
