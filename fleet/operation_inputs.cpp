// Checks of the shared inputs: door values, card number, upgrade file.
#include "operation_inputs.h"

#include "card_number.h"
#include "dialog_words.h"
#include "door_rules.h"
#include "message_channel.h"
#include "upgrade_file.h"
#include "utf_text.h"

using protocol::DoorParams;
using protocol::Expected;
using protocol::Failure;
using protocol::kMaxAddCardUnits;
using protocol::kMaxDeleteCardUnits;
using protocol::Utf8ToUtf16;

// The four texts are passed by position, so their order must match what DoorTexts expects. All of
// them are strings, and a swapped pair would still compile.
DoorTexts DoorTextsOf(const InputTexts& texts) {
  return DoorTexts{texts.unlockLevel, texts.unlockDelay, texts.sensorMode, texts.sensorDelay};
}

// A fault whose problem is None means the texts passed. The values parsed here are dropped, and
// PrepareInput parses the same texts again to fill its input.
InputFault CheckInputTexts(Operation operation, const InputTexts& texts) {
  switch (operation) {
    case Operation::DoorSet: {
      // The dialog's order: the delays, then the level and the mode.
      const DoorReading reading = ReadDoorTexts(DoorTextsOf(texts));
      if (reading.params) return {};
      switch (reading.bad) {
        case DoorField::UnlockLevel: return InputFault{InputProblem::UnlockLevel, texts.unlockLevel, 0};
        case DoorField::SensorMode: return InputFault{InputProblem::SensorMode, texts.sensorMode, 0};
        // Both delays share one fault that carries no text, so they leave the inner switch for the
        // return below it.
        case DoorField::UnlockDelay:
        case DoorField::SensorDelay: break;
      }
      return InputFault{InputProblem::DoorDelays, {}, 0};
    }
    case Operation::AddCard:
    case Operation::DeleteCard: {
      const bool forDelete = operation == Operation::DeleteCard;
      // The card number is checked as UTF-16 units, not as the bytes typed: a character outside
      // the basic plane is four bytes in UTF-8 but two units here.
      const std::optional<std::u16string> units = Utf8ToUtf16(texts.cardNumber);
      if (!units) return InputFault{InputProblem::CardNotText, {}, 0};
      switch (CheckCardNumber(*units, forDelete)) {
        case CardNumberCheck::Empty: return InputFault{InputProblem::CardEmpty, {}, 0};
        case CardNumberCheck::TooLong:
          // Adding and deleting have separate limits, and the one that applied travels with the
          // fault so that the message can quote it.
          return InputFault{InputProblem::CardTooLong, {}, forDelete ? kMaxDeleteCardUnits : kMaxAddCardUnits};
        case CardNumberCheck::Ok: break;
      }
      return {};
    }
    // Uploads pass here unchecked, since their file is first read in PrepareInput.
    default: return {};
  }
}

// The operation matters only for FileMissing, where it picks between the software and network
// table wording.
std::string InputFaultWords(Operation operation, const InputFault& fault) {
  switch (fault.problem) {
    case InputProblem::None: return std::string();
    case InputProblem::DoorDelays: return std::string(kBadDoorParamsMessage) + " (开锁延时 1-150, 门磁延时 1-99)";
    case InputProblem::UnlockLevel: return "--unlock-level '" + fault.text + "' is none of 0, 1, 低电平, 高电平";
    case InputProblem::SensorMode: return "--sensor-mode '" + fault.text + "' is none of 0, 1, 禁用, 启用";
    case InputProblem::CardNotText: return "card number is not valid UTF-8";
    case InputProblem::CardEmpty: return std::string(kEmptyCardMessage);
    case InputProblem::CardTooLong:
      return std::string(kLongCardMessage) + " (card number too long: at most " + std::to_string(fault.limit) +
             " characters fit the message)";
    case InputProblem::FileMissing:
      // The dialog's words, the path directly behind them.
      return std::string(operation == Operation::UpgradeSoftware ? kMissingSoftwareMessage
                                                                 : kMissingNetworkTableMessage) +
             fault.text;
  }
  return std::string();
}

Expected<void> PrepareInput(Operation operation, const InputTexts& texts, OperationInput& input,
                            std::vector<std::uint8_t>& fileStorage) {
  // Checking first is what lets the cases below dereference their optionals without a test. On a
  // fault, input and fileStorage are left untouched.
  if (const InputFault fault = CheckInputTexts(operation, texts); fault.problem != InputProblem::None) {
    return Failure{InputFaultWords(operation, fault)};
  }
  switch (operation) {
    case Operation::DoorSet: input.door = *ReadDoorTexts(DoorTextsOf(texts)).params; return {};
    case Operation::AddCard:
    case Operation::DeleteCard: input.cardNumber = *Utf8ToUtf16(texts.cardNumber); return {};
    case Operation::UpgradeSoftware:
    case Operation::UpgradeNetwork: {
      std::optional<std::vector<std::uint8_t>> bytes = LoadUpgradeFile(texts.file);
      if (!bytes) return Failure{InputFaultWords(operation, InputFault{InputProblem::FileMissing, texts.file, 0})};
      // The bytes move into the caller's vector before their address is taken, because the local
      // one ends with this block. The caller must keep fileStorage alive and unresized while
      // input.file is in use.
      fileStorage = std::move(*bytes);
      input.file = fileStorage.data();
      input.fileSize = static_cast<std::int32_t>(fileStorage.size());  // LoadUpgradeFile keeps it within
      return {};
    }
    default: return {};
  }
}
