// On Windows the simulator stays on loopback: --on-interfaces is refused there with this reason.
#include "interface_addresses.h"

namespace sim {

protocol::Expected<AddressSet> InterfaceAddresses() {
  return protocol::Failure{"--on-interfaces is available on Linux only; on Windows the simulator listens on loopback"};
}

}  // namespace sim
