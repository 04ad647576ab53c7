// The halvane-sim command line: what each option sets, and clear refusals of bad ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "command_header.h"
#include "program_options.h"

using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::Expected;

namespace simtest {
namespace {

// Runs command lines through sim::ParseProgramOptions and checks the options or the error text
// that come back. Parse serves the command lines that must be accepted: a refusal fails the test
// with the parser's own message, and default options are returned so that the remaining checks
// still run. Tests of refusals call ParseProgramOptions directly and look into error(). The tests
// share no state; one of them writes a hosts file to the temporary folder and removes it again.
sim::ProgramOptions Parse(std::vector<std::string> args) {
  const Expected<sim::ProgramOptions> parsed = sim::ParseProgramOptions(args);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed ? *parsed : sim::ProgramOptions{};
}

TEST(ProgramOptions, DefaultsAreOneTerminalOnTheUsualPorts) {
  const sim::ProgramOptions options = Parse({});
  EXPECT_EQ(options.fleet.hosts, "127.0.0.1");
  EXPECT_EQ(options.terminals, 1u);
  EXPECT_FALSE(options.fleet.onInterfaces);
  EXPECT_EQ(options.fleet.commandPort, 34918);
  EXPECT_EQ(options.fleet.messagePort, 34945);
  EXPECT_EQ(options.fleet.terminal.commandFault.fault, sim::Fault::None);
  EXPECT_TRUE(options.fleet.terminal.discardUploads);  // only size and CRC-32 unless --keep-uploads
  EXPECT_TRUE(options.logPath.empty());
  EXPECT_FALSE(options.faultsGiven);
}

// --version is asked for on its own or among other options; it never is without being given.
TEST(ProgramOptions, VersionIsAskedForOnlyByItsFlag) {
  EXPECT_FALSE(Parse({}).version);
  EXPECT_FALSE(Parse({"--host", "127.0.0.2"}).version);
  EXPECT_TRUE(Parse({"--version"}).version);
  EXPECT_TRUE(Parse({"--host", "127.0.0.2", "--version"}).version);
  EXPECT_FALSE(Parse({"--version"}).help);
}

TEST(ProgramOptions, FaultsPerRunAndPerCode) {
  // Values are given both as --name=value and as the next argument, so both forms are covered.
  // --fault sets the mode for commands and messages alike, while --fault-command and
  // --fault-message fill maps keyed by code, where a command may be written as a number or by
  // name.
  const sim::ProgramOptions options =
      Parse({"--host", "127.0.0.5", "--command-port=0", "--message-port", "4000", "--fault", "silent",
             "--fault-command", "0x10000002=bad-status:2", "--fault-command", "CMD_GET_DOOR_PARAMS=short-reply:12",
             "--fault-message", "1201=no-marker", "--fault-message", "1203=delay", "--delay-ms", "3200",
             "--fault-command", "0x10000004=close-mid-payload:65536", "--log", "sim.log", "--discard-uploads"});
  const sim::TerminalOptions& terminal = options.fleet.terminal;
  EXPECT_EQ(options.fleet.hosts, "127.0.0.5");
  EXPECT_EQ(options.fleet.commandPort, 0);
  EXPECT_EQ(options.fleet.messagePort, 4000);
  EXPECT_EQ(terminal.commandFault.fault, sim::Fault::Silent);
  EXPECT_EQ(terminal.messageFault.fault, sim::Fault::Silent);
  // at() throws when the code has no entry, so a fault filed under the wrong code fails the test.
  // The number after the colon lands in a field that depends on the mode: 2 in status, 12 in
  // shortBytes, 65536 in closeAfterPayloadBytes.
  EXPECT_EQ(terminal.commandFaults.at(CMD_SYNC_TIME).fault, sim::Fault::BadStatus);
  EXPECT_EQ(terminal.commandFaults.at(CMD_SYNC_TIME).status, 2u);
  EXPECT_EQ(terminal.commandFaults.at(CMD_GET_DOOR_PARAMS).shortBytes, 12u);
  EXPECT_EQ(terminal.commandFaults.at(CMD_UPGRADE_SOFTWARE).closeAfterPayloadBytes, 65536);
  EXPECT_EQ(terminal.messageFaults.at(1201).fault, sim::Fault::NoMarker);
  EXPECT_EQ(terminal.messageFaults.at(1203).delayMs, 3200);  // --delay-ms applies wherever it stands
  EXPECT_EQ(options.logPath, "sim.log");
  EXPECT_TRUE(terminal.discardUploads);
  EXPECT_TRUE(options.faultsGiven);
  EXPECT_NE(sim::DescribeFaults(terminal).find("command 0x10000002 bad-status:2"), std::string::npos);
}

TEST(ProgramOptions, RefusedCardsAreFaultsOfTheChosenTerminals) {
  // The fraction is accepted here without a --fault because a refused card counts as a fault too;
  // on its own, --fault-fraction 0.5 is refused in BadCommandLinesAreRefusedWithAReason.
  const sim::ProgramOptions options = Parse({"--hosts", "127.0.1.1-127.0.1.4", "--refuse-card", "1003",
                                             "--refuse-card", "卡7", "--fault-fraction", "0.5"});
  // The set orders cards by UTF-16 unit, so 1003 (first unit 0x31) comes before 卡7 (first unit
  // 0x5361), the order the description below shows as well.
  EXPECT_EQ(options.fleet.terminal.refusedCards, (std::set<std::u16string>{u"1003", u"卡7"}));
  EXPECT_DOUBLE_EQ(options.fleet.faultFraction, 0.5);
  EXPECT_TRUE(options.faultsGiven);
  EXPECT_EQ(sim::DescribeFaults(options.fleet.terminal), "command none; message none; refuse card 1003; refuse card 卡7");
  EXPECT_TRUE(Parse({}).fleet.terminal.refusedCards.empty());
}

TEST(ProgramOptions, FleetWithAFaultFraction) {
  // Counted with both ends, the range spans 3 × 256 + 232 = 1000 addresses and crosses several
  // values of the third octet.
  const sim::ProgramOptions options =
      Parse({"--hosts", "127.0.1.1-127.0.4.232", "--fault", "read-nothing", "--fault-fraction", "0.1"});
  EXPECT_EQ(options.fleet.hosts, "127.0.1.1-127.0.4.232");
  EXPECT_DOUBLE_EQ(options.fleet.faultFraction, 0.1);
  EXPECT_EQ(options.fleet.terminal.messageFault.fault, sim::Fault::ReadNothing);
}

TEST(ProgramOptions, AFleetOnAListOrOnTheLinesOfAHostsFile) {
  const sim::ProgramOptions listed = Parse({"--hosts", "127.0.5.9,127.0.6.1-127.0.6.3"});
  EXPECT_EQ(listed.fleet.hosts, "127.0.5.9,127.0.6.1-127.0.6.3");
  EXPECT_EQ(listed.terminals, 4u);
  EXPECT_TRUE(listed.hostsFile.empty());
  EXPECT_FALSE(listed.fleet.onInterfaces);

  // A name of its own: test runs of other build trees share the temporary folder.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("halvane-sim-hosts-" + std::to_string(std::random_device{}()) + ".txt"))
                               .string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Parse reads it.
  std::ofstream(path) << "# the terminals of block 3\n127.0.7.1-127.0.7.2\n\n127.0.8.20\n";
  const sim::ProgramOptions fromFile = Parse({"--hosts-file", path});
  std::filesystem::remove(path);
  // The comment and the blank line drop out and the other lines are joined with commas, the same
  // form that --hosts takes: 2 + 1 = 3 terminals.
  EXPECT_EQ(fromFile.fleet.hosts, "127.0.7.1-127.0.7.2,127.0.8.20");
  EXPECT_EQ(fromFile.terminals, 3u);
  EXPECT_EQ(fromFile.hostsFile, path);

  // The file was removed above, so the same path now serves as one that cannot be read.
  const Expected<sim::ProgramOptions> missing = sim::ParseProgramOptions({"--hosts-file", path});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot read the hosts file '" + path + "'");
}

// Loopback stays allowed with --on-interfaces; 198.18.255.254 is assigned to no interface of the test's namespace.
TEST(ProgramOptions, OnInterfacesAllowsOnlyTheNamespacesOwnAddresses) {
#ifdef _WIN32
  const Expected<sim::ProgramOptions> parsed = sim::ParseProgramOptions({"--on-interfaces"});
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().find("Linux only"), std::string::npos) << parsed.error();
#else
  const sim::ProgramOptions loopback = Parse({"--on-interfaces", "--host", "127.0.0.3"});
  EXPECT_TRUE(loopback.fleet.onInterfaces);
  EXPECT_EQ(loopback.terminals, 1u);
  // One unusable address is enough to refuse the whole list, and the message names that address
  // rather than the loopback one before it.
  const Expected<sim::ProgramOptions> elsewhere =
      sim::ParseProgramOptions({"--on-interfaces", "--hosts", "127.0.0.3,198.18.255.254"});
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(),
            "'198.18.255.254' is neither in 127.0.0.0/8 nor assigned to an interface of this network namespace");
#endif
}

TEST(ProgramOptions, BadCommandLinesAreRefusedWithAReason) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--command-port"}, "needs a value"},
      {{"--command-port", "70000"}, "no port number"},
      {{"--message-port", "-1"}, "no port number"},
      {{"--host", "192.168.1.2"}, "loopback"},
      {{"--host", "127.0.0.1", "--hosts", "127.0.1.1-127.0.1.2"}, "exclude each other"},
      {{"--hosts", "127.0.1.1", "--hosts-file", "hosts.txt"}, "exclude each other"},
      {{"--hosts", "127.0.1.1,127.0.1.1"}, "'127.0.1.1' is listed twice"},
      {{"--hosts", "127.0.1.9-127.0.1.1"}, "ends before it starts"},
      {{"--fault", "sometimes"}, "unknown fault mode 'sometimes'"},
      {{"--fault", "silent:3"}, "takes no number"},
      {{"--fault", "bad-status:x"}, "not a non-negative integer"},
      {{"--fault-command", "0x20000000=silent"}, "no command of the command port"},
      {{"--fault-message", "1301=silent"}, "no message type"},
      {{"--fault-fraction", "1.5", "--fault", "silent"}, "no fraction"},
      {{"--fault-fraction", "0.5"}, "needs a --fault"},
      {{"--delay-ms", "soon"}, "no valid number"},
      {{"--refuse-card", ""}, "no card number for --refuse-card"},
      {{"--refuse-card"}, "needs a value"},
  };
  for (const auto& c : cases) {
    const Expected<sim::ProgramOptions> parsed = sim::ParseProgramOptions(c.args);
    EXPECT_FALSE(parsed.ok()) << c.args[0];
    EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace simtest
