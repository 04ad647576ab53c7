// The operations of halvanectl, one per button of the dialog, with the dialog's words for their results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door_params.h"
#include "progress.h"
#include "target.h"

enum class Operation {
  Verify,
  SetAddress,
  SyncTime,
  EnableFtp,
  Reset,
  Reboot,
  UpgradeSoftware,
  UpgradeNetwork,
  DoorGet,
  DoorSet,
  Unlock,
  AddCard,
  DeleteCard,
  Scan,
};

struct OperationTexts {
  std::string_view name;          // the subcommand: "verify", "door set" …
  std::string_view success;       // result 0
  std::string_view noConnection;  // result -1
  std::string_view failure;       // any other result
};

const OperationTexts& TextsOf(Operation operation);
// The dialog's message for a result code.
std::string_view MessageFor(Operation operation, std::int32_t code);
// Operations that send a file, and so report progress.
bool SendsFile(Operation operation);

// What every target of one run shares; read only while the run lasts.
struct OperationInput {
  const std::vector<std::uint8_t>* file = nullptr;  // upgrades: the file, read once
  DoorParams door;                                   // door set
  std::u16string cardNumber;                         // add-card, delete-card
  ProgressBoard* progress = nullptr;                 // upgrades
};

struct Attempt {
  std::int32_t code = 0;
  std::string message;
  std::optional<DoorParams> door;  // door get, after success
};

// The attempt for a result code, with the dialog's words; reply is the door record of door get (after 0).
Attempt AttemptOf(Operation operation, std::int32_t code, const std::uint8_t* reply);

// Performs the exchange of one dialog button with one good target. index names the target on the board.
Attempt Perform(Operation operation, const Target& target, const OperationInput& input, std::size_t index);

// "开锁延时：30 开锁电平：高电平 门磁延时：10 门磁控制：禁用", as the dialog's door group shows a reading.
std::string DescribeDoorParams(const DoorParams& params);
