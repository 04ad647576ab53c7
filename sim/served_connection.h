// One connection of a simulated terminal as a state machine driven by the serving loop: it reads the request as
// bytes arrive, lets its port act on it, and sends the reply as the fault plan shapes it, with timers instead
// of sleeps, so that no connection ever holds up another.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket_layer.h"
#include "platform/socket_poller.h"
#include "simulated_terminal.h"
#include "terminal_core.h"

namespace sim {

using Clock = std::chrono::steady_clock;

// How long a connection whose reply went out whole waits for the client's close before closing itself;
// the client closing first keeps the simulator's ports free of TIME_WAIT connections.
inline constexpr int kAwaitClientCloseMs = 1000;
// How often a connection held without reading looks whether the client has gone.
inline constexpr int kHoldCheckMs = 50;

class ServedConnection {
 public:
  ServedConnection(TerminalCore& terminal, net::SocketHandle sock, Port port);
  // Closes the socket; an exchange not yet finished is finished here, so an escaped error never loses one.
  virtual ~ServedConnection();
  ServedConnection(const ServedConnection&) = delete;
  ServedConnection& operator=(const ServedConnection&) = delete;

  // Called by the serving loop, always on its one thread.
  void Begin(Clock::time_point now);
  // events: net::kReadable / net::kWritable; scratch is the loop's receive buffer.
  void OnReady(std::uint8_t events, Clock::time_point now, std::vector<std::uint8_t>& scratch);
  void OnWake(Clock::time_point now);
  void OnStop();                          // the simulator stops: the exchange ends as it stands
  void OnFailure(const std::string& what) noexcept;  // an error escaped: the exchange ends with it

  net::SocketHandle Socket() const { return sock_; }
  std::uint8_t Interest() const;
  std::optional<Clock::time_point> WakeAt() const;
  bool Done() const { return phase_ == Phase::Done; }

 protected:
  // The port's part. Start acts on the per-run plan before a byte is read; Wanted tells how many bytes the
  // request may still take (never beyond its end, so bytes behind it stay unread); Received hands them over;
  // EndedEarly notes why the request was cut (also into the exchange); FillExchange copies what was read
  // into exchange_ before it is recorded.
  virtual void Start() = 0;
  virtual std::uint64_t Wanted() const = 0;
  virtual void Received(const std::uint8_t* bytes, std::size_t count) = 0;
  virtual void EndedEarly(const std::string& why) = 0;
  virtual void FillExchange() = 0;

  // What the port does with the request.
  void HoldUnread();                           // keep the connection without reading until the client goes
                                               // or the request's deadline
  void HoldSilent();                           // read and drop until the client goes, never answer
  void Reply(const std::vector<std::uint8_t>& reply);  // send as plan_ shapes it, then await the client's close
  void RecordAndAwaitClose();                  // an exchange without a reply that went well (unlock)
  void EndNow(bool reset);                     // record the exchange and close (reset: abortively)

  TerminalCore& terminal_;
  Exchange exchange_;
  FaultPlan plan_;

 private:
  enum class Phase { Reading, HoldingUnread, Silent, Replying, AwaitingClose, Done };
  struct Piece {
    std::size_t end;  // send up to this byte of the planned reply
    int pauseMs;      // after this pause
  };

  void ReadRequest(Clock::time_point now, std::vector<std::uint8_t>& scratch);
  void Drain(std::vector<std::uint8_t>& scratch);
  void CutRequest(const std::string& why);
  std::string DeadlineMissed() const;  // the cut request's error
  void Record();
  void StartPiece(Clock::time_point now);
  void SendPiece(Clock::time_point now);
  void FinishReply(std::string error);
  void Close();

  const net::SocketHandle sock_;
  Phase phase_ = Phase::Reading;
  bool recorded_ = false;
  bool reset_ = false;
  Clock::time_point deadline_{};       // the request's total deadline (Reading)
  Clock::time_point lastProgress_{};   // last byte in (Reading) or out (Replying)
  std::optional<Clock::time_point> wake_;
  // The reply: the bytes planned, how far they went out, the pieces of the plan's timing.
  std::optional<std::uint64_t> replyId_;
  std::vector<std::uint8_t> planned_;
  std::size_t sent_ = 0;
  std::vector<Piece> pieces_;
  std::size_t piece_ = 0;
  bool pausing_ = false;
};

}  // namespace sim
