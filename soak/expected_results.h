// What each operation must give under each fault the soak injects: written out by hand from the protocol's
// rules (result codes and the dialog's words), never computed by the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "operations.h"
#include "simulated_terminal.h"

namespace soak {

// The faults the soak draws from, with the numbers they take. Each is chosen so that the fault's kind alone
// decides the result: delays well inside the 3 s waits and the exchange deadline, a reply cut to 2 bytes.
std::vector<sim::FaultPlan> SoakFaultPlans();

struct ExpectedResult {
  std::vector<std::int32_t> codes;  // any of these (two where the protocol races: see the table)
  std::string_view words;           // the dialog's words for that result (empty: door get's filled fields)
};

// The result operation must give when the terminal applied fault (the simulator's name for it, as logged).
// Nothing for a fault the soak does not inject.
bool ExpectedFor(Operation operation, std::string_view fault, ExpectedResult& expected);

// The operations of the soak: every operation of the dialog (scan is verify run over a range).
const std::vector<Operation>& SoakOperations();

}  // namespace soak
