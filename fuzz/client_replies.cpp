// Fuzz target: the client's reading of a terminal's replies (status word, door record, card reply with its
// marker search), through the functions the command and message channels call on the received bytes.
#include <cstring>
#include <string>

#include "command_header.h"
#include "door_params.h"
#include "fuzz_input.h"
#include "message_channel.h"
#include "xml_packet.h"

using protocol::DecodeDoorParams;
using protocol::DoorParams;
using protocol::DoorParamsBytes;
using protocol::EncodeDoorParams;
using protocol::InterpretCardReply;
using protocol::IsStatusSuccess;
using protocol::kAddCardMarker;
using protocol::kCardReplySize;
using protocol::kDeleteCardMarker;
using protocol::kDoorParamsSize;
using protocol::kMessageOk;
using protocol::kStatusWordSize;
using protocol::kXmlPacketHeaderSize;

namespace {

// The marker's UTF-16LE bytes at an even offset of the reply's text, before its first NUL code unit:
// the same question as the client's search, asked of the raw bytes.
bool BytesHoldMarker(const std::uint8_t (&reply)[kCardReplySize], std::u16string_view marker) {
  std::size_t textBytes = 0;
  while (kXmlPacketHeaderSize + textBytes < kCardReplySize &&
         (reply[kXmlPacketHeaderSize + textBytes] | reply[kXmlPacketHeaderSize + textBytes + 1]) != 0) {
    textBytes += 2;
  }
  std::string pattern;
  for (const char16_t unit : marker) {
    pattern += static_cast<char>(unit & 0xFF);
    pattern += static_cast<char>(unit >> 8);
  }
  const std::string text(reinterpret_cast<const char*>(reply) + kXmlPacketHeaderSize, textBytes);
  for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) {
    if (at % 2 == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each reply is read from a buffer of exactly its size, as the channels receive it.
  if (size >= kStatusWordSize) {
    std::uint8_t status[kStatusWordSize];
    std::memcpy(status, data, sizeof status);
    const bool success = IsStatusSuccess(status);
    FUZZ_CHECK(success == (status[0] == 1 && status[1] == 0 && status[2] == 0 && status[3] == 0));
  }
  if (size >= kDoorParamsSize) {
    DoorParamsBytes record{};
    std::memcpy(record.data(), data, kDoorParamsSize);
    const DoorParams params = DecodeDoorParams(record.data());
    FUZZ_CHECK(EncodeDoorParams(params) == record);
  }
  // A card reply: the input's first 104 bytes, zero-filled behind a shorter input.
  std::uint8_t reply[kCardReplySize] = {};
  if (size > 0) std::memcpy(reply, data, size < kCardReplySize ? size : kCardReplySize);
  const bool add = InterpretCardReply(reply, kAddCardMarker, {}) == kMessageOk;
  const bool remove = InterpretCardReply(reply, kDeleteCardMarker, kAddCardMarker) == kMessageOk;
  FUZZ_CHECK(add == BytesHoldMarker(reply, kAddCardMarker));
  FUZZ_CHECK(remove == (BytesHoldMarker(reply, kDeleteCardMarker) || add));
  return 0;
}
