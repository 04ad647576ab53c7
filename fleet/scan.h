// The verify sweep over an address range: every address gets CMD_VERIFY, those that answer are terminals.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "address_range.h"

struct SweepResult {
  std::vector<std::string> found;  // in address order
  std::size_t probed = 0;
  double seconds = 0;
};

// Probes every address of the range with `jobs` exchanges in flight, using the given device-type code.
SweepResult SweepRange(const AddressRange& range, const std::string& typeCode, std::size_t jobs);
