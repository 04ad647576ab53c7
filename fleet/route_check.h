// Whether this PC can reach the addresses of a job at all, asked before anything is sent: the commonest
// mistake on site is a PC on another subnet than the building's, where every connect fails at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "address_range.h"
#include "platform/local_network.h"
#include "target.h"

// The words for an address or range this PC has no route to, naming the PC's own addresses and subnets:
// "本机地址 10.2.0.15/16 与 192.168.1.0/24 不在同一网段".
std::string NoRouteWords(const net::RouteTable& routes, const std::string& unreachable);

// How many addresses of the range the PC has no route to.
std::uint64_t AddressesWithoutRoute(const net::RouteTable& routes, const protocol::AddressRange& range);

// Refuses every good target whose address the PC has no route to (TargetProblem::NoRoute): nothing is sent
// to it. Returns how many it refused.
std::size_t RefuseTargetsWithoutRoute(const net::RouteTable& routes, std::vector<Target>& targets);

// A job's route check: RefuseTargetsWithoutRoute, and when that leaves none of the good targets to reach, the
// words the whole job is refused with (the first refused target's). nullopt when some are left to reach, or
// when none was good to begin with.
std::optional<std::string> RefuseJobWithoutRoute(const net::RouteTable& routes, std::vector<Target>& targets);

// The system's routes now, as the job's connects will see them.
net::RouteTable CurrentRoutes();
