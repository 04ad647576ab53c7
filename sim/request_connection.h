// What the command and the message port share in serving one request: feeding the reader, walking its progress,
// and the fault plans that hold or end a connection instead of answering it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/socket_layer.h"
#include "request_reader.h"
#include "served_connection.h"
#include "terminal_core.h"

namespace sim {

// Reader is CommandRequestReader or MessageRequestReader.
template <typename Reader>
class RequestConnection : public ServedConnection {
 protected:
  RequestConnection(TerminalCore& terminal, net::SocketHandle sock, Port port, Reader reader)
      : ServedConnection(terminal, sock, port), reader_(std::move(reader)) {}

  // The port's part. RunPlan is the plan for the whole run, read when the connection begins; TakeHeader acts on a
  // whole, good header and returns false when it ended or held the connection instead; StillReading runs after
  // each piece that leaves the request unfinished; Serve acts on the whole request.
  virtual FaultPlan RunPlan() const = 0;
  virtual bool TakeHeader() = 0;
  virtual void StillReading() {}
  virtual void Serve() = 0;

  std::uint64_t Wanted() const override { return reader_.Wanted(); }

  // The plans that hold or end the connection in place of an answer: true when plan_ is one of them and was
  // carried out.
  bool EndedByPlan() {
    switch (plan_.fault) {
      case Fault::Refuse: EndNow(true); return true;
      case Fault::ReadNothing: HoldUnread(); return true;
      case Fault::CloseAfterHeader: EndNow(false); return true;
      default: return false;
    }
  }

  // Sends reply, unless the plan keeps the terminal silent.
  void Answer(const std::vector<std::uint8_t>& reply) {
    if (plan_.fault == Fault::Silent) {
      HoldSilent();
    } else {
      Reply(reply);
    }
  }

  Reader reader_;
  FaultPlan runPlan_;

 private:
  void Start() final {
    runPlan_ = RunPlan();
    if (runPlan_.fault == Fault::ReadNothing) {
      exchange_.fault = Fault::ReadNothing;
      HoldUnread();
    }
  }

  void Received(const std::uint8_t* bytes, std::size_t count) final {
    reader_.Feed(bytes, count);
    Advance();
  }

  void EndedEarly(const std::string& why) final { reader_.EndedEarly(why); }

  void Advance() {
    for (;;) {
      switch (reader_.Progress()) {
        case ReadProgress::BadFrame: EndNow(false); return;
        case ReadProgress::NeedMore: StillReading(); return;
        case ReadProgress::HeaderDone:
          if (!TakeHeader()) return;
          reader_.AcceptHeader();  // the request may be complete at once: look again
          break;
        case ReadProgress::Complete: Serve(); return;
      }
    }
  }
};

}  // namespace sim
