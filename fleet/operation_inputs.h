// The inputs an operation shares across all its targets, checked the dialog's way before anything is sent.
#pragma once

#include <cstddef>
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

// Why the shared inputs cannot be taken, as each front end words it (InputFaultWords for halvanectl,
// WindowInputWords in window_words.h for the fleet window).
enum class InputProblem {
  None,
  DoorDelays,   // a delay is no number or out of its range
  UnlockLevel,  // text: as given
  SensorMode,   // text: as given
  CardNotText,  // the card number is not valid UTF-8
  CardEmpty,
  CardTooLong,  // limit: the characters that fit the message
  FileMissing,  // text: the path; cannot be read, is empty or too large
};

struct InputFault {
  InputProblem problem = InputProblem::None;
  std::string text;
  std::size_t limit = 0;
};

// The checks of the shared inputs that read no file: the door values, the card number.
InputFault CheckInputTexts(Operation operation, const InputTexts& texts);
// halvanectl's words for a fault: "--unlock-level '2' is none of 0, 1, 低电平, 高电平".
std::string InputFaultWords(Operation operation, const InputFault& fault);

// Fills input (and fileStorage, which input then points at); else the message to show. Nothing has been
// sent either way.
protocol::Expected<void> PrepareInput(Operation operation, const InputTexts& texts, OperationInput& input,
                                      std::vector<std::uint8_t>& fileStorage);
