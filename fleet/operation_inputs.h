// The inputs an operation shares across all its targets, checked the dialog's way before anything is sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door_rules.h"
#include "expected.h"
#include "operations.h"

// The shared inputs as the user gave them (halvanectl's options, or a journal being resumed).
struct InputTexts {
  std::string file;         // upgrade-software, upgrade-network
  std::string unlockLevel;  // door set: as typed, checked like the dialog does
  std::string unlockDelay;
  std::string sensorMode;
  std::string sensorDelay;
  std::string cardNumber;  // add-card, delete-card
};

// The door texts among them.
DoorTexts DoorTextsOf(const InputTexts& texts);

// Fills input (and fileStorage, which input then points at); else the message to show. Nothing has been
// sent either way.
protocol::Expected<void> PrepareInput(Operation operation, const InputTexts& texts, OperationInput& input,
                                      std::vector<std::uint8_t>& fileStorage);
