// Checks of the shared inputs: door values, card number, upgrade file.
#include "operation_inputs.h"


#include "message_channel.h"
#include "utf_text.h"
#include "upgrade_file.h"

namespace {

// Turns the text of the command-line options into the single OperationInput that a run shares.
// PrepareInput picks the check by operation: door values go through ConvertDelayText and
// ParseChoice, a card number through a conversion to UTF-16 and a length limit, and an upgrade
// file is loaded into the caller's storage. Errors come back as text to show, so an empty string
// means that the input is ready.
constexpr std::size_t kDelayFieldCharacters = 3;

// door is written only after all four texts have passed, so an error leaves it unchanged.
std::string DoorError(const CliOptions& options, DoorParams& door) {
  const std::optional<std::int32_t> unlockDelay = ConvertDelayText(options.unlockDelay);
  const std::optional<std::int32_t> sensorDelay = ConvertDelayText(options.sensorDelay);
  // The null tests come first, so the ranges read only converted values. A delay without digits
  // converts to 0 and is caught by the lower bound: "abc" gives 0, which is below 1.
  if (!unlockDelay || *unlockDelay < 1 || *unlockDelay > 150 || !sensorDelay || *sensorDelay < 1 ||
      *sensorDelay > 99) {
    return std::string(kBadDoorParamsMessage) + " (开锁延时 1-150, 门磁延时 1-99)";
  }
  const std::optional<std::int32_t> level = ParseChoice(options.unlockLevel, "低电平", "高电平");
  const std::optional<std::int32_t> mode = ParseChoice(options.sensorMode, "禁用", "启用");
  if (!level) return "--unlock-level '" + options.unlockLevel + "' is none of 0, 1, 低电平, 高电平";
  if (!mode) return "--sensor-mode '" + options.sensorMode + "' is none of 0, 1, 禁用, 启用";
  door.unlockDelay = *unlockDelay;
  door.unlockLevel = *level;
  door.sensorDelay = *sensorDelay;
  door.sensorMode = *mode;
  return {};
}

std::string CardError(const CliOptions& options, std::u16string& card) {
  if (options.cardNumber.empty()) return std::string(kEmptyCardMessage);
  const std::optional<std::u16string> units = Utf8ToUtf16(options.cardNumber);
  if (!units) return "card number is not valid UTF-8";
  const bool forDelete = options.operation == Operation::DeleteCard;
  // The length is judged on the UTF-16 form, not on the UTF-8 bytes typed, and adding and deleting
  // have separate limits.
  if (!CardNumberFits(*units, forDelete)) {
    return "card number too long: at most " + std::to_string(forDelete ? kMaxDeleteCardUnits : kMaxAddCardUnits) +
           " characters fit the message";
  }
  card = *units;
  return {};
}

}  // namespace

// The length is checked in bytes and before blanks are skipped. "12x" gives 12, "-5" gives -5, an
// empty text gives 0 and "1234" gives nothing; ranges are left to the caller.
std::optional<std::int32_t> ConvertDelayText(std::string_view text) {
  if (text.size() > kDelayFieldCharacters) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<std::int32_t>(negative ? -value : value);  // at most three characters: no overflow
}

std::optional<std::int32_t> ParseChoice(std::string_view text, std::string_view first, std::string_view second) {
  if (text == "0" || text == first) return 0;
  if (text == "1" || text == second) return 1;
  return std::nullopt;
}

std::string PrepareInput(const CliOptions& options, OperationInput& input, std::vector<std::uint8_t>& fileStorage) {
  switch (options.operation) {
    case Operation::DoorSet: return DoorError(options, input.door);
    case Operation::AddCard:
    case Operation::DeleteCard: return CardError(options, input.cardNumber);
    case Operation::UpgradeSoftware:
    case Operation::UpgradeNetwork: {
      std::optional<std::vector<std::uint8_t>> bytes = LoadUpgradeFile(options.file);
      if (!bytes) {
        // The dialog's words, the path directly behind them.
        return std::string(options.operation == Operation::UpgradeSoftware ? kMissingSoftwareMessage
                                                                            : kMissingNetworkTableMessage) +
               options.file;
      }
      fileStorage = std::move(*bytes);
      // input holds a pointer to the caller's vector, not a copy, so fileStorage must outlive
      // every use of input.
      input.file = &fileStorage;
      return {};
    }
    default: return {};
  }
}
