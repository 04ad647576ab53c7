// Fuzz target: the simulator's request readers (a command header with its payload, or a message frame),
// fed the same bytes whole and in pieces, as the serving loop feeds what each receive brings; the exchange
// log line of what was read is formatted too, since it carries the client's text.
#include <algorithm>

#include "crc32.h"
#include "exchange_log.h"
#include "fuzz_input.h"
#include "request_reader.h"

using protocol::Crc32;

namespace {

// Feeds bytes in pieces of at most piece bytes, accepting each good header as the serving loop does, until
// the reader takes no more; then, unless the request is over, the client closes. Returns the bytes taken.
template <typename Reader>
std::size_t FeedAll(Reader& reader, const std::uint8_t* bytes, std::size_t size, std::size_t piece) {
  std::size_t taken = 0;
  for (;;) {
    if (reader.Progress() == sim::ReadProgress::HeaderDone) reader.AcceptHeader();
    if (reader.Progress() != sim::ReadProgress::NeedMore || taken == size) break;
    const std::size_t offered = std::min(piece, size - taken);
    const std::size_t took = reader.Feed(bytes + taken, offered);
    FUZZ_CHECK(took <= offered);
    FUZZ_CHECK(took > 0);  // a reader that needs more takes what it is offered
    taken += took;
  }
  if (reader.Progress() == sim::ReadProgress::NeedMore || reader.Progress() == sim::ReadProgress::HeaderDone) {
    reader.EndedEarly("the client closed the connection");
  }
  return taken;
}

void CheckCommand(const std::uint8_t* bytes, std::size_t size, std::size_t piece, bool keepUploads) {
  sim::CommandReadLimits limits;
  limits.keepUploads = keepUploads;
  sim::CommandRequestReader whole(limits);
  sim::CommandRequestReader pieces(limits);
  const std::size_t takenWhole = FeedAll(whole, bytes, size, size);
  FUZZ_CHECK(FeedAll(pieces, bytes, size, piece) == takenWhole);
  FUZZ_CHECK(whole.Progress() == pieces.Progress());
  const sim::CommandRequest& a = whole.Request();
  const sim::CommandRequest& b = pieces.Request();
  FUZZ_CHECK(a.header == b.header && a.code == b.code && a.typeCode == b.typeCode && a.length == b.length);
  FUZZ_CHECK(a.payload == b.payload && a.payloadBytes == b.payloadBytes && a.payloadCrc32 == b.payloadCrc32);
  FUZZ_CHECK(a.addressText == b.addressText && a.whole == b.whole && a.error == b.error);
  // What was read is what was sent.
  FUZZ_CHECK(a.header.size() <= takenWhole && std::equal(a.header.begin(), a.header.end(), bytes));
  FUZZ_CHECK(a.header.size() + a.payloadBytes == takenWhole);
  FUZZ_CHECK(a.payloadCrc32 == Crc32(bytes + a.header.size(), static_cast<std::size_t>(a.payloadBytes)));
  if (!a.payload.empty()) {
    FUZZ_CHECK(a.payload.size() == a.payloadBytes && std::equal(a.payload.begin(), a.payload.end(), bytes + a.header.size()));
  }
  if (whole.Progress() == sim::ReadProgress::Complete) {
    FUZZ_CHECK(a.whole && a.payloadBytes == a.length && a.error.empty());
  } else {
    FUZZ_CHECK(!a.error.empty() || (whole.Progress() == sim::ReadProgress::NeedMore && takenWhole == size));
  }

  sim::Exchange exchange;
  sim::RecordRequest(whole.Request(), exchange);
  const std::string line = sim::FormatExchange(exchange);
  FUZZ_CHECK(line.find('\n') == std::string::npos);
}

void CheckMessage(const std::uint8_t* bytes, std::size_t size, std::size_t piece) {
  sim::MessageRequestReader whole;
  sim::MessageRequestReader pieces;
  const std::size_t takenWhole = FeedAll(whole, bytes, size, size);
  FUZZ_CHECK(FeedAll(pieces, bytes, size, piece) == takenWhole);
  FUZZ_CHECK(whole.Progress() == pieces.Progress());
  FUZZ_CHECK(whole.CardRejected() == pieces.CardRejected());
  const sim::MessageRequest& a = whole.Request();
  const sim::MessageRequest& b = pieces.Request();
  FUZZ_CHECK(a.header == b.header && a.length == b.length && a.payload == b.payload);
  FUZZ_CHECK(a.payloadCrc32 == b.payloadCrc32 && a.xmlText == b.xmlText && a.type == b.type);
  FUZZ_CHECK(a.card == b.card && a.cardError == b.cardError && a.error == b.error);
  FUZZ_CHECK(a.header.size() + a.payload.size() == takenWhole);
  FUZZ_CHECK(std::equal(a.header.begin(), a.header.end(), bytes));
  FUZZ_CHECK(std::equal(a.payload.begin(), a.payload.end(), bytes + a.header.size()));
  if (whole.Progress() == sim::ReadProgress::Complete) {
    FUZZ_CHECK(a.header.size() + a.payload.size() == a.length && a.error.empty());
  }

  sim::Exchange exchange;
  exchange.port = sim::Port::Message;
  exchange.card = a.card;
  exchange.error = a.cardError;  // the simulator notes a rejected card first
  sim::RecordRequest(a, exchange);
  const std::string line = sim::FormatExchange(exchange);
  FUZZ_CHECK(line.find('\n') == std::string::npos);
}

}  // namespace

// Input: one byte of choices (bit 0: message port; bit 1: uploads keep only size and CRC-32; bits 2-7: the
// piece size less one), then the bytes the client sends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = static_cast<std::size_t>(data[0] >> 2) + 1;
  if ((data[0] & 1) != 0) {
    CheckMessage(data + 1, size - 1, piece);
  } else {
    CheckCommand(data + 1, size - 1, piece, (data[0] & 2) == 0);
  }
  return 0;
}
