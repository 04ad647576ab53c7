// Formatting of exchange log lines; the fields are described in sim/README.md.
#include "exchange_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "byte_order.h"
#include "command_header.h"
#include "door_params.h"
#include "json_text.h"
#include "message_text.h"
#include "sim_names.h"

using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::DecodeDoorParams;
using protocol::DecodeTimeRecord;
using protocol::DoorParams;
using protocol::kCommandHeaderSize;
using protocol::kDoorParamsSize;
using protocol::kStatusWordSize;
using protocol::kTimeRecordSize;
using protocol::ReadLE16;
using protocol::ReadLE32;
using protocol::TimeRecord;

namespace sim {
namespace {

// Writes the comma first, so the first member of an object has to be written by hand, as
// FormatExchange does with host. The name is not escaped and must be plain text.
void AppendField(std::string& out, const char* name) {
  out += ",\"";
  out += name;
  out += "\":";
}

void AppendNumber(std::string& out, const char* name, long long value) {
  AppendField(out, name);
  out += std::to_string(value);
}

void AppendText(std::string& out, const char* name, std::string_view value) {
  AppendField(out, name);
  AppendJsonString(out, value);
}

void AppendText(std::string& out, const char* name, std::u16string_view value) {
  AppendField(out, name);
  AppendJsonString(out, value);
}

// Reads little-endian pairs up to the first zero unit; a single byte left at the end is ignored.
// The bytes 31 00 32 00 00 00 give "12".
std::u16string Utf16Text(const std::vector<std::uint8_t>& bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(ReadLE16(&bytes[i]));
    if (unit == u'\0') break;
    text += unit;
  }
  return text;
}

void AppendDoor(std::string& out, const std::vector<std::uint8_t>& record) {
  // A record that is too short leaves the field out of the line, because the decoder reads the
  // full size.
  if (record.size() < kDoorParamsSize) return;
  const DoorParams door = DecodeDoorParams(record.data());
  AppendField(out, "door");
  out += "{\"unlockDelay\":" + std::to_string(door.unlockDelay) + ",\"unlockLevel\":" +
         std::to_string(door.unlockLevel) + ",\"sensorDelay\":" + std::to_string(door.sensorDelay) +
         ",\"sensorMode\":" + std::to_string(door.sensorMode) + "}";
}

void AppendClock(std::string& out, const std::vector<std::uint8_t>& record) {
  if (record.size() < kTimeRecordSize) return;
  const TimeRecord time = DecodeTimeRecord(record.data());
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{time.year}, unsigned{time.month},
                unsigned{time.day}, unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second},
                unsigned{time.milliseconds});
  AppendText(out, "clock", text);
  AppendNumber(out, "dayOfWeek", time.dayOfWeek);
}

// What each command carried or answered, for readers of the log.
void AppendCommandValue(std::string& out, const Exchange& exchange) {
  // The reply to CMD_GET_DOOR_PARAMS is the door record itself, so its first four bytes must not
  // be shown as a status.
  const bool sentStatus = exchange.code != CMD_GET_DOOR_PARAMS && exchange.reply.size() >= kStatusWordSize;
  if (sentStatus) AppendNumber(out, "status", ReadLE32(exchange.reply.data()));
  // Placed after the status, so an exchange that was cut short still shows the status it was
  // answered with but no value decoded from partial data.
  if (!exchange.complete) return;
  switch (exchange.code) {
    case CMD_SET_ADDRESS: AppendText(out, "address", Utf16Text(exchange.payload)); break;
    case CMD_SYNC_TIME: AppendClock(out, exchange.payload); break;
    case CMD_SET_DOOR_PARAMS: AppendDoor(out, exchange.payload); break;
    // The one command here whose value comes from the reply, since the terminal supplies it and
    // not the client.
    case CMD_GET_DOOR_PARAMS: AppendDoor(out, exchange.reply); break;
    default: break;
  }
}

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder of the milliseconds since the epoch is the part within the second: 1700000000123
  // gives 123.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[96];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

}  // namespace

// Moves the payload out, so the request's payload must not be used afterwards. The byte count is
// copied on its own and not taken from the size of the payload.
void RecordRequest(CommandRequest& request, Exchange& exchange) {
  exchange.header = request.header;
  exchange.code = request.code;
  exchange.typeCode = request.typeCode;
  exchange.length = request.length;
  exchange.payload = std::move(request.payload);
  exchange.payloadBytes = request.payloadBytes;
  exchange.payloadCrc32 = request.payloadCrc32;
  // Can only turn complete on; an exchange already marked complete stays so.
  exchange.complete = exchange.complete || request.whole;
  // The first error wins, so a cause recorded earlier is not covered by a later one.
  if (exchange.error.empty()) exchange.error = request.error;
}

// Leaves the request as it is, copying the payload, and does not touch complete or typeCode.
void RecordRequest(const MessageRequest& request, Exchange& exchange) {
  exchange.header = request.header;
  exchange.code = request.type;
  exchange.length = request.length;
  exchange.payload = request.payload;
  exchange.payloadBytes = request.payload.size();
  exchange.payloadCrc32 = request.payloadCrc32;
  exchange.xmlText = request.xmlText;
  if (exchange.error.empty()) exchange.error = request.error;
}

// Gives one JSON object without a line end. It must begin with the brace, because Write cuts off
// the first character to put the time in front.
std::string FormatExchange(const Exchange& exchange) {
  std::string out = "{\"host\":";
  AppendJsonString(out, exchange.host);
  const bool command = exchange.port == Port::Command;
  AppendText(out, "port", command ? "command" : "message");
  // A command code counts only once the whole header has arrived; with fewer bytes, code and name
  // are logged as empty strings. On the message port a code of 0 means there is none.
  const bool codeKnown = command ? exchange.header.size() == kCommandHeaderSize : exchange.code != 0;
  AppendText(out, "code", !codeKnown ? std::string() : command ? HexCode(exchange.code) : std::to_string(exchange.code));
  if (command) {
    const char* name = CommandName(exchange.code);
    // CommandName may give null for a code it does not know, and a string view must not be built
    // from null.
    AppendText(out, "name", codeKnown && name != nullptr ? name : "");
    AppendText(out, "typeCode", exchange.typeCode);
  }
  AppendNumber(out, "headerBytes", static_cast<long long>(exchange.header.size()));
  AppendNumber(out, "length", exchange.length);
  AppendNumber(out, "payloadBytes", static_cast<long long>(exchange.payloadBytes));
  AppendText(out, "crc32", HexCode(exchange.payloadCrc32));
  if (!command) AppendText(out, "xml", exchange.xmlText);
  AppendText(out, "fault", FaultName(exchange.fault));
  AppendField(out, "complete");
  out += exchange.complete ? "true" : "false";
  AppendNumber(out, "replyBytes", static_cast<long long>(exchange.reply.size()));
  AppendText(out, "error", exchange.error);
  if (command) {
    AppendCommandValue(out, exchange);
  } else if (exchange.code == kAddCardType || exchange.code == kDeleteCardType) {
    if (exchange.complete) AppendText(out, "card", exchange.card);
  }
  out += '}';
  return out;
}

// Without a stream no thread is started, and Write returns before it formats anything.
ExchangeLog::ExchangeLog(std::ostream* out) : out_(out) {
  if (out_ != nullptr) writer_ = std::thread([this] { Run(); });
}

ExchangeLog::~ExchangeLog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the writer cannot miss it between testing its condition and going to
    // sleep. The join then waits until the queue is written out, so the stream has to outlive the
    // log.
    ending_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void ExchangeLog::Write(const Exchange& exchange) {
  if (out_ == nullptr) return;
  // Formatting happens before the lock is taken, to keep it short. The brace dropped by substr is
  // replaced by one that opens with the time: {"host":… becomes {"time":"…","host":….
  std::string line = "{\"time\":\"" + UtcNow() + "\"," + FormatExchange(exchange).substr(1) + '\n';
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A full queue drops the line and counts it, so a slow stream never blocks the thread that
    // serves connections. Dropped lines are not in queued_, so WaitWritten does not wait for them.
    if (queue_.size() >= kMaxQueuedLogLines) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(line));
    ++queued_;
  }
  changed_.notify_all();
}

void ExchangeLog::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, and everything written
    std::deque<std::string> batch;
    // The whole queue is taken in one swap and written without the lock, so Write can go on
    // queueing during slow output.
    batch.swap(queue_);
    lock.unlock();
    for (const std::string& line : batch) *out_ << line;
    out_->flush();
    lock.lock();
    // Counted only after the flush, so a line that WaitWritten reports as written has been flushed
    // as well.
    written_ += batch.size();
    // The writer and the callers of WaitWritten sleep on the same condition, which is why every
    // notify wakes all: waking just one might reach the wrong sleeper.
    changed_.notify_all();
  }
}

bool ExchangeLog::WaitWritten(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The target is fixed at the call, so lines queued later do not prolong the wait. With 10 queued
  // and 7 written it waits for three more, and returns false if the deadline comes first. Without
  // a stream both counts stay 0 and it returns true at once.
  const std::uint64_t target = queued_;
  return changed_.wait_until(lock, deadline, [this, target] { return written_ >= target; });
}

std::uint64_t ExchangeLog::DroppedLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

}  // namespace sim
