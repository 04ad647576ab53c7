// Where the system does not tell its neighbour table's use (POSIX systems other than Linux).
#include "local_network.h"

namespace net {

std::optional<NeighbourTableUse> BusyNeighbourEntries() { return std::nullopt; }

}  // namespace net
