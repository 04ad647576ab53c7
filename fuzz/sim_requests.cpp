// Fuzz target: the simulator's reading of requests, a command header with its payload or a message frame,
// served by the real connection handlers over a local socket pair, with a fault plan chosen by the input.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "command_service.h"
#include "exchange_log.h"
#include "fuzz_input.h"
#include "message_service.h"
#include "terminal_core.h"

namespace {

// Every fault mode; delays are zero so that one input costs microseconds.
constexpr sim::Fault kFaults[] = {
    sim::Fault::None,        sim::Fault::Refuse,      sim::Fault::Silent,    sim::Fault::CloseAfterHeader,
    sim::Fault::BadStatus,   sim::Fault::ReplyInPieces, sim::Fault::ShortReply, sim::Fault::Trickle,
    sim::Fault::ReadNothing, sim::Fault::NoMarker,    sim::Fault::Delay,     sim::Fault::ExtraBytes,
};
constexpr std::size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];

// Larger requests than fit a socket pair's buffer add nothing: the readers never look past a frame's length.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

void WriteAll(int sock, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t moved = ::send(sock, data, size, MSG_NOSIGNAL);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return;
    data += moved;
    size -= static_cast<std::size_t>(moved);
  }
}

void Drain(int sock) {
  std::uint8_t sink[4096];
  while (::recv(sock, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

// Input: one byte of choices (bit 0: message port; bits 1-4: fault mode; bit 5: cut the payload short),
// one byte of fault parameter (status word, reply bytes kept or added, payload bytes before the cut),
// then the bytes the client sends before it closes its side.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > kMaxRequestBytes) return 0;
  const bool messagePort = (data[0] & 1) != 0;
  sim::FaultPlan plan;
  plan.fault = kFaults[(data[0] >> 1) % kFaultCount];
  plan.status = data[1];
  plan.shortBytes = data[1];
  if ((data[0] & 0x20) != 0) plan.closeAfterPayloadBytes = data[1];

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  const int client = pair[0];
  WriteAll(client, data + 2, size - 2);
  ::shutdown(client, SHUT_WR);

  std::ostringstream logText;
  sim::ExchangeLog log(&logText);
  sim::TerminalOptions options;
  options.requestIdleMs = 1000;
  sim::TerminalCore terminal(options, &log, /*keepExchanges=*/false);
  sim::StopSignal stop;
  if (messagePort) {
    terminal.SetMessageFault(plan);
    sim::ServeMessageConnection(terminal, pair[1], stop);
  } else {
    terminal.SetCommandFault(plan);
    sim::ServeCommandConnection(terminal, pair[1], stop);
  }
  Drain(client);
  ::close(client);
  // Whatever came in, the connection ends as one recorded exchange and one log line.
  FUZZ_CHECK(terminal.ExchangeCount() == 1);
  const std::string lines = logText.str();
  FUZZ_CHECK(!lines.empty() && lines.find('\n') == lines.size() - 1);
  return 0;
}
