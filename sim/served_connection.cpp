// The phases of a served connection: reading with a total deadline and an idle limit, holding, replying in
// timed pieces, awaiting the client's close.
#include "served_connection.h"

#include <algorithm>

#include "reply_plan.h"

namespace sim {
namespace {

// Receive calls one readiness report may make before the loop serves the others (a big upload).
constexpr int kReadsPerReport = 16;

// An empty value means no timer is wanted, so the result is empty only when both arguments are.
std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

// The connection owns the socket from here on: no other method closes it, so the handle stays
// valid until the destructor runs.
ServedConnection::ServedConnection(TerminalCore& terminal, net::SocketHandle sock, Port port)
    : terminal_(terminal), sock_(sock) {
  exchange_.port = port;
  exchange_.host = terminal.Host();
}

ServedConnection::~ServedConnection() {
  try {
    // Reply has already handed the exchange to the terminal, so it can only be ended through its
    // id. FinishReply clears that id, which keeps one exchange from being finished twice.
    if (replyId_) FinishReply("the connection ended unexpectedly while replying");
    if (!recorded_) Record();
  } catch (...) {
    // Out of memory while recording: the socket is still closed below.
  }
  // Must come before the close: the setting decides how the close itself goes out.
  if (reset_) net::SetAbortiveClose(sock_);
  net::Close(sock_);
}

// Both clocks are set before Start, because the port may call HoldUnread from there and that caps
// its first wake at deadline_.
void ServedConnection::Begin(Clock::time_point now) {
  lastProgress_ = now;
  const int deadlineMs = terminal_.RequestDeadlineMs();
  // A limit of 0 or less means no deadline. It is kept as time_point::max(), which no "now >=
  // deadline_" reaches and which WakeAt leaves out.
  deadline_ = deadlineMs > 0 ? now + std::chrono::milliseconds(deadlineMs) : Clock::time_point::max();
  Start();
}

std::uint8_t ServedConnection::Interest() const {
  switch (phase_) {
    case Phase::Reading:
    case Phase::Silent:
    case Phase::AwaitingClose: return net::kReadable;
    // During a pause, or with nothing left to send, a writable socket is of no use; the timer
    // alone moves the reply on.
    case Phase::Replying: return pausing_ || sent_ >= planned_.size() ? net::kNoInterest : net::kWritable;
    case Phase::HoldingUnread:
    case Phase::Done: return net::kNoInterest;
  }
  return net::kNoInterest;
}

// While reading, the time is worked out afresh from lastProgress_, so every arrival moves the idle
// limit without anyone touching wake_. With a deadline of 5000 ms and an idle limit of 1000 ms, a
// last byte at 300 ms gives 1300 ms, and one at 4500 ms gives 5000 ms. The other phases keep their
// timer in wake_.
std::optional<Clock::time_point> ServedConnection::WakeAt() const {
  if (phase_ != Phase::Reading) return wake_;
  std::optional<Clock::time_point> at;
  if (deadline_ != Clock::time_point::max()) at = deadline_;
  const int idleMs = terminal_.RequestIdleMs();
  if (idleMs > 0) at = Earliest(at, lastProgress_ + std::chrono::milliseconds(idleMs));
  return at;
}

void ServedConnection::OnReady(std::uint8_t events, Clock::time_point now, std::vector<std::uint8_t>& scratch) {
  switch (phase_) {
    case Phase::Reading:
      if ((events & net::kReadable) != 0) ReadRequest(now, scratch);
      break;
    case Phase::Silent:
    case Phase::AwaitingClose:
      if ((events & net::kReadable) != 0) Drain(scratch);
      break;
    case Phase::Replying:
      if ((events & net::kWritable) != 0 && !pausing_) SendPiece(now);
      break;
    case Phase::HoldingUnread:
    case Phase::Done: break;
  }
}

void ServedConnection::OnWake(Clock::time_point now) {
  switch (phase_) {
    case Phase::Reading:
      // Tested before the idle limit, so when both have passed the exchange names the deadline. A
      // wake that comes before either changes nothing.
      if (now >= deadline_) {
        CutRequest(DeadlineMissed());
      } else if (terminal_.RequestIdleMs() > 0 &&
                 now - lastProgress_ >= std::chrono::milliseconds(terminal_.RequestIdleMs())) {
        CutRequest("no byte arrived within the idle limit");
      }
      break;
    case Phase::HoldingUnread:
      // Winsock cannot see the client's close behind request bytes left unread, so under Windows the
      // request's deadline is what ends such a hold; the request is never whole, so the deadline applies.
      if (net::PeerClosedUnread(sock_)) {
        EndNow(false);
      } else if (now >= deadline_) {
        CutRequest(DeadlineMissed());
      } else {
        // The last step is shortened to hit the deadline: with 20 ms left, the next look comes
        // after 20 ms and not 50.
        wake_ = std::min(now + std::chrono::milliseconds(kHoldCheckMs), deadline_);
      }
      break;
    case Phase::Replying:
      if (pausing_) {
        // The pause and its timer are cleared before sending, since SendPiece may set wake_ to the
        // idle limit, and without such a limit an old time would stay behind.
        pausing_ = false;
        wake_.reset();
        SendPiece(now);
      } else if (terminal_.RequestIdleMs() > 0 &&
                 now - lastProgress_ >= std::chrono::milliseconds(terminal_.RequestIdleMs())) {
        FinishReply("the client took no reply bytes within the idle limit");
      }
      break;
    case Phase::AwaitingClose: Close(); break;
    case Phase::Silent:
    case Phase::Done: break;
  }
}

// A reply under way is ended through its id with the bytes sent so far. The default case covers
// both holds, which are recorded now, and AwaitingClose, whose exchange is already recorded, so
// EndNow only closes it.
void ServedConnection::OnStop() {
  switch (phase_) {
    case Phase::Reading: CutRequest("the simulator stopped"); break;
    case Phase::Replying: FinishReply("the simulator stopped while replying"); break;
    case Phase::Done: break;
    default: EndNow(false); break;
  }
  Close();
}

void ServedConnection::OnFailure(const std::string& what) noexcept {
  try {
    const std::string error = "the simulator failed: " + what;
    if (replyId_) {
      FinishReply(error);
    } else if (!recorded_) {
      // FillExchange runs here so that an error the port has noted wins over this one. Record
      // calls it again, so a port's version must bear being run twice.
      FillExchange();
      if (exchange_.error.empty()) exchange_.error = error;
      Record();
    }
  } catch (...) {
    // Nothing more can be recorded; the connection still closes.
  }
  // Set outside the try block, so that even after a throw the destructor makes no second attempt.
  recorded_ = true;
  phase_ = Phase::Done;
}

// Wanted is asked again before each receive, because Received may use up the request or move to
// another phase, which ends the loop. With 100,000 bytes wanted and a buffer of 65,536, the first
// call asks for 65,536 bytes.
void ServedConnection::ReadRequest(Clock::time_point now, std::vector<std::uint8_t>& scratch) {
  for (int i = 0; i < kReadsPerReport && phase_ == Phase::Reading; ++i) {
    const std::uint64_t wanted = Wanted();
    if (wanted == 0) return;
    const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(wanted, scratch.size()));
    const net::IoResult result = net::Recv(sock_, scratch.data(), count);
    switch (result.status) {
      case net::IoStatus::Moved:
        lastProgress_ = now;
        Received(scratch.data(), static_cast<std::size_t>(result.bytes));
        break;
      case net::IoStatus::Closed: CutRequest("the client closed the connection"); return;
      case net::IoStatus::Failed: CutRequest("receive failed"); return;
      case net::IoStatus::WouldBlock: return;
    }
  }
}

void ServedConnection::Drain(std::vector<std::uint8_t>& scratch) {
  for (int i = 0; i < kReadsPerReport; ++i) {
    const net::IoResult result = net::Recv(sock_, scratch.data(), static_cast<std::int32_t>(scratch.size()));
    if (result.status == net::IoStatus::WouldBlock) return;
    // A close and a failure count alike. A silent hold still has its exchange to record; after a
    // reply or an unlock that is done already.
    if (result.status != net::IoStatus::Moved) {
      if (phase_ == Phase::Silent) {
        EndNow(false);
      } else {
        Close();
      }
      return;
    }
  }
}

std::string ServedConnection::DeadlineMissed() const {
  return "the request was not whole within its deadline of " + std::to_string(terminal_.RequestDeadlineMs()) + " ms";
}

// The reason has to be noted first, because EndNow records the exchange and gives it away.
void ServedConnection::CutRequest(const std::string& why) {
  EndedEarly(why);
  EndNow(false);
}

void ServedConnection::Record() {
  // Set before the work, so a throw below does not lead to a second recording. After the move,
  // exchange_ must not be read again.
  recorded_ = true;
  FillExchange();
  terminal_.Record(std::move(exchange_));
}

void ServedConnection::HoldUnread() {
  phase_ = Phase::HoldingUnread;
  wake_ = std::min(Clock::now() + std::chrono::milliseconds(kHoldCheckMs), deadline_);
}

void ServedConnection::HoldSilent() {
  phase_ = Phase::Silent;
  // No timer: the request's deadline does not apply here, and the hold lasts until the client goes
  // or the loop stops or fails it.
  wake_.reset();
}

void ServedConnection::RecordAndAwaitClose() {
  Record();
  phase_ = Phase::AwaitingClose;
  wake_ = Clock::now() + std::chrono::milliseconds(kAwaitClientCloseMs);
}

void ServedConnection::EndNow(bool reset) {
  // Once asked for, an abortive close stays asked for; a later EndNow(false) does not take it
  // back.
  reset_ = reset_ || reset;
  if (!recorded_) Record();
  Close();
}

// Only marks the connection as done. The socket stays open until the object is destroyed.
void ServedConnection::Close() {
  phase_ = Phase::Done;
  wake_.reset();
}

void ServedConnection::Reply(const std::vector<std::uint8_t>& reply) {
  planned_ = PlanReply(reply, plan_);
  FillExchange();
  exchange_.reply = planned_;
  recorded_ = true;
  replyId_ = terminal_.Enter(std::move(exchange_));
  pieces_.clear();
  const std::size_t size = planned_.size();
  // Each end is an offset into planned_, not a length. For 4 bytes and a delay d, ReplyInPieces
  // gives {1, 0}, {4, d}, and Trickle gives {1, 0}, {2, d}, {3, d}, {4, d}. An empty reply gives
  // Trickle no pieces, and StartPiece then finishes at once.
  switch (plan_.fault) {
    case Fault::Delay: pieces_.push_back({size, plan_.delayMs}); break;
    case Fault::ReplyInPieces:
      pieces_.push_back({std::min<std::size_t>(1, size), 0});
      pieces_.push_back({size, plan_.delayMs});
      break;
    case Fault::Trickle:
      for (std::size_t i = 0; i < size; ++i) pieces_.push_back({i + 1, i == 0 ? 0 : plan_.delayMs});
      break;
    default: pieces_.push_back({size, 0}); break;
  }
  phase_ = Phase::Replying;
  piece_ = 0;
  StartPiece(Clock::now());
}

void ServedConnection::StartPiece(Clock::time_point now) {
  if (piece_ >= pieces_.size()) {
    FinishReply("");
    return;
  }
  lastProgress_ = now;
  if (pieces_[piece_].pauseMs > 0) {
    pausing_ = true;
    wake_ = now + std::chrono::milliseconds(pieces_[piece_].pauseMs);
    return;
  }
  SendPiece(now);
}

// sent_ outlives the call, so after a full socket buffer or a partial send the next writable
// report goes on at the exact byte where this one stopped.
void ServedConnection::SendPiece(Clock::time_point now) {
  const std::size_t end = pieces_[piece_].end;
  while (sent_ < end) {
    const net::IoResult result =
        net::Send(sock_, planned_.data() + sent_, static_cast<std::int32_t>(end - sent_));
    if (result.status == net::IoStatus::WouldBlock) {
      // Wait for room; the idle limit bounds a client that takes nothing.
      if (terminal_.RequestIdleMs() > 0) wake_ = lastProgress_ + std::chrono::milliseconds(terminal_.RequestIdleMs());
      return;
    }
    if (result.status != net::IoStatus::Moved) {
      FinishReply("the reply could not be sent (the client closed the connection?)");
      return;
    }
    sent_ += static_cast<std::size_t>(result.bytes);
    lastProgress_ = now;
  }
  // Drops the idle timer of the finished piece before StartPiece may set a pause for the next.
  wake_.reset();
  ++piece_;
  StartPiece(now);
}

// Needs replyId_ to be set. The id is cleared before anything that can throw, and whole is read
// before error is moved away. Only the first sent_ bytes of the plan are reported as sent.
void ServedConnection::FinishReply(std::string error) {
  const std::uint64_t id = *replyId_;
  replyId_.reset();
  const bool whole = error.empty();
  std::vector<std::uint8_t> sent(planned_.begin(), planned_.begin() + static_cast<std::ptrdiff_t>(sent_));
  terminal_.Finish(id, std::move(sent), std::move(error));
  // A whole reply waits for the client's close; a cut one closes at once, as a failing terminal does.
  if (whole && plan_.fault != Fault::ShortReply) {
    phase_ = Phase::AwaitingClose;
    wake_ = Clock::now() + std::chrono::milliseconds(kAwaitClientCloseMs);
  } else {
    Close();
  }
}

}  // namespace sim
