// Reading one request from bytes as they arrive, with no socket: the command port's 72-byte header and
// payload, or one message-port frame. The serving loop feeds it what it receives; tests and fuzz targets feed it
// any bytes they like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Where a request stands after the bytes fed so far.
enum class ReadProgress {
  NeedMore,    // no verdict yet: feed more bytes
  HeaderDone,  // the header is whole and good; nothing more is taken until AcceptHeader
  Complete,    // the whole request arrived and is good
  BadFrame,    // the request is malformed; error says why; nothing more is taken
};

// The longest address text a terminal takes: far more than any address needs, little enough that a
// client announcing a huge text costs nothing.
inline constexpr std::uint32_t kMaxAddressTextBytes = 1024;

struct CommandReadLimits {
  std::uint32_t maxPayloadBytes = 512u * 1024u * 1024u;  // a longer announced payload is a bad frame
  bool keepUploads = true;  // false: the two upload commands keep only size and CRC-32 of their payload
};

struct CommandRequest {
  std::vector<std::uint8_t> header;   // the header bytes received, at most 72
  std::uint32_t code = 0;             // from the header, once all 72 bytes arrived
  std::u16string typeCode;            // the header's type code up to its terminator
  std::uint32_t length = 0;           // the header's payload length
  std::vector<std::uint8_t> payload;  // the payload bytes received (uploads: empty unless kept)
  std::uint64_t payloadBytes = 0;     // payload bytes received, kept or not
  std::uint32_t payloadCrc32 = 0;     // CRC-32 of those bytes
  std::u16string addressText;         // CMD_SET_ADDRESS, complete: the text without its terminator
  bool whole = false;                 // every announced byte arrived (also when the content is then refused)
  std::string error;                  // why the request is a bad frame or ended early
};

class CommandRequestReader {
 public:
  explicit CommandRequestReader(CommandReadLimits limits = {}) : limits_(limits) {}

  // Takes bytes of this request and returns how many it took: none after HeaderDone (until AcceptHeader),
  // Complete or BadFrame, and never a byte beyond the request's end.
  std::size_t Feed(const std::uint8_t* bytes, std::size_t count);
  // After HeaderDone: go on with the payload (Complete at once when none was announced).
  void AcceptHeader();
  // The connection ended before the request was whole: notes why in the error, e.g. "header cut short after
  // 10 of 72 bytes: the client closed the connection".
  void EndedEarly(const std::string& why);

  ReadProgress Progress() const { return progress_; }
  // Bytes still missing from the header (before HeaderDone) or the payload (after it).
  std::uint64_t Wanted() const;
  const CommandRequest& Request() const { return request_; }
  CommandRequest& Request() { return request_; }

 private:
  void CheckHeader();
  void TakePayload(const std::uint8_t* bytes, std::size_t count);
  void FinishPayload();
  bool Fail(std::string error);

  CommandReadLimits limits_;
  CommandRequest request_;
  ReadProgress progress_ = ReadProgress::NeedMore;
  bool headerAccepted_ = false;
  bool keepPayload_ = true;
};

struct MessageRequest {
  std::vector<std::uint8_t> header;   // the frame header bytes received, at most 8
  std::uint32_t length = 0;           // the frame's length field
  std::vector<std::uint8_t> payload;  // the frame's text bytes received
  std::uint32_t payloadCrc32 = 0;     // CRC-32 of those bytes
  std::u16string xmlText;             // the text as far as it arrived
  std::uint32_t type = 0;             // from <type>NNNN</type> (1101, 1201, 1203), once the frame is complete
  std::u16string card;                // 1201 and 1203: the card number, entities resolved
  std::string cardError;              // 1201 and 1203: why the text holds no usable card number; empty when it does
  std::string error;                  // why the frame is bad or ended early
};

class MessageRequestReader {
 public:
  std::size_t Feed(const std::uint8_t* bytes, std::size_t count);
  void AcceptHeader();
  void EndedEarly(const std::string& why);

  ReadProgress Progress() const { return progress_; }
  std::uint64_t Wanted() const;
  const MessageRequest& Request() const { return request_; }
  MessageRequest& Request() { return request_; }

  // A card message whose number is unusable is complete as a frame, but a bad request all the same.
  bool CardRejected() const { return progress_ == ReadProgress::Complete && !request_.cardError.empty(); }

 private:
  void CheckHeader();
  void TakeText();  // the text and its CRC-32 from the bytes received
  void FinishText();
  bool Fail(std::string error);

  MessageRequest request_;
  ReadProgress progress_ = ReadProgress::NeedMore;
  bool headerAccepted_ = false;
};

}  // namespace sim
