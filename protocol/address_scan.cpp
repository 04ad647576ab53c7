// The scan: one verify probe per address through the probe engine, a second one for the addresses that gave
// no answer, and the answers gathered in address order.
#include "address_scan.h"

#include <algorithm>

#include "connect_checks.h"
#include "platform/socket_layer.h"
#include "probe_engine.h"
#include "short_exchanges.h"
#include "terminal_ports.h"

namespace protocol {

namespace {

// Where an address stands after its latest probe.
enum class AddressState : std::uint8_t { NotProbed, Found, Refused, Silent, Unanswered };

AddressState StateOf(const ExchangeOutcome& outcome) {
  if (outcome.code == kResultOk) return AddressState::Found;
  if (outcome.fate == ConnectFate::Refused) return AddressState::Refused;
  if (outcome.fate == ConnectFate::Silent) return AddressState::Silent;
  return AddressState::Unanswered;
}

bool WorthASecondProbe(AddressState state) {
  return state == AddressState::Silent || state == AddressState::Unanswered;
}

}  // namespace

ScanFigures ScanAddresses(std::uint32_t first, std::uint64_t count, const char16_t* typeCode,
                          const ScanSettings& settings) {
  ScanFigures figures;
  // The header is the same for every address.
  ShortTarget verify;
  for (std::size_t i = 0; i < 63 && typeCode[i] != u'\0'; ++i) verify.device.typeCode[i] = typeCode[i];
  std::vector<std::uint8_t> bytes;
  ComposeShortCommand(ShortCommand::Verify, verify, bytes);
  std::uint32_t unused = 0;
  const bool typeCodeFits = TypeCodeFits(typeCode);

  std::vector<AddressState> states(static_cast<std::size_t>(count), AddressState::NotProbed);
  std::size_t found = 0;
  // The first pass probes offset k from first as its exchange k; the second pass the offsets listed here.
  std::vector<std::uint32_t> again;
  bool secondPass = false;
  auto offsetOf = [&](std::size_t k) { return secondPass ? again[k] : static_cast<std::uint32_t>(k); };

  ExchangeBatch batch;
  batch.port = settings.port != 0 ? settings.port : GetTerminalPorts().command;
  batch.shape = ShapeOf(ShortCommand::Verify);
  const std::int32_t bound = settings.probeTimeoutMs > 0 ? settings.probeTimeoutMs : kDefaultProbeTimeoutMs;
  batch.timing = ExchangeTiming{bound, bound, bound};
  batch.inFlight = settings.inFlight;
  batch.prepare = [&](std::size_t k, std::uint32_t& address) {
    if (!typeCodeFits) return PrepareTarget(verify.device, unused);
    const std::uint32_t host = first + offsetOf(k);
    address = net::MakeIPv4(static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
                            static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host));
    return static_cast<std::int32_t>(kResultOk);
  };
  batch.compose = [&](std::size_t, std::vector<std::uint8_t>& out) { out = bytes; };
  batch.finished = [&](std::size_t k, const ExchangeOutcome& outcome) {
    const std::uint32_t offset = offsetOf(k);
    states[offset] = StateOf(outcome);
    if (states[offset] != AddressState::Found) return;
    ++found;
    if (settings.found) settings.found(first + offset);
  };
  batch.mayStart = settings.mayContinue;
  if (settings.progress) {
    batch.progress = [&](const EngineProgress& progress) {
      ScanProgress report{progress.finished, count, found, progress.inFlight, 0, 0, progress.seconds};
      if (secondPass) {
        report.probed = figures.probed;
        report.secondProbed = progress.finished;
        report.secondTotal = progress.total;
        report.seconds += figures.seconds;
      }
      settings.progress(report);
    };
  }

  batch.count = states.size();
  EngineFigures run = RunExchanges(batch);
  figures.probed = run.started;
  figures.inFlight = run.inFlightCap;
  figures.seconds = run.seconds;
  figures.stopped = run.started < batch.count;

  for (std::size_t i = 0; i < states.size(); ++i) {
    if (WorthASecondProbe(states[i])) again.push_back(static_cast<std::uint32_t>(i));
  }
  // A bad type code fails every probe unsent: probing again would only say so twice.
  if (!again.empty() && typeCodeFits && !figures.stopped) {
    if (settings.mayContinue && !settings.mayContinue()) {
      figures.stopped = true;
    } else {
      secondPass = true;
      batch.count = again.size();
      run = RunExchanges(batch);
      figures.probedTwice = run.started;
      figures.inFlight = std::max(figures.inFlight, run.inFlightCap);
      figures.seconds += run.seconds;
      figures.stopped = run.started < batch.count;
    }
  }

  for (std::size_t i = 0; i < states.size(); ++i) {
    switch (states[i]) {
      case AddressState::NotProbed: break;
      case AddressState::Found: figures.found.push_back(first + static_cast<std::uint32_t>(i)); break;
      case AddressState::Refused: ++figures.refused; break;
      case AddressState::Silent: ++figures.silent; break;
      case AddressState::Unanswered: ++figures.unanswered; break;
    }
  }
  return figures;
}

}  // namespace protocol
