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

namespace {

Expected<DoorParams> ReadDoorParams(const InputTexts& texts) {
  const DoorReading reading = ReadDoorTexts(DoorTextsOf(texts));
  if (reading.params) return *reading.params;
  switch (reading.bad) {
    case DoorField::UnlockLevel: return Failure{"--unlock-level '" + texts.unlockLevel + "' is none of 0, 1, 低电平, 高电平"};
    case DoorField::SensorMode: return Failure{"--sensor-mode '" + texts.sensorMode + "' is none of 0, 1, 禁用, 启用"};
    case DoorField::UnlockDelay:
    case DoorField::SensorDelay: break;
  }
  return Failure{std::string(kBadDoorParamsMessage) + " (开锁延时 1-150, 门磁延时 1-99)"};
}

}  // namespace

DoorTexts DoorTextsOf(const InputTexts& texts) {
  return DoorTexts{texts.unlockLevel, texts.unlockDelay, texts.sensorMode, texts.sensorDelay};
}

namespace {

Expected<std::u16string> ReadCardNumber(const InputTexts& texts, bool forDelete) {
  const std::optional<std::u16string> units = Utf8ToUtf16(texts.cardNumber);
  if (!units) return Failure{"card number is not valid UTF-8"};
  switch (CheckCardNumber(*units, forDelete)) {
    case CardNumberCheck::Empty: return Failure{std::string(kEmptyCardMessage)};
    case CardNumberCheck::TooLong:
      return Failure{std::string(kLongCardMessage) + " (card number too long: at most " +
                     std::to_string(forDelete ? kMaxDeleteCardUnits : kMaxAddCardUnits) +
                     " characters fit the message)"};
    case CardNumberCheck::Ok: break;
  }
  return *units;
}

}  // namespace

Expected<void> PrepareInput(Operation operation, const InputTexts& texts, OperationInput& input,
                            std::vector<std::uint8_t>& fileStorage) {
  switch (operation) {
    case Operation::DoorSet: {
      Expected<DoorParams> door = ReadDoorParams(texts);
      if (!door) return Failure{door.error()};
      input.door = *door;
      return {};
    }
    case Operation::AddCard:
    case Operation::DeleteCard: {
      Expected<std::u16string> card = ReadCardNumber(texts, operation == Operation::DeleteCard);
      if (!card) return Failure{card.error()};
      input.cardNumber = std::move(*card);
      return {};
    }
    case Operation::UpgradeSoftware:
    case Operation::UpgradeNetwork: {
      std::optional<std::vector<std::uint8_t>> bytes = LoadUpgradeFile(texts.file);
      if (!bytes) {
        // The dialog's words, the path directly behind them.
        return Failure{std::string(operation == Operation::UpgradeSoftware ? kMissingSoftwareMessage
                                                                           : kMissingNetworkTableMessage) +
                       texts.file};
      }
      fileStorage = std::move(*bytes);
      input.file = fileStorage.data();
      input.fileSize = static_cast<std::int32_t>(fileStorage.size());  // LoadUpgradeFile keeps it within
      return {};
    }
    default: return {};
  }
}
