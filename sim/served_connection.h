// What both terminal ports share while serving one connection: the exchange being recorded, its fault
// plan, how a reply goes out, and how the connection ends.
#pragma once

#include <cstdint>
#include <vector>

#include "connection_io.h"
#include "platform/socket_layer.h"
#include "simulated_terminal.h"
#include "stop_signal.h"
#include "terminal_core.h"

namespace sim {

class ServedConnection {
 public:
  ServedConnection(TerminalCore& terminal, net::SocketHandle sock, const StopSignal& stop, Exchange& exchange)
      : terminal_(terminal), sock_(sock), stop_(stop), exchange_(exchange) {}
  virtual ~ServedConnection() = default;
  ServedConnection(const ServedConnection&) = delete;
  ServedConnection& operator=(const ServedConnection&) = delete;

  AfterServing Run() {
    Serve();
    return after_;
  }

 protected:
  // Reads the request, applies it to the terminal and answers it, as the port's protocol says.
  virtual void Serve() = 0;

  // Enters the exchange, sends the planned reply and finishes the exchange with what went out.
  void SendReply(const std::vector<std::uint8_t>& reply);

  TerminalCore& terminal_;
  const net::SocketHandle sock_;
  const StopSignal& stop_;
  Exchange& exchange_;
  FaultPlan plan_;
  AfterServing after_ = AfterServing::Record;
};

// Serves one accepted connection with Connection (a ServedConnection), closes it on every path and
// records the exchange unless the reply already did.
template <typename Connection>
void ServeConnection(TerminalCore& terminal, net::SocketHandle sock, const StopSignal& stop, Port port) {
  Exchange exchange;
  exchange.port = port;
  exchange.host = terminal.Host();
  AfterServing after = AfterServing::Record;
  {
    SocketGuard guard(sock);
    net::SetNonBlocking(sock);
    after = Connection(terminal, sock, stop, exchange).Run();
    if (after == AfterServing::AwaitClientClose) HoldUntilClientCloses(sock, stop, kAwaitClientCloseMs);
  }
  if (after == AfterServing::Record) terminal.Record(std::move(exchange));
}

}  // namespace sim
