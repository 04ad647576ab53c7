// The terminal's state as the commands and messages leave it, and the exchange record that goes with them.
#include <gtest/gtest.h>

#include "command_header.h"
#include "crc32.h"
#include "terminal_fixture.h"

using protocol::CMD_ENABLE_FTP;
using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_REBOOT;
using protocol::CMD_RESET;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_NETCFG;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CMD_VERIFY;
using protocol::CommandHeader;
using protocol::Crc32;
using protocol::DoorParams;
using protocol::TimeRecord;

namespace simtest {
namespace {

// Sends commands and messages to a running terminal and checks the reply, the state from
// terminal->State(), and the recorded exchange with its log text. Command and Message return the
// reply bytes. LastExchange(n) yields the nth exchange of the test, not the nth from the end, so
// its argument changes when a command is added before it. Tests that read the log call
// LastExchange first.
TEST_F(TerminalTest, AddressTextIsKeptWithoutItsTerminator) {
  EXPECT_EQ(Command(CMD_SET_ADDRESS, Utf16Le(u"2010101010101", true)), kStatusOk);
  EXPECT_EQ(terminal->State().addressText, u"2010101010101");
  const sim::Exchange exchange = LastExchange(1);
  EXPECT_EQ(exchange.typeCode, u"2");
  // Unqualified lookup finds simtest's own CommandHeader function before the protocol name brought
  // in at file scope, so the expected header is hand-built. 28 is 13 characters × 2 bytes plus the
  // 2-byte terminator.
  EXPECT_EQ(exchange.header, CommandHeader(CMD_SET_ADDRESS, 28));
  EXPECT_EQ(exchange.payload, Utf16Le(u"2010101010101", true));
  EXPECT_EQ(exchange.reply, kStatusOk);
  EXPECT_TRUE(exchange.complete);
  EXPECT_NE(log.str().find("\"address\":\"2010101010101\""), std::string::npos) << log.str();

  EXPECT_EQ(Command(CMD_SET_ADDRESS, Bytes{0, 0}), kStatusOk);
  EXPECT_EQ(terminal->State().addressText, u"");
}

TEST_F(TerminalTest, ClockTakesTheTimeRecord) {
  // 2024-02-29, Thursday, 23:59:58.999
  const Bytes record = {0xE8, 0x07, 2, 0, 4, 0, 29, 0, 23, 0, 59, 0, 58, 0, 0xE7, 0x03};
  // The record is eight little-endian 16-bit fields, with the day of the week ahead of the day: E8
  // 07 is 0x07E8 = 2024 and E7 03 is 0x03E7 = 999.
  EXPECT_EQ(Command(CMD_SYNC_TIME, record), kStatusOk);
  const std::optional<TimeRecord> clock = terminal->State().clock;
  ASSERT_TRUE(clock.has_value());
  EXPECT_EQ(clock->year, 2024);
  EXPECT_EQ(clock->month, 2);
  EXPECT_EQ(clock->dayOfWeek, 4);
  EXPECT_EQ(clock->day, 29);
  EXPECT_EQ(clock->hour, 23);
  EXPECT_EQ(clock->minute, 59);
  EXPECT_EQ(clock->second, 58);
  EXPECT_EQ(clock->milliseconds, 999);
  LastExchange(1);
  EXPECT_NE(log.str().find("\"clock\":\"2024-02-29 23:59:58.999\",\"dayOfWeek\":4"), std::string::npos) << log.str();
}

TEST_F(TerminalTest, UploadedFilesAreKeptByteForByte) {
  // The size is no multiple of 64 KiB, so a transfer in such blocks ends with a short one of 17
  // bytes.
  const Bytes image = Pattern(3 * 65536 + 17, 1);
  const Bytes table = Pattern(1000, 2);
  EXPECT_EQ(Command(CMD_UPGRADE_SOFTWARE, image), kStatusOk);
  EXPECT_EQ(Command(CMD_UPGRADE_NETCFG, table), kStatusOk);
  EXPECT_EQ(Command(CMD_UPGRADE_NETCFG, {}), kStatusOk);  // an empty table replaces the last one
  const sim::TerminalState state = terminal->State();
  EXPECT_EQ(state.softwareImage, image);
  EXPECT_EQ(state.softwareImageBytes, image.size());
  EXPECT_EQ(state.softwareImageCrc32, Crc32(image.data(), image.size()));
  EXPECT_TRUE(state.networkTable.empty());
  EXPECT_EQ(state.networkTableBytes, 0u);
  // The second exchange still holds the first table, although the third has emptied it in the
  // state.
  EXPECT_EQ(LastExchange(2).payload, table);
}

TEST_F(TerminalTest, DiscardedUploadsKeepSizeAndChecksumOnly) {
  sim::TerminalOptions options;
  // The fixture's terminal keeps uploads unless told otherwise, whereas the command line discards
  // them by default; the option takes hold through Restart.
  options.discardUploads = true;
  Restart(options);
  const Bytes image = Pattern(5u << 20, 3);
  EXPECT_EQ(Command(CMD_UPGRADE_SOFTWARE, image, 4, 5000), kStatusOk);
  const sim::TerminalState state = terminal->State();
  EXPECT_TRUE(state.softwareImage.empty());
  EXPECT_EQ(state.softwareImageBytes, image.size());
  EXPECT_EQ(state.softwareImageCrc32, Crc32(image.data(), image.size()));
  const sim::Exchange exchange = LastExchange(1);
  EXPECT_TRUE(exchange.payload.empty());
  EXPECT_EQ(exchange.payloadBytes, image.size());
  // Other payloads are still kept.
  EXPECT_EQ(Command(CMD_SET_ADDRESS, Utf16Le(u"1", true)), kStatusOk);
  EXPECT_EQ(LastExchange(2).payload, Utf16Le(u"1", true));
}

TEST_F(TerminalTest, DoorParamsReadBackWhatWasWritten) {
  // The order is unlockDelay, unlockLevel, sensorDelay, sensorMode; this first read shows the
  // values a terminal starts with.
  const Bytes defaults = Join({Le32(30), Le32(1), Le32(10), Le32(0)});
  EXPECT_EQ(Command(CMD_GET_DOOR_PARAMS, {}, 16), defaults);
  const Bytes written = Join({Le32(0xFFFFFFFFu), Le32(0), Le32(99), Le32(0x80000000u)});  // -1, 0, 99, INT_MIN
  EXPECT_EQ(Command(CMD_SET_DOOR_PARAMS, written), kStatusOk);
  EXPECT_EQ(Command(CMD_GET_DOOR_PARAMS, {}, 16), written);
  EXPECT_EQ(terminal->State().door.unlockDelay, -1);
  EXPECT_EQ(terminal->State().door.sensorMode, INT32_MIN);
  LastExchange(3);
  EXPECT_NE(log.str().find("\"door\":{\"unlockDelay\":-1,\"unlockLevel\":0,\"sensorDelay\":99,\"sensorMode\":-2147483648}"),
            std::string::npos)
      << log.str();
}

TEST_F(TerminalTest, CommandsWithoutPayloadAreCounted) {
  // CMD_REBOOT is sent twice so that a counter can be told from a flag.
  for (const std::uint32_t code : {CMD_VERIFY, CMD_REBOOT, CMD_REBOOT, CMD_RESET, CMD_ENABLE_FTP}) {
    EXPECT_EQ(Command(code), kStatusOk) << code;
  }
  const sim::TerminalState state = terminal->State();
  EXPECT_EQ(state.reboots, 2);
  EXPECT_EQ(state.resets, 1);
  EXPECT_TRUE(state.ftpEnabled);
}

TEST_F(TerminalTest, CardsAreAddedAndDeletedWithEntitiesResolved) {
  const Bytes added = Message(AddCardText(u"12345678"));
  ASSERT_EQ(added.size(), 104u);
  // The size check above has to stop the test on a short reply, or begin() + 8 could run past its
  // end. The length field counts the whole reply, its own 8 header bytes included.
  EXPECT_EQ(Bytes(added.begin(), added.begin() + 8), Join({Le32(0xABCD1234u), Le32(104)}));
  EXPECT_NE(CardReplyText(added).find(u"<addcard>1</addcard>"), std::u16string::npos);
  EXPECT_EQ(CardReplyText(Message(AddCardText(u"a&amp;b&lt;c&gt;&quot;&apos;"))), u"<msg><addcard>1</addcard></msg>");
  EXPECT_EQ(terminal->State().cards, (std::set<std::u16string>{u"12345678", u"a&b<c>\"'"}));

  const Bytes deleted = Message(DeleteCardText(u"12345678"));
  ASSERT_EQ(deleted.size(), 104u);
  EXPECT_NE(CardReplyText(deleted).find(u"<delcard>1</delcard>"), std::u16string::npos);
  EXPECT_EQ(terminal->State().cards, (std::set<std::u16string>{u"a&b<c>\"'"}));

  const sim::Exchange exchange = LastExchange(3);
  EXPECT_EQ(exchange.code, 1203u);
  EXPECT_EQ(exchange.card, u"12345678");
  EXPECT_EQ(exchange.xmlText, DeleteCardText(u"12345678"));
  // The length is that of the whole frame: 8 header bytes plus 2 × 68 text units, 144 in all.
  EXPECT_EQ(exchange.length, 128u + 16u);
  EXPECT_NE(log.str().find("\"card\":\"a&b<c>\\\"'\""), std::string::npos) << log.str();
}

TEST_F(TerminalTest, UnlockIsCountedWithoutReply) {
  RawClient client;
  ASSERT_TRUE(client.Connect(terminal->MessagePort()));
  ASSERT_TRUE(client.Send(Frame(kUnlockText)));
  // Silence can only be shown by waiting, here 200 ms for a single byte. Receive also returns
  // nothing when the peer closes, so this does not tell whether the connection is still open.
  EXPECT_TRUE(client.Receive(1, 200).empty());
  client.Close();
  const sim::Exchange exchange = LastExchange(1);
  EXPECT_EQ(exchange.code, 1101u);
  EXPECT_TRUE(exchange.complete);
  EXPECT_TRUE(exchange.reply.empty());
  EXPECT_EQ(terminal->State().unlocks, 1);
}

TEST_F(TerminalTest, SetStateIsWhatTheTerminalAnswersFrom) {
  sim::TerminalState state;
  state.door = DoorParams{5, 0, 7, 1};
  // Only door is changed from a default-constructed state; the command must then return these
  // values in field order without any CMD_SET_DOOR_PARAMS having been sent.
  terminal->SetState(state);
  EXPECT_EQ(Command(CMD_GET_DOOR_PARAMS, {}, 16), Join({Le32(5), Le32(0), Le32(7), Le32(1)}));
}

}  // namespace
}  // namespace simtest
