// One terminal named by the user, with what an operation needs to know about it.
#pragma once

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
  std::string ip;        // the address text as given
  std::string typeCode;  // the DeviceTypeCode: "1", "2", "3", "6" or "7"
  AddressParts address;
  std::string error;  // why nothing is sent to it; empty for a good target
};
