// One terminal named by the user, with what an operation needs to know about it.
#pragma once

#include <cstddef>
#include <string>

// The five address fields of the dialog, with its defaults. Each is taken as written: an empty field
// contributes nothing to the address text.
struct AddressParts {
  std::string area = "01";
  std::string building = "01";
  std::string unit = "01";
  std::string room = "0101";
  std::string deviceNumber = "01";
};

struct Target {
  std::string source;    // where the user named it: "--ip #2", "building.csv line 7", "scan"
  std::size_t line = 0;  // the line of the targets file, 0 for a target named otherwise
  std::string ip;        // as given; once checked good, the canonical dotted quad ("127.0.0.10")
  std::string typeCode;  // the DeviceTypeCode: "1", "2", "3", "6" or "7"
  AddressParts address;
  std::string error;  // why nothing is sent to it; empty for a good target
};
