// One terminal named by the user, with what an operation needs to know about it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "door_params.h"
#include "door_rules.h"

// The five address fields of the dialog, with its defaults. Each is taken as written: an empty field
// contributes nothing to the address text.
struct AddressParts {
  std::string area = "01";
  std::string building = "01";
  std::string unit = "01";
  std::string room = "0101";
  std::string deviceNumber = "01";
};

// Why nothing is sent to a target, as each front end words it (target_validation.h for halvanectl's words).
enum class TargetProblem {
  None,
  EmptyIp,           // no address given
  BadIp,             // text: the address as given
  UnknownType,       // text: the type as given
  AddressNotNumber,  // part: which address field; text: what it holds
  AddressTooLong,    // text: the composed address; count: its characters; limit: how many fit
  ExtraFields,       // count: the fields of the row; limit: the fields the header names
  Duplicate,         // text, count: the source and line of the first target with this address; line: the
                     // same line when both are rows of one file
  DoorValueMissing,  // doorField: a door value neither the row nor the job gives (a job that sets doors)
  DoorValueBad,      // doorField: the field the dialog's rules refuse; text: what it holds
  NoRoute,           // this PC has no route to the address; text: the words naming the PC's own subnets
};

// The address fields, in the order of the address text.
enum class AddressPart { Area, Building, Unit, Room, DeviceNumber };

struct TargetFault {
  TargetProblem problem = TargetProblem::None;
  std::string text;
  AddressPart part = AddressPart::Area;
  std::size_t count = 0;
  std::size_t limit = 0;
  std::size_t line = 0;
  DoorField doorField = DoorField::UnlockLevel;
};

struct Target {
  std::string source;    // where the user named it: "--ip #2", "building.csv line 7", "scan"
  std::size_t line = 0;  // the line of the targets file, 0 for a target named otherwise
  std::string ip;        // as given; once checked good, the canonical dotted quad ("127.0.0.10")
  std::string typeCode;  // the DeviceTypeCode: "1", "2", "3", "6" or "7"
  AddressParts address;
  DoorTexts doorCells;  // the row's own door cells as typed (empty: the job's value)
  // A job that sets doors: the parameters for this terminal, its row's cells over the job's values, checked.
  std::optional<protocol::DoorParams> door;
  std::string error;  // why nothing is sent to it, in halvanectl's words; empty for a good target
  TargetFault fault;  // the same, typed: what each front end words in its own language
};
