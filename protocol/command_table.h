// Every command of the command port, described once: its code, its payload, its reply and its result codes.
#pragma once

#include <cstdint>

namespace protocol {

// In the order of their codes.
enum class TerminalCommand {
  Verify,
  SetAddress,
  SyncTime,
  UpgradeNetwork,
  UpgradeSoftware,
  Reboot,
  Reset,
  EnableFtp,
  GetDoorParams,
  SetDoorParams,
};

enum class PayloadSource {
  None,    // the header alone
  Caller,  // bytes the caller encoded: the address text, the door record, a file
  Clock,   // the local time record, read once connected, just before the header goes out
};

enum class ReplyKind {
  StatusWord,  // 4 bytes; success only for 1
  DoorRecord,  // the 16-byte door record itself, no status word: any full reply is success
};

struct CommandDescription {
  TerminalCommand command;
  std::uint32_t code;
  PayloadSource payload;
  ReplyKind reply;
  std::int32_t headerNotSent;       // result when the header did not go out in full
  std::int32_t payloadNotSent;      // result when the payload behind it did not
  std::int32_t pauseBeforeReplyMs;  // after the last byte went out, before the reply is read
  std::int32_t pieceSize;           // the payload goes out in sends of at most this many bytes; 0: one send
};

const CommandDescription& DescriptionOf(TerminalCommand command);

// The size of the reply a command reads.
std::int32_t ReplySizeOf(ReplyKind reply);

}  // namespace protocol
