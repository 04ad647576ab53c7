// Targets for the engine's tests: checked unit door stations at the addresses of simulated terminals.
#pragma once

#include <string>
#include <vector>

#include "simulated_fleet.h"
#include "target.h"
#include "target_validation.h"

namespace testfiles {

// A unit door station (type 2) at each of the fleet's addresses, named by its address and checked as a job
// checks it (withAddress: its room address too, as set-address needs).
inline std::vector<Target> UnitStationsOf(const sim::SimulatedFleet& fleet, bool withAddress = false) {
  std::vector<Target> targets;
  for (const std::string& host : fleet.Hosts()) {
    Target target;
    target.source = host;
    target.ip = host;
    target.typeCode = "2";
    ValidateTarget(target, withAddress);
    targets.push_back(target);
  }
  return targets;
}

}  // namespace testfiles
