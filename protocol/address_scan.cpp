// The scan: each address's route first (none: not probed), on the PC's own segments an address-resolution
// sweep where the process may send one itself, then one verify probe per address through the probe engine, a
// second one for the addresses that gave no answer, and the answers gathered in address order.
#include "address_scan.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "connect_checks.h"
#include "ipv4_text.h"
#include "neighbour_pacer.h"
#include "platform/arp_sweep.h"
#include "platform/local_network.h"
#include "platform/socket_layer.h"
#include "probe_engine.h"
#include "short_exchanges.h"
#include "terminal_ports.h"

namespace protocol {

namespace {

// Where an address stands after its latest probe.
enum class AddressState : std::uint8_t {
  NotProbed, NoRoute, Found, Refused, Silent, Unreachable, Unanswered, SystemRefused
};

AddressState StateOf(const ExchangeOutcome& outcome) {
  if (outcome.code == kResultOk) return AddressState::Found;
  switch (outcome.fate) {
    case ConnectFate::Refused: return AddressState::Refused;
    case ConnectFate::Silent: return AddressState::Silent;
    case ConnectFate::Unreachable: return AddressState::Unreachable;
    case ConnectFate::NoRoute: return AddressState::NoRoute;
    case ConnectFate::NoResources:
    case ConnectFate::NotTried: return AddressState::SystemRefused;
    case ConnectFate::Established:
    case ConnectFate::Failed: break;
  }
  return outcome.localFailure ? AddressState::SystemRefused : AddressState::Unanswered;
}

bool WorthASecondProbe(AddressState state) {
  return state == AddressState::Silent || state == AddressState::Unanswered || state == AddressState::SystemRefused;
}

// The PC's own address on the interface's subnet that holds address, for the requests' sender.
std::uint32_t OwnAddressFor(const net::RouteTable& routes, const std::string& interfaceName, std::uint32_t address) {
  for (const net::LocalSubnet& subnet : routes.subnets) {
    if (subnet.interfaceName != interfaceName || subnet.prefixLength == 0) continue;
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - subnet.prefixLength);
    if ((subnet.address & mask) == (address & mask)) return subnet.address;
  }
  return 0;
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

  NeighbourPacer& pacer = ProcessNeighbourPacer();
  pacer.SetArpRequestsPerSecond(settings.arpRequestsPerSecond > 0 ? settings.arpRequestsPerSecond
                                                                 : kDefaultArpRequestsPerSecond);
  const std::optional<std::uint64_t> overflowsBefore = net::NeighbourTableOverflows();

  std::vector<AddressState> states(static_cast<std::size_t>(count), AddressState::NotProbed);
  std::size_t found = 0;
  std::uint64_t settled = 0;  // addresses whose first probe ended before the connects (no route, no resolution)

  using SteadyClock = std::chrono::steady_clock;
  const SteadyClock::time_point begun = SteadyClock::now();
  auto secondsSince = [&] { return std::chrono::duration<double>(SteadyClock::now() - begun).count(); };
  // Each address's route, as the system would take it.
  std::uint64_t withoutRoute = 0;
  const net::RouteTable routes = pacer.Routes();
  std::map<std::string, std::vector<std::uint32_t>> onLinkByInterface;  // offsets
  std::vector<std::uint32_t> toConnect;
  for (std::uint32_t offset = 0; offset < count; ++offset) {
    std::string interfaceName;
    switch (routes.KindOf(first + offset, &interfaceName)) {
      case net::RouteKind::None:
        states[offset] = AddressState::NoRoute;
        ++withoutRoute;
        break;
      case net::RouteKind::OnLink:
        ++figures.onLink;
        onLinkByInterface[interfaceName].push_back(offset);
        break;
      case net::RouteKind::Loopback:
      case net::RouteKind::Gateway: toConnect.push_back(offset); break;
    }
  }
  settled = withoutRoute;

  // On the PC's own segments: one request per address where the process may send it, and connects only to
  // the addresses that answered; elsewhere the system resolves each address before its connect.
  auto mayContinue = [&] { return !settings.mayContinue || settings.mayContinue(); };
  for (const auto& [interfaceName, offsets] : onLinkByInterface) {
    std::optional<net::ArpSweepResult> swept;
    if (settings.ownAddressResolution && typeCodeFits) {
      std::vector<std::uint32_t> addresses;
      addresses.reserve(offsets.size());
      for (const std::uint32_t offset : offsets) addresses.push_back(first + offset);
      net::ArpSweepSettings sweep;
      sweep.requestsPerSecond = settings.arpRequestsPerSecond > 0 ? settings.arpRequestsPerSecond
                                                                  : kDefaultArpRequestsPerSecond;
      sweep.mayContinue = mayContinue;
      if (settings.progress) {
        const std::uint64_t before = settled;
        sweep.progress = [&, before](std::size_t sent, std::size_t) {
          settings.progress(ScanProgress{before + sent, count, found, 0, 0, 0, secondsSince()});
        };
      }
      const std::uint32_t own = OwnAddressFor(routes, interfaceName, addresses.front());
      if (own != 0) swept = net::SweepArp(interfaceName, own, addresses, sweep);
    }
    if (!swept) {
      toConnect.insert(toConnect.end(), offsets.begin(), offsets.end());
      continue;
    }
    figures.ownResolution = true;
    figures.resolutionRequests += swept->sent;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      if (k >= swept->sent) {
        figures.stopped = true;  // not asked: a stop
      } else if (swept->answered[k]) {
        toConnect.push_back(offsets[k]);
      } else {
        states[offsets[k]] = AddressState::Unreachable;
        ++settled;
      }
    }
  }
  std::sort(toConnect.begin(), toConnect.end());

  // The first pass probes toConnect[k] as its exchange k; the second pass the offsets listed in again.
  std::vector<std::uint32_t> again;
  bool secondPass = false;
  auto offsetOf = [&](std::size_t k) { return secondPass ? again[k] : toConnect[k]; };

  ExchangeBatch batch;
  batch.port = settings.port != 0 ? settings.port : GetTerminalPorts().command;
  batch.shape = ShapeOf(ShortCommand::Verify);
  const std::int32_t bound = settings.probeTimeoutMs > 0 ? settings.probeTimeoutMs : kDefaultProbeTimeoutMs;
  batch.timing = ExchangeTiming{bound, bound, bound};
  batch.inFlight = settings.inFlight;
  batch.prepare = [&](std::size_t k, std::uint32_t& address) {
    if (!typeCodeFits) return PrepareTarget(verify.device, unused);
    const std::uint32_t host = first + offsetOf(k);
    address = ToNetworkOrder(host);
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
      ScanProgress report{settled + progress.finished, count, found, progress.inFlight, 0, 0, secondsSince()};
      if (secondPass) {
        report.probed = figures.probed;
        report.secondProbed = progress.finished;
        report.secondTotal = progress.total;
      }
      settings.progress(report);
    };
  }

  batch.count = figures.stopped ? 0 : toConnect.size();
  EngineFigures run = RunExchanges(batch);
  figures.probed = settled - withoutRoute + run.started;
  figures.inFlight = run.inFlightCap;
  figures.pacedStarts = run.pacedStarts;
  figures.stopped = figures.stopped || run.started < batch.count;

  for (std::size_t i = 0; i < states.size(); ++i) {
    if (WorthASecondProbe(states[i])) again.push_back(static_cast<std::uint32_t>(i));
  }
  // A bad type code fails every probe unsent: probing again would only say so twice.
  if (!again.empty() && typeCodeFits && !figures.stopped) {
    if (!mayContinue()) {
      figures.stopped = true;
    } else {
      secondPass = true;
      batch.count = again.size();
      run = RunExchanges(batch);
      figures.probedTwice = run.started;
      figures.inFlight = std::max(figures.inFlight, run.inFlightCap);
      figures.pacedStarts += run.pacedStarts;
      figures.stopped = run.started < batch.count;
    }
  }
  figures.seconds = secondsSince();

  for (std::size_t i = 0; i < states.size(); ++i) {
    switch (states[i]) {
      case AddressState::NotProbed: break;
      case AddressState::NoRoute: ++figures.noRoute; break;
      case AddressState::Found: figures.found.push_back(first + static_cast<std::uint32_t>(i)); break;
      case AddressState::Refused: ++figures.refused; break;
      case AddressState::Silent: ++figures.silent; break;
      case AddressState::Unreachable: ++figures.unreachable; break;
      case AddressState::Unanswered: ++figures.unanswered; break;
      case AddressState::SystemRefused: ++figures.systemRefused; break;
    }
  }
  const std::optional<std::uint64_t> overflowsAfter = net::NeighbourTableOverflows();
  if (overflowsBefore && overflowsAfter && *overflowsAfter > *overflowsBefore) {
    figures.neighbourOverflows = *overflowsAfter - *overflowsBefore;
  }
  return figures;
}

}  // namespace protocol
