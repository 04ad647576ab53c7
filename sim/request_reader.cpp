// The two request readers: headers checked as soon as they are whole, payload memory grown only as bytes arrive.
#include "request_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "byte_order.h"
#include "command_header.h"
#include "crc32.h"
#include "door_params.h"
#include "message_text.h"
#include "sim_names.h"
#include "xml_packet.h"

using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_NETCFG;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CommandHeader;
using protocol::Crc32;
using protocol::DecodeCommandHeader;
using protocol::DecodeXmlPacketHeader;
using protocol::kCommandHeaderSize;
using protocol::kDoorParamsSize;
using protocol::kTimeRecordSize;
using protocol::kXmlPacketHeaderSize;
using protocol::kXmlPacketRecordSize;
using protocol::ReadLE16;
using protocol::ReadLE32;

namespace sim {
namespace {

// Only for these two commands can CheckHeader switch payload storage off. Other commands keep
// their payload whatever keepUploads says.
bool IsUpload(std::uint32_t code) { return code == CMD_UPGRADE_SOFTWARE || code == CMD_UPGRADE_NETCFG; }

// The payload length a command must announce; nothing when any length goes (address text, files).
std::optional<std::uint32_t> FixedPayloadLength(std::uint32_t code) {
  switch (code) {
    case CMD_SYNC_TIME: return static_cast<std::uint32_t>(kTimeRecordSize);
    case CMD_SET_DOOR_PARAMS: return static_cast<std::uint32_t>(kDoorParamsSize);
    case CMD_SET_ADDRESS:
    case CMD_UPGRADE_NETCFG:
    case CMD_UPGRADE_SOFTWARE: return std::nullopt;
    // Commands not listed above take no payload: one that announces 5 bytes is refused in
    // CheckHeader. Unknown codes do not get this far, because CheckHeader rejects them first.
    default: return 0u;
  }
}

// Text up to the terminator; nothing when the payload is no UTF-16 text that ends in one.
std::optional<std::u16string> AddressText(const std::vector<std::uint8_t>& payload) {
  // This test must come first, since the next line indexes size() - 2, which would wrap for an
  // empty payload. A payload of just the terminator passes and gives an empty text.
  if (payload.size() < 2 || payload.size() % 2 != 0) return std::nullopt;
  if (ReadLE16(&payload[payload.size() - 2]) != 0) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 2 < payload.size(); i += 2) text += static_cast<char16_t>(ReadLE16(&payload[i]));
  return text;
}

// Appends bytes to a buffer that grows with what arrived, never with what a header announced.
void Append(std::vector<std::uint8_t>& buffer, std::size_t wanted, const std::uint8_t* bytes, std::size_t count) {
  if (buffer.size() + count > buffer.capacity()) {
    // Capacity doubles but is capped at the announced length. With wanted 10000 and a full buffer
    // of capacity 4096, 1000 more bytes reserve 8192, and the next overflow reserves 10000. The
    // cap leaves enough room because Feed passes no more than what is still missing.
    buffer.reserve(std::min(wanted, std::max(2 * buffer.capacity(), buffer.size() + count)));
  }
  buffer.insert(buffer.end(), bytes, bytes + count);
}

}  // namespace

// BadFrame is final: Feed and AcceptHeader then do nothing and Wanted gives 0. Fields already
// decoded stay readable in the request.
bool CommandRequestReader::Fail(std::string error) {
  request_.error = std::move(error);
  progress_ = ReadProgress::BadFrame;
  return false;
}

std::uint64_t CommandRequestReader::Wanted() const {
  if (progress_ == ReadProgress::Complete || progress_ == ReadProgress::BadFrame) return 0;
  if (!headerAccepted_) return kCommandHeaderSize - request_.header.size();
  // Counts payloadBytes rather than payload.size(), because an upload that is not kept leaves the
  // payload vector empty.
  return request_.length - request_.payloadBytes;
}

std::size_t CommandRequestReader::Feed(const std::uint8_t* bytes, std::size_t count) {
  if (progress_ != ReadProgress::NeedMore || count == 0) return 0;
  if (!headerAccepted_) {
    // One call does not run from the header into the payload. Of 100 bytes fed at the start it
    // takes 72 and returns 72; the caller must offer the other 28 again after AcceptHeader.
    const std::size_t take = std::min<std::size_t>(count, kCommandHeaderSize - request_.header.size());
    request_.header.insert(request_.header.end(), bytes, bytes + take);
    if (request_.header.size() == kCommandHeaderSize) CheckHeader();
    return take;
  }
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, Wanted()));
  TakePayload(bytes, take);
  return take;
}

void CommandRequestReader::CheckHeader() {
  CommandHeader header;
  const bool terminated = DecodeCommandHeader(request_.header.data(), header);
  // Code and length are stored before any check, so a refused request still shows what its header
  // announced.
  request_.code = header.command;
  request_.length = header.payloadLength;
  if (!terminated) {
    Fail("type code without terminator in its 64 bytes");
    return;
  }
  request_.typeCode = header.typeCode;
  // Must precede the fixed-length check, whose error text joins CommandName's result to a string
  // and so needs it not to be null.
  if (CommandName(header.command) == nullptr) {
    Fail("unknown command " + HexCode(header.command));
    return;
  }
  if (header.payloadLength > limits_.maxPayloadBytes) {
    Fail("payload length " + std::to_string(header.payloadLength) + " beyond the limit of " +
         std::to_string(limits_.maxPayloadBytes) + " bytes");
    return;
  }
  const std::optional<std::uint32_t> fixed = FixedPayloadLength(header.command);
  if (fixed && *fixed != header.payloadLength) {
    Fail(std::string("payload length ") + std::to_string(header.payloadLength) + " where " +
         CommandName(header.command) + " takes " + std::to_string(*fixed));
    return;
  }
  // FixedPayloadLength sets no length for this command, so the bound is applied here, before any
  // payload is taken. A length of 0 passes and is refused in FinishPayload, where the terminator
  // is missing.
  if (header.command == CMD_SET_ADDRESS && header.payloadLength > kMaxAddressTextBytes) {
    Fail("address text of " + std::to_string(header.payloadLength) + " bytes beyond the limit of " +
         std::to_string(kMaxAddressTextBytes) + " bytes");
    return;
  }
  keepPayload_ = !(IsUpload(header.command) && !limits_.keepUploads);
  progress_ = ReadProgress::HeaderDone;
}

void CommandRequestReader::AcceptHeader() {
  if (progress_ != ReadProgress::HeaderDone) return;
  headerAccepted_ = true;
  progress_ = ReadProgress::NeedMore;
  // With no payload announced, no later Feed would finish the request, so it is finished here. The
  // outcome can also be BadFrame, for an address command of length 0.
  if (request_.length == 0) FinishPayload();
}

void CommandRequestReader::TakePayload(const std::uint8_t* bytes, std::size_t count) {
  // The running checksum goes back in with each piece, so it covers dropped upload bytes too and
  // needs no stored payload.
  request_.payloadCrc32 = Crc32(bytes, count, request_.payloadCrc32);
  if (keepPayload_) Append(request_.payload, request_.length, bytes, count);
  request_.payloadBytes += count;
  // Equality is enough, since Feed cuts each piece to Wanted and the count cannot pass the length.
  if (request_.payloadBytes == request_.length) FinishPayload();
}

void CommandRequestReader::FinishPayload() {
  // Set before the address text is checked, so a request refused for its content still counts as
  // fully arrived.
  request_.whole = true;
  if (request_.code == CMD_SET_ADDRESS) {
    std::optional<std::u16string> address = AddressText(request_.payload);
    if (!address) {
      Fail("address text of " + std::to_string(request_.payload.size()) +
           " bytes without a UTF-16 terminator at its end");
      return;
    }
    request_.addressText = std::move(*address);
  }
  progress_ = ReadProgress::Complete;
}

void CommandRequestReader::EndedEarly(const std::string& why) {
  // A verdict already reached keeps its own error. Otherwise only the error is set and progress_
  // stays as it was.
  if (progress_ == ReadProgress::Complete || progress_ == ReadProgress::BadFrame) return;
  if (!headerAccepted_ && progress_ != ReadProgress::HeaderDone) {
    request_.error = "header cut short after " + std::to_string(request_.header.size()) + " of 72 bytes: " + why;
  } else if (headerAccepted_) {
    request_.error = "payload cut short after " + std::to_string(request_.payloadBytes) + " of " +
                     std::to_string(request_.length) + " bytes: " + why;
  } else {  // the header whole, but not taken up (a fault held the connection)
    request_.error = "payload of " + std::to_string(request_.length) + " bytes left unread: " + why;
  }
}

bool MessageRequestReader::Fail(std::string error) {
  request_.error = std::move(error);
  progress_ = ReadProgress::BadFrame;
  return false;
}

std::uint64_t MessageRequestReader::Wanted() const {
  if (progress_ == ReadProgress::Complete || progress_ == ReadProgress::BadFrame) return 0;
  if (!headerAccepted_) return kXmlPacketHeaderSize - request_.header.size();
  // The frame's length includes its 8 header bytes: length 40 means 32 bytes of text. CheckHeader
  // refuses lengths below 8, so the subtraction cannot wrap once the header is accepted.
  return request_.length - kXmlPacketHeaderSize - request_.payload.size();
}

std::size_t MessageRequestReader::Feed(const std::uint8_t* bytes, std::size_t count) {
  if (progress_ != ReadProgress::NeedMore || count == 0) return 0;
  if (!headerAccepted_) {
    const std::size_t take = std::min<std::size_t>(count, kXmlPacketHeaderSize - request_.header.size());
    request_.header.insert(request_.header.end(), bytes, bytes + take);
    if (request_.header.size() == kXmlPacketHeaderSize) CheckHeader();
    return take;
  }
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, Wanted()));
  request_.payload.insert(request_.payload.end(), bytes, bytes + take);
  if (Wanted() == 0) FinishText();
  return take;
}

void MessageRequestReader::CheckHeader() {
  std::uint32_t length = 0;
  const bool magicRight = DecodeXmlPacketHeader(request_.header.data(), length);
  request_.length = length;
  if (!magicRight) {
    char text[64];
    std::snprintf(text, sizeof text, "wrong magic 0x%08X", static_cast<unsigned>(ReadLE32(request_.header.data())));
    Fail(text);
    return;
  }
  // The lower bound protects the subtraction in Wanted, evenness keeps the 16-bit units whole, and
  // the upper bound limits how much text is buffered.
  if (length < kXmlPacketHeaderSize || length % 2 != 0 || length > kXmlPacketRecordSize) {
    Fail("frame length " + std::to_string(length) + " is not an even number from 8 to 1024");
    return;
  }
  progress_ = ReadProgress::HeaderDone;
}

void MessageRequestReader::AcceptHeader() {
  if (progress_ != ReadProgress::HeaderDone) return;
  headerAccepted_ = true;
  progress_ = ReadProgress::NeedMore;
  // A frame of length 8 has no text to wait for, so it is judged at once.
  if (Wanted() == 0) FinishText();
}

void MessageRequestReader::TakeText() {
  // Computed afresh over the whole payload, unlike the command reader's running value.
  request_.payloadCrc32 = Crc32(request_.payload.data(), request_.payload.size());
  request_.xmlText.clear();
  // A cut-off frame may end in half a unit: 7 bytes give 3 characters, and the last byte counts
  // only in the checksum.
  for (std::size_t i = 0; i + 1 < request_.payload.size(); i += 2) {
    request_.xmlText += static_cast<char16_t>(ReadLE16(&request_.payload[i]));
  }
}

void MessageRequestReader::FinishText() {
  TakeText();
  const std::optional<std::uint32_t> type = MessageType(request_.xmlText);
  if (!type) {
    Fail("no <type>NNNN</type> in the text");
    return;
  }
  // Stored before the check, so a refused frame still shows its type number.
  request_.type = *type;
  if (*type != kUnlockType && *type != kAddCardType && *type != kDeleteCardType) {
    Fail("unknown message type " + std::to_string(*type));
    return;
  }
  if (*type != kUnlockType) {
    CardNumber card = CardNumberOf(request_.xmlText);
    request_.card = std::move(card.number);
    // A bad card number does not fail the frame. Progress still becomes Complete, and callers must
    // ask CardRejected to tell the two apart.
    request_.cardError = std::move(card.error);
  }
  progress_ = ReadProgress::Complete;
}

void MessageRequestReader::EndedEarly(const std::string& why) {
  if (progress_ == ReadProgress::Complete || progress_ == ReadProgress::BadFrame) return;
  if (!headerAccepted_ && progress_ != ReadProgress::HeaderDone) {
    request_.error =
        "frame header cut short after " + std::to_string(request_.header.size()) + " of 8 bytes: " + why;
  } else if (headerAccepted_) {
    const std::size_t count = request_.length - kXmlPacketHeaderSize;
    // FinishText has not run at this point, so the partial text and its checksum are produced
    // here; type and card stay unset.
    TakeText();
    request_.error = "frame text cut short after " + std::to_string(request_.payload.size()) + " of " +
                     std::to_string(count) + " bytes: " + why;
  }
}

}  // namespace sim
