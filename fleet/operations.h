// The operations of the tool, one per button of the dialog: the exchange each performs, the outcome of its
// result code, and the dialog's words for each outcome. The dialog's handlers and halvanectl both use it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"
#include "device_target.h"
#include "door_params.h"
#include "exchange_bound.h"
#include "probe_engine.h"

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

enum class Outcome { Ok, NoConnection, Failed };

// 0 ok, -1 no connection, anything else failed: the same for every operation.
Outcome OutcomeOf(std::int32_t code);

struct OperationTexts {
  std::string_view name;          // halvanectl's subcommand: "verify", "door set" …
  std::string_view success;       // Outcome::Ok (empty for "door get": the filled fields are the answer)
  std::string_view noConnection;  // Outcome::NoConnection
  std::string_view failure;       // Outcome::Failed
};

const OperationTexts& TextsOf(Operation operation);
// The dialog's label of the operation's button ("设备验证"); the fleet window lists the operations by it.
std::string_view LabelOf(Operation operation);
// The dialog's message for a result code.
std::string_view MessageFor(Operation operation, std::int32_t code);
// What an operation takes beyond its target, which a front end asks for before the job: each target's
// address (set-address), door values, a card number, the software image or the network table.
struct NeededInputs {
  bool address = false;
  bool door = false;
  bool card = false;
  bool software = false;
  bool network = false;
  NeededInputs& operator|=(const NeededInputs& other);
};
NeededInputs InputsNeededBy(Operation operation);
// Operations that send a file, and so report progress.
bool SendsFile(Operation operation);
// Operations that change what a terminal holds or does (its settings, clock, software, cards, a door):
// all but verify and door get. A front end acting on many terminals asks before running one of these.
bool ChangesTerminals(Operation operation);
// What a resume does with an exchange that was in flight when the earlier run ended: whether the terminal
// did it is not known.
enum class WhenInDoubt {
  Repeat,        // doing it twice does no harm (a read, a setting, a card): sent again
  RepeatAndSay,  // an upload cut short: sent again whole, and the resume says so
  Hold,          // doing it twice is a second reboot, reset or opened door: not sent again unless asked
};
WhenInDoubt WhenInDoubtOf(Operation operation);
// The command of an operation that is one short command-port exchange, which a roll-out runs on the probe
// engine; nothing for uploads and message-port operations, which it runs on a pool of threads.
std::optional<protocol::TerminalCommand> ShortCommandOf(Operation operation);
// From halvanectl's name of an operation ("reboot", "door set" …); nothing for anything else.
std::optional<Operation> OperationNamed(std::string_view name);

// What an exchange sends beyond the target; read only while it lasts.
struct OperationInput {
  const std::uint8_t* file = nullptr;  // upgrades: the file, read once
  std::int32_t fileSize = 0;
  protocol::DoorParams door;           // door set (level and mode go out as they are, -1 included)
  std::u16string cardNumber;           // add-card, delete-card
  std::u16string addressText;          // set-address: the composed text, at most 15 characters
};

// Bytes of a file sent so far, of its total.
using TransferProgress = std::function<void(std::int64_t sent, std::int64_t total)>;

struct Attempt {
  std::int32_t code = 0;
  std::optional<protocol::DoorParams> door;  // door get, after success
  bool localFailure = false;                 // no socket could be made on this computer
};

// The bytes a short command-port operation sends behind its header, made from its input: set-address the
// encoded address text, door set the door record; nothing for the others.
std::vector<std::uint8_t> ShortPayloadOf(Operation operation, const OperationInput& input);
// A short exchange's outcome as an attempt: its code, and the parameters of a reply that is a door record.
Attempt ShortAttemptOf(protocol::TerminalCommand command, const protocol::ExchangeOutcome& outcome);

// Performs the exchange of one dialog button with one checked target: exactly the protocol function that
// the button calls, with the same bytes. bound: a total deadline for the exchange (the dialog gives none,
// and its waits stay exactly their own).
Attempt PerformExchange(Operation operation, const protocol::DeviceTarget& device, const OperationInput& input,
                        const TransferProgress& progress = nullptr, const protocol::ExchangeBound& bound = {});
