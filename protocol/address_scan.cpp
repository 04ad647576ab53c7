// The scan: one verify probe per address through the probe engine, the answers gathered in address order.
#include "address_scan.h"

#include "command_header.h"
#include "platform/socket_layer.h"
#include "probe_engine.h"
#include "short_exchanges.h"
#include "terminal_ports.h"

namespace protocol {

ScanFigures ScanAddresses(std::uint32_t first, std::uint64_t count, const char16_t* typeCode,
                          const ScanSettings& settings) {
  ScanFigures figures;
  // The header is the same for every address.
  ShortTarget verify;
  for (std::size_t i = 0; i < 63 && typeCode[i] != u'\0'; ++i) verify.device.typeCode[i] = typeCode[i];
  std::vector<std::uint8_t> bytes;
  ComposeShortCommand(ShortCommand::Verify, verify, bytes);
  std::uint32_t unused = 0;
  const bool typeCodeFits = TypeCodeLength(typeCode) <= kMaxTypeCodeUnits;

  std::vector<std::uint8_t> answered(static_cast<std::size_t>(count), 0);
  ExchangeBatch batch;
  batch.count = static_cast<std::size_t>(count);
  batch.port = settings.port != 0 ? settings.port : GetTerminalPorts().command;
  batch.shape = ShapeOf(ShortCommand::Verify);
  const std::int32_t bound = settings.probeTimeoutMs > 0 ? settings.probeTimeoutMs : kDefaultProbeTimeoutMs;
  batch.timing = ExchangeTiming{bound, bound, bound};
  batch.inFlight = settings.inFlight;
  batch.prepare = [&](std::size_t i, std::uint32_t& address) {
    if (!typeCodeFits) return PrepareTarget(verify.device, unused);
    const std::uint32_t host = first + static_cast<std::uint32_t>(i);
    address = net::MakeIPv4(static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
                            static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host));
    return static_cast<std::int32_t>(kResultOk);
  };
  batch.compose = [&](std::size_t, std::vector<std::uint8_t>& out) { out = bytes; };
  batch.finished = [&](std::size_t i, const ExchangeOutcome& outcome) {
    ++figures.probed;
    if (outcome.code == kResultOk) {
      answered[i] = 1;
      if (settings.found) settings.found(first + static_cast<std::uint32_t>(i));
    } else if (outcome.fate == ConnectFate::Refused) {
      ++figures.refused;
    } else if (outcome.fate == ConnectFate::Silent) {
      ++figures.silent;
    } else {
      ++figures.unanswered;
    }
  };
  batch.mayStart = settings.mayContinue;
  if (settings.progress) {
    batch.progress = [&](const EngineProgress& progress) {
      settings.progress(ScanProgress{progress.finished, count, progress.succeeded, progress.inFlight, progress.seconds});
    };
  }
  const EngineFigures run = RunExchanges(batch);
  for (std::size_t i = 0; i < answered.size(); ++i) {
    if (answered[i] != 0) figures.found.push_back(first + static_cast<std::uint32_t>(i));
  }
  figures.inFlight = run.inFlightCap;
  figures.seconds = run.seconds;
  return figures;
}

}  // namespace protocol
