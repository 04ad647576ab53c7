// The commands with payloads or special replies against the simulated terminal: exact payloads,
// upload pieces, the clock record and its pause, and the door-parameter record both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "command_catalogue.h"
#include "command_channel.h"
#include "scripted_peer.h"
#include "sim_fixture.h"
#include "test_support.h"

using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_NETCFG;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::DecodeTimeRecord;
using protocol::DoorParams;
using protocol::GetDoorParams;
using protocol::kResultExchangeFailed;
using protocol::kResultOk;
using protocol::SetDeviceAddress;
using protocol::SetDoorParams;
using protocol::SetTerminalPorts;
using protocol::SyncDeviceTime;
using protocol::TerminalPorts;
using protocol::TimeRecord;
using protocol::UpgradeNetworkTable;
using protocol::UpgradeSoftware;
using protocol::UpgradeSoftwareWithProgress;

namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Stopwatch;
using test::Utf16Le;

using CatalogueTest = test::SimulatedTerminalTest;

// Runs the catalogue's commands against a simulated terminal and compares what arrived with the
// exact bytes expected. Tests that loop over cases make a call, wait until the terminal has
// recorded the exchange, and only then read its last exchange and state, since the call may return
// before the record is there. The reset test uses a scripted peer and so sets and restores the
// process-wide ports itself. The payload length is read from header bytes 68 to 71, low byte
// first; a shorter header yields 0xFFFFFFFF, which matches no size expected here.
std::uint32_t PayloadLengthField(const sim::Exchange& exchange) {
  const Bytes& h = exchange.header;
  return h.size() < 72 ? 0xFFFFFFFFu
                       : std::uint32_t{h[68]} | (std::uint32_t{h[69]} << 8) | (std::uint32_t{h[70]} << 16) |
                             (std::uint32_t{h[71]} << 24);
}

TEST_F(CatalogueTest, AddressTextGoesOutWithItsTerminator) {
  // The text travels as UTF-16, low byte first, then two zero bytes: "1" is 31 00 followed by 00
  // 00. Empty text still sends the terminator. U+4E00 starts with a zero byte, so code that took a
  // single zero byte for the end would fail on it.
  const struct {
    std::u16string text;
    Bytes payload;
  } cases[] = {
      {u"1", Hex("31 00 00 00")},
      {u"", Hex("00 00")},
      {u"2010101010101", Concat({Utf16Le(u"2010101010101"), Hex("00 00")})},
      {u"\u4E00\u00FF", Hex("00 4E FF 00 00 00")},
  };
  // Exchanges of earlier cases stay recorded, so the number waited for rises by one per case and
  // back() is the current one.
  std::size_t exchanges = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(test::ToHex(c.payload));
    EXPECT_EQ(SetDeviceAddress(test::LoopbackTarget(u"2"), c.text.c_str()), kResultOk);
    ASSERT_TRUE(Terminal().WaitForExchanges(++exchanges, 5000));
    const sim::Exchange exchange = Terminal().Exchanges().back();
    EXPECT_EQ(exchange.code, CMD_SET_ADDRESS);
    EXPECT_EQ(PayloadLengthField(exchange), c.payload.size());
    EXPECT_EQ(exchange.payload, c.payload);
    EXPECT_EQ(Terminal().State().addressText, c.text);
  }
}

// The callback gets the running total, so the size of a piece is that total less the pieces
// already noted: after 65536, a total of 65537 records 1. The context must point to a vector of
// std::int64_t.
void RecordPiece(void* context, std::int64_t sent, std::int64_t) {
  auto& pieces = *static_cast<std::vector<std::int64_t>*>(context);
  std::int64_t before = 0;
  for (const std::int64_t piece : pieces) before += piece;
  pieces.push_back(sent - before);
}

TEST_F(CatalogueTest, SoftwareImageArrivesByteForByteInPiecesOf64KiB) {
  // The sizes sit around the piece limit: 65536 bytes still go as one piece, 65537 as two. With 0
  // bytes there is no progress call, yet the exchange succeeds with a length field of 0.
  const struct {
    std::int32_t count;
    std::vector<std::int64_t> pieces;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {65535, {65535}},
      {65536, {65536}},
      {65537, {65536, 1}},
      {3 * 65536 + 100, {65536, 65536, 65536, 100}},
  };
  std::size_t exchanges = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const Bytes image = test::PatternBytes(static_cast<std::size_t>(c.count));
    std::vector<std::int64_t> pieces;
    EXPECT_EQ(UpgradeSoftwareWithProgress(test::LoopbackTarget(u"2"), image.data(), c.count, RecordPiece, &pieces),
              kResultOk);
    EXPECT_EQ(pieces, c.pieces);
    ASSERT_TRUE(Terminal().WaitForExchanges(++exchanges, 5000));
    const sim::Exchange exchange = Terminal().Exchanges().back();
    EXPECT_EQ(exchange.code, CMD_UPGRADE_SOFTWARE);
    EXPECT_EQ(PayloadLengthField(exchange), static_cast<std::uint32_t>(c.count));
    // Compared as a bool, so a mismatch does not print the elements of both vectors.
    EXPECT_TRUE(Terminal().State().softwareImage == image);
  }
}

TEST_F(CatalogueTest, NetworkTableArrivesByteForByte) {
  std::size_t exchanges = 0;
  // Size 0 covers an upload that consists of the header alone.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{300000}}) {
    SCOPED_TRACE(count);
    const Bytes table = test::PatternBytes(count);
    EXPECT_EQ(UpgradeNetworkTable(test::LoopbackTarget(u"1"), table.data(), static_cast<std::int32_t>(count)),
              kResultOk);
    ASSERT_TRUE(Terminal().WaitForExchanges(++exchanges, 5000));
    const sim::Exchange exchange = Terminal().Exchanges().back();
    EXPECT_EQ(exchange.code, CMD_UPGRADE_NETCFG);
    EXPECT_EQ(PayloadLengthField(exchange), count);
    EXPECT_TRUE(Terminal().State().networkTable == table);
  }
}

TEST_F(CatalogueTest, UploadFailsWhenTheTerminalClosesAfterTheHeader) {
  // Far more than the loopback buffers take in, so the sends must notice the closed connection.
  const Bytes image = test::PatternBytes(32 * 1024 * 1024);
  // Set once for both uploads below, so the fault has to outlast the first exchange.
  Terminal().SetCommandFault({sim::Fault::CloseAfterHeader, 0, 0, 0});
  // Taken before the uploads, so the last check can tell whether a failed one left a socket open.
  const int descriptors = test::OpenDescriptorCount();
  EXPECT_EQ(UpgradeSoftware(test::LoopbackTarget(u"2"), image.data(), static_cast<std::int32_t>(image.size())),
            kResultExchangeFailed);
  EXPECT_EQ(UpgradeNetworkTable(test::LoopbackTarget(u"2"), image.data(), static_cast<std::int32_t>(image.size())),
            kResultExchangeFailed);
  EXPECT_TRUE(Terminal().State().softwareImage.empty());
  EXPECT_TRUE(Terminal().WaitForExchanges(2, 5000));
  EXPECT_TRUE(test::DescriptorsBackTo(descriptors));
}

TEST(CataloguePeerTest, UploadFailsWhenTheTerminalResetsMidway) {
  const Bytes image = test::PatternBytes(16 * 1024 * 1024);
  // The peer takes the 72-byte header and 200000 payload bytes, which is three pieces of 65536
  // (196608) and 3392 bytes of the fourth, then resets the connection.
  test::ScriptedPeer peer([](test::PeerConnection& c) {
    c.Read(72 + 200000, 3000);
    c.Reset();
  });
  // The upload uses the command port, so the peer stands there; the message port only needs a
  // value.
  SetTerminalPorts({peer.Port(), test::UnusedPort()});
  std::vector<std::int64_t> pieces;
  const Stopwatch watch;
  EXPECT_EQ(UpgradeSoftwareWithProgress(test::LoopbackTarget(u"2"), image.data(),
                                        static_cast<std::int32_t>(image.size()), RecordPiece, &pieces),
            kResultExchangeFailed);
  // The limit lies below kTerminalWaitMs (3000 ms), so an upload that ended by running out that
  // wait would fail here.
  EXPECT_LT(watch.Seconds(), 2.0) << "a reset ends the upload at once, not by a wait";
  // A full upload would report 16 MiB / 65536 = 256 pieces. The exact number is left open, because
  // sends can succeed into socket buffers before the reset is noticed.
  EXPECT_LT(pieces.size(), image.size() / 65536) << "the upload stops at the failed piece";
  peer.Finish();
  EXPECT_EQ(peer.Received().size(), 72u + 200000u);
  // Back to the default ports, as the setting is process-wide and would reach later tests.
  SetTerminalPorts(TerminalPorts{});
}

// Seconds between the record (as local time) and now, and whether its day of the week is right.
double SecondsFromNow(const TimeRecord& record, bool& weekdayMatches) {
  // std::tm counts years from 1900 and months from 0, while the record holds the calendar year and
  // months from 1.
  std::tm fields{};
  fields.tm_year = record.year - 1900;
  fields.tm_mon = record.month - 1;
  fields.tm_mday = record.day;
  fields.tm_hour = record.hour;
  fields.tm_min = record.minute;
  fields.tm_sec = record.second;
  // Lets mktime decide whether daylight saving time applies; a fixed 0 would put a summer record
  // an hour off.
  fields.tm_isdst = -1;
  const std::time_t then = std::mktime(&fields);
  // mktime has worked out tm_wday from the date, with Sunday as 0, so this must come after that
  // call.
  weekdayMatches = fields.tm_wday == record.dayOfWeek;
  return std::difftime(std::time(nullptr), then);
}

TEST_F(CatalogueTest, SyncTimeSendsLocalTimeAndReadsTheStatusAfterThePause) {
  const Stopwatch watch;
  EXPECT_EQ(SyncDeviceTime(test::LoopbackTarget(u"2")), kResultOk);
  const double seconds = watch.Seconds();
  // The terminal answers at once; the status is still read only after the 1000 ms pause.
  EXPECT_GE(seconds, 0.99);
  // Leaves about a second beyond the pause for the exchange itself.
  EXPECT_LE(seconds, 2.0);

  const sim::Exchange exchange = OnlyExchange();
  EXPECT_EQ(exchange.code, CMD_SYNC_TIME);
  EXPECT_EQ(PayloadLengthField(exchange), 16u);
  ASSERT_EQ(exchange.payload.size(), 16u);
  const TimeRecord record = DecodeTimeRecord(exchange.payload.data());
  bool weekdayMatches = false;
  const double age = SecondsFromNow(record, weekdayMatches);
  // The record is made before the pause, so it is about 1 s old here. Both times are cut to whole
  // seconds, which usually gives 1 or 2; the limits allow for more.
  EXPECT_GE(age, -1.0);
  EXPECT_LE(age, 4.0);
  EXPECT_TRUE(weekdayMatches);
  EXPECT_LE(record.milliseconds, 999);
}

TEST_F(CatalogueTest, SyncTimeFailuresAreReportedAfterThePause) {
  // The third number of a ShortReply plan is how many reply bytes go out before the close: 0 for
  // no status at all, 2 for half of the 4-byte word. The lower limit holds even for a terminal
  // that has already closed, because the pause comes before the reply is read.
  const struct {
    const char* name;
    sim::FaultPlan plan;
    double minSeconds, maxSeconds;
  } cases[] = {
      {"record taken, closed without a status", {sim::Fault::ShortReply, 0, 0, 0}, 0.99, 2.0},
      {"status 0", {sim::Fault::BadStatus, 0, 0, 0}, 0.99, 2.0},
      {"half a status word, then closed", {sim::Fault::ShortReply, 0, 2, 0}, 0.99, 2.0},
  };
  std::size_t exchanges = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal().SetCommandFault(c.plan);
    const int descriptors = test::OpenDescriptorCount();
    const Stopwatch watch;
    // Not kResultTimeNotSent: the record itself went out, as the payload check below confirms, and
    // only the reply failed.
    EXPECT_EQ(SyncDeviceTime(test::LoopbackTarget(u"2")), kResultExchangeFailed);
    const double seconds = watch.Seconds();
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LE(seconds, c.maxSeconds);
    ASSERT_TRUE(Terminal().WaitForExchanges(++exchanges, 5000));
    EXPECT_EQ(Terminal().Exchanges().back().payload.size(), 16u) << "the record went out in full";
    EXPECT_TRUE(test::DescriptorsBackTo(descriptors));
  }
}

TEST_F(CatalogueTest, SetDoorParamsSendsDelayLevelDelayMode) {
  // The record's order differs from the argument order: delay, level, sensor delay, mode, each as
  // 32 bits, low byte first. In the first case delay 10 leads as 0a 00 00 00, before level 1. The
  // last case shows that negative values pass unchanged: mode -7 becomes f9 ff ff ff.
  const struct {
    std::int32_t level, delay, mode, sensorDelay;
    Bytes payload;
  } cases[] = {
      {1, 10, 0, 5, Hex("0a 00 00 00 01 00 00 00 05 00 00 00 00 00 00 00")},
      {0, 150, 1, 99, Hex("96 00 00 00 00 00 00 00 63 00 00 00 01 00 00 00")},
      {-1, INT32_MIN, -7, 0, Hex("00 00 00 80 ff ff ff ff 00 00 00 00 f9 ff ff ff")},
  };
  std::size_t exchanges = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(test::ToHex(c.payload));
    EXPECT_EQ(SetDoorParams(test::LoopbackTarget(u"2"), c.level, c.delay, c.mode, c.sensorDelay), kResultOk);
    ASSERT_TRUE(Terminal().WaitForExchanges(++exchanges, 5000));
    const sim::Exchange exchange = Terminal().Exchanges().back();
    EXPECT_EQ(exchange.code, CMD_SET_DOOR_PARAMS);
    EXPECT_EQ(PayloadLengthField(exchange), 16u);
    EXPECT_EQ(exchange.payload, c.payload);
    const DoorParams door = Terminal().State().door;
    EXPECT_EQ(door.unlockLevel, c.level);
    EXPECT_EQ(door.unlockDelay, c.delay);
    EXPECT_EQ(door.sensorMode, c.mode);
    EXPECT_EQ(door.sensorDelay, c.sensorDelay);
  }
}

TEST_F(CatalogueTest, GetDoorParamsTakesExactly16Bytes) {
  // Starts from a copy of the current state, so that only the door values change.
  sim::TerminalState state = Terminal().State();
  // In record order: delay -5, level 1, sensor delay 2147483647, mode 0.
  state.door = DoorParams{-5, 1, 2147483647, 0};
  Terminal().SetState(state);
  // Only a reply shorter than 16 bytes fails. Pieces are gathered until the record is complete,
  // and 12 bytes beyond it do no harm.
  const struct {
    const char* name;
    sim::FaultPlan plan;
    std::int32_t expected;
  } cases[] = {
      {"16 bytes", {}, kResultOk},
      {"16 bytes in pieces", {sim::Fault::ReplyInPieces, 0, 0, 200}, kResultOk},
      {"16 bytes and more behind them", {sim::Fault::ExtraBytes, 0, 12, 0}, kResultOk},
      {"12 bytes, then closed", {sim::Fault::ShortReply, 0, 12, 0}, kResultExchangeFailed},
      {"closed right after the header", {sim::Fault::CloseAfterHeader, 0, 0, 0}, kResultExchangeFailed},
  };
  std::size_t exchanges = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal().SetCommandFault(c.plan);
    const int descriptors = test::OpenDescriptorCount();
    // None of the terminal's values is 7, so a field the call did not fill shows up below.
    DoorParams params{7, 7, 7, 7};
    EXPECT_EQ(GetDoorParams(test::LoopbackTarget(u"2"), params), c.expected);
    // What params holds after a failed call is not checked.
    if (c.expected == kResultOk) {
      EXPECT_EQ(params.unlockDelay, -5);
      EXPECT_EQ(params.unlockLevel, 1);
      EXPECT_EQ(params.sensorDelay, 2147483647);
      EXPECT_EQ(params.sensorMode, 0);
    }
    ASSERT_TRUE(Terminal().WaitForExchanges(++exchanges, 5000));
    const sim::Exchange exchange = Terminal().Exchanges().back();
    EXPECT_EQ(exchange.code, CMD_GET_DOOR_PARAMS);
    // The request is a bare header; the 16 bytes travel only in the reply.
    EXPECT_EQ(PayloadLengthField(exchange), 0u);
    EXPECT_TRUE(test::DescriptorsBackTo(descriptors));
  }
}

}  // namespace
