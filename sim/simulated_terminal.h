// A simulated terminal: answers the command port and the message port as a real terminal does,
// keeps a terminal's state, records every exchange, and misbehaves on request (fault modes).
// Runs as the halvane-sim program or inside a test process; a terminal is a fleet of one (simulated_fleet.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "door_params.h"
#include "expected.h"
#include "platform/local_time.h"
#include "terminal_ports.h"

namespace sim {

// Faults that act before the request's code is known (Refuse, ReadNothing, and CloseAfterHeader on the
// message port) take effect from the per-run plan at once; from a per-code or per-type plan they act at the
// first point where the code is known: right after the 72-byte header, or after the whole frame.
enum class Fault {
  None,              // answer as a healthy terminal does
  Refuse,            // the port is not listening at all (per-code plan: the connection is reset after the header)
  Silent,            // accept, read the request, never answer (until the client gives up or the sim stops)
  CloseAfterHeader,  // command port: close right after the 72-byte header (message port: after the 8-byte frame header)
  BadStatus,         // command port: answer the status word FaultPlan::status instead of 1; message port: as NoMarker
  ReplyInPieces,     // send the reply in pieces (first 1 byte, then the rest after FaultPlan::delayMs)
  ShortReply,        // send only FaultPlan::shortBytes bytes of the reply, then close
  Trickle,           // send the reply one byte at a time, FaultPlan::delayMs between bytes
  ReadNothing,       // accept and read nothing; hold the connection until the client goes, the deadline or Stop
  NoMarker,          // message port: a complete 104-byte card reply without the success marker
  Delay,             // wait FaultPlan::delayMs before answering normally
  ExtraBytes,        // append FaultPlan::shortBytes extra bytes (0xEE) behind the reply
};

struct FaultPlan {
  Fault fault = Fault::None;
  std::uint32_t status = 0;   // BadStatus: the status word to send
  std::size_t shortBytes = 0; // ShortReply: bytes sent before the close; ExtraBytes: bytes appended
  int delayMs = 0;            // ReplyInPieces, Trickle, Delay
  // Command port, with any fault: after this many payload bytes the connection is reset (a terminal that
  // drops out in the middle of an upload). Negative: off.
  std::int64_t closeAfterPayloadBytes = -1;
};

// A fault plan in one expression, for tables of cases and command lines.
inline FaultPlan MakeFaultPlan(Fault fault, std::uint32_t status = 0, std::size_t shortBytes = 0, int delayMs = 0) {
  FaultPlan plan;
  plan.fault = fault;
  plan.status = status;
  plan.shortBytes = shortBytes;
  plan.delayMs = delayMs;
  return plan;
}

// Faults drawn per exchange, for soaks: once an exchange's command code or message type is known, it gets
// one of plans, picked by a generator of its own terminal seeded from seed and the terminal's address, so the
// same seed and the same exchanges give the same faults. A drawn plan acts as a plan given for that code or
// type (Refuse resets the connection, ReadNothing holds it); the exchange's fault and its log line name it.
// Empty plans: the fixed plans apply.
struct FaultDraw {
  std::vector<FaultPlan> plans;
  std::uint64_t seed = 0;
};

enum class Port { Command, Message };

// One connection as the terminal saw it.
struct Exchange {
  Port port = Port::Command;
  std::string host;                  // the terminal's address (a fleet has many)
  std::uint32_t code = 0;            // command code (command port) or message type, e.g. 1201 (message port)
  std::u16string typeCode;           // command port: the header's type code up to its terminator
  std::vector<std::uint8_t> header;  // the raw header bytes received (72 or 8, fewer when cut short)
  std::uint32_t length = 0;          // the header's payloadLength, or the frame's length field
  std::vector<std::uint8_t> payload; // command payload (uploads: empty when uploads are discarded), or the frame's text bytes
  std::uint64_t payloadBytes = 0;    // payload bytes received, also when they were not kept
  std::uint32_t payloadCrc32 = 0;    // CRC-32 (as zlib computes it) of the payload bytes received
  std::u16string xmlText;            // message port: the frame's text
  std::u16string card;               // messages 1201 and 1203: the card number, entities resolved
  std::vector<std::uint8_t> reply;   // the bytes the terminal sent back, as far as they went out
  Fault fault = Fault::None;         // the fault applied to this exchange
  bool complete = false;             // the whole request arrived
  std::string error;                 // why the terminal dropped the connection, empty when it did not
};

// A request that arrives in full changes the state even when a fault spoils the reply, except for replies
// that report failure (BadStatus, NoMarker): such a terminal did not do what it was asked.
struct TerminalState {
  std::u16string addressText;               // last CMD_SET_ADDRESS payload, without the terminator
  std::optional<protocol::TimeRecord> clock;  // last CMD_SYNC_TIME record
  protocol::DoorParams door{30, 1, 10, 0};    // what CMD_GET_DOOR_PARAMS returns; CMD_SET_DOOR_PARAMS writes it
  std::vector<std::uint8_t> softwareImage;  // last CMD_UPGRADE_SOFTWARE payload, byte for byte (empty when discarded)
  std::uint64_t softwareImageBytes = 0;     // its size and CRC-32, also when the bytes are discarded
  std::uint32_t softwareImageCrc32 = 0;
  std::vector<std::uint8_t> networkTable;   // last CMD_UPGRADE_NETCFG payload, byte for byte (empty when discarded)
  std::uint64_t networkTableBytes = 0;
  std::uint32_t networkTableCrc32 = 0;
  std::set<std::u16string> cards;           // added by 1201, removed by 1203
  int reboots = 0;
  int resets = 0;
  bool ftpEnabled = false;
  int unlocks = 0;
};

inline constexpr std::uint32_t kDefaultMaxPayloadBytes = 512u * 1024u * 1024u;

// The fault plans of one terminal: per run on each port, and per command code or message type.
struct TerminalFaults {
  FaultPlan commandFault;                            // applied to every command without a plan of its own
  std::map<std::uint32_t, FaultPlan> commandFaults;  // by command code
  FaultPlan messageFault;                            // applied to every message without a plan of its own
  std::map<std::uint32_t, FaultPlan> messageFaults;  // by message type (1101, 1201, 1203)
  FaultDraw draw;                                    // when it holds plans: one drawn per exchange, both ports
  // Cards this terminal will not take: their add (1201) is answered with the complete 104-byte reply without
  // the success marker, as NoMarker does, and the card is not added (a terminal whose card store refuses one).
  std::set<std::u16string> refusedCards;
};

// How one terminal is set up: where it listens, how it misbehaves, what it keeps and logs.
struct TerminalOptions {
  FaultPlan commandFault;                            // as in TerminalFaults
  std::map<std::uint32_t, FaultPlan> commandFaults;
  FaultPlan messageFault;
  std::map<std::uint32_t, FaultPlan> messageFaults;
  FaultDraw faultDraw;
  std::set<std::u16string> refusedCards;
  std::string host = "127.0.0.1";  // must be a loopback address (127.0.0.0/8), written as a dotted quad
  std::uint16_t commandPort = protocol::kCommandPort;  // 0 picks a free port
  std::uint16_t messagePort = protocol::kMessagePort;  // 0 picks a free port
  std::ostream* log = nullptr;  // one line per exchange (see README), or nothing
  bool discardUploads = false;  // keep only size and CRC-32 of uploaded files (the program's default)
  std::uint32_t maxPayloadBytes = kDefaultMaxPayloadBytes;  // a longer announced payload is a bad frame
  int requestIdleMs = 60000;      // a request whose next byte takes longer is dropped; 0: no limit
  int requestDeadlineMs = 60000;  // a request not whole this long after the connection came is dropped; 0: no limit
};

class SimulatedTerminal {
 public:
  explicit SimulatedTerminal(TerminalOptions options);
  ~SimulatedTerminal();  // stops
  SimulatedTerminal(const SimulatedTerminal&) = delete;
  SimulatedTerminal& operator=(const SimulatedTerminal&) = delete;

  // Binds and listens, starts serving; returns once ready to accept. Fails when the host is no loopback
  // address or a port could not be bound.
  protocol::Expected<void> Start();
  // Stops accepting, ends every open connection, joins every thread. Safe to call twice.
  void Stop();

  std::uint16_t CommandPort() const;  // the bound ports (after Start)
  std::uint16_t MessagePort() const;

  // Fault plans may be changed between exchanges. A per-run Refuse closes the port's listener before the
  // setter returns; another plan opens it again on the same port.
  void SetCommandFault(FaultPlan plan);
  void SetCommandFault(std::uint32_t command, FaultPlan plan);
  void SetMessageFault(FaultPlan plan);
  void SetMessageFault(std::uint32_t type, FaultPlan plan);

  // Snapshot, in the order the terminal finished the exchanges: after its reply (it then still waits up to a
  // second for the client's close), or when the connection ended without one.
  std::vector<Exchange> Exchanges() const;
  void ClearExchanges();
  // Waits (bounded) until at least count exchanges have ended; true when they have.
  bool WaitForExchanges(std::size_t count, int timeoutMs) const;

  TerminalState State() const;
  void SetState(const TerminalState& state);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
