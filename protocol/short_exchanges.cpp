// Shapes and bytes of the command-port commands from their table rows, and the runs of them on the engine.
#include "short_exchanges.h"

#include "command_header.h"
#include "connect_checks.h"
#include "platform/local_time.h"
#include "terminal_ports.h"

namespace protocol {

// Turns rows of the command table into runs on the probe engine. RunShortCommand builds one batch:
// its shape comes from the row, one callback settles whether and where a target is contacted, and
// another composes the bytes it is sent. RunCommand puts a single terminal through the same path.
// The callbacks hold run and targets by reference, so both must stay alive until RunExchanges
// returns.
ExchangeShape ShapeOf(ShortCommand command) {
  const CommandDescription& description = DescriptionOf(command);
  ExchangeShape shape;
  shape.pauseBeforeReplyMs = description.pauseBeforeReplyMs;
  shape.replySize = ReplySizeOf(description.reply);
  shape.replyIsStatusWord = description.reply == ReplyKind::StatusWord;
  shape.headerNotSent = description.headerNotSent;
  shape.payloadNotSent = description.payloadNotSent;
  return shape;
}

void ComposeShortCommand(ShortCommand command, const ShortTarget& target, std::vector<std::uint8_t>& bytes) {
  const CommandDescription& description = DescriptionOf(command);
  std::vector<std::uint8_t> clock;
  // The empty clock vector also serves commands without a payload, so the pointer is never null
  // and the header then gets length 0.
  const std::vector<std::uint8_t>* payload = &clock;
  if (description.payload == PayloadSource::Caller) payload = &target.payload;
  if (description.payload == PayloadSource::Clock) {
    const TimeRecordBytes time = EncodeTimeRecord(ReadLocalTime());
    clock.assign(time.begin(), time.end());
  }
  CommandHeader header;
  if (!MakeCommandHeader(target.device.typeCode, description.code, static_cast<std::uint32_t>(payload->size()),
                         header)) {
    // Drops whatever the caller's vector held, so that no stale bytes stand in for a command
    // without a header.
    bytes.clear();
    return;
  }
  const CommandHeaderBytes encoded = EncodeCommandHeader(header);
  bytes.assign(encoded.begin(), encoded.end());
  bytes.insert(bytes.end(), payload->begin(), payload->end());
}

EngineFigures RunShortCommand(const ShortRun& run, const std::vector<ShortTarget>& targets) {
  ExchangeBatch batch;
  batch.count = targets.size();
  batch.port = run.port != 0 ? run.port : GetTerminalPorts().command;
  batch.shape = ShapeOf(run.command);
  batch.timing = run.timing;
  batch.bound = run.bound;
  batch.inFlight = run.inFlight;
  batch.mayStart = run.mayStart;
  batch.progress = run.progress;
  batch.finished = run.finished;
  batch.prepare = [&](std::size_t i, std::uint32_t& address) {
    // Asked before PrepareTarget, so a target the caller declines is not even looked at for its
    // address.
    if (run.started && !run.started(i)) return static_cast<std::int32_t>(kResultNoConnection);
    return PrepareTarget(targets[i].device, address);
  };
  batch.compose = [&](std::size_t i, std::vector<std::uint8_t>& bytes) {
    ComposeShortCommand(run.command, targets[i], bytes);
  };
  return RunExchanges(batch);
}

ExchangeOutcome RunCommand(ShortCommand command, const ShortTarget& target, const ExchangeBound& bound) {
  ExchangeOutcome outcome;
  ShortRun run;
  run.command = command;
  run.bound = bound;
  // The run's return value carries only figures; the outcome reaches this local through the
  // callback.
  run.finished = [&](std::size_t, const ExchangeOutcome& ended) { outcome = ended; };
  RunShortCommand(run, {target});
  return outcome;
}

}  // namespace protocol
