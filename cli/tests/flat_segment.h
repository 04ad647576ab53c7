// A flat LAN segment for tests (Linux, as root): a scanner namespace and a terminal namespace joined by a veth
// pair, halvane-sim in the terminal namespace on scattered addresses of one subnet of 198.18.0.0/15, so that
// every connection from the scanner side is resolved by real ARP first. Built and removed by
// bench/flat_segment.sh, the same code the bench scripts source.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bounded_command.h"

namespace clitest {

// An address of 198.18.0.0/15 outside the default subnet: the scanner namespace has no route there, so a
// connection to it fails at once ("network unreachable") without any ARP.
inline constexpr const char* kUnroutedAddress = "198.19.128.1";

struct SegmentSetup {
  // The terminals: addresses (or ranges FIRST-LAST) of the subnet, neither its first nor its last address.
  std::vector<std::string> terminals;
  std::string subnet = "198.18.0.0/20";  // inside 198.18.0.0/15, prefix 15 to 30
  std::string scanner;                   // the scanner's address; empty: the subnet's first host (198.18.0.1)
  std::uint16_t commandPort = 34918;     // the terminals' ports
  std::uint16_t messagePort = 34945;
  std::vector<std::string> simOptions;   // more halvane-sim options, such as faults
  std::string simProgram;                // empty: the halvane-sim of this build tree
  int readyTimeoutMs = 120000;           // for the whole build, simulator start included
};

class FlatSegment {
 public:
  // Why no segment can be built here (not root, a tool missing, no namespaces), for GTEST_SKIP; empty when
  // one can.
  static std::string Unavailable();

  // Builds the segment; Ready() tells whether it stands, Error() why not (and then nothing is left of it).
  explicit FlatSegment(const SegmentSetup& setup);
  ~FlatSegment();  // Down()
  FlatSegment(const FlatSegment&) = delete;
  FlatSegment& operator=(const FlatSegment&) = delete;

  bool Ready() const { return keeper_ > 0 && error_.empty(); }
  const std::string& Error() const { return error_; }

  // A program run in the scanner namespace (nsenter), bounded by timeoutMs; halvanectl is run so.
  BoundedRun RunInScanner(const std::vector<std::string>& argv, int timeoutMs) const;
  // A program run in the terminal namespace, e.g. `ip neigh` or `nft list ruleset` to see what happened there.
  BoundedRun RunInTerminals(const std::vector<std::string>& argv, int timeoutMs) const;

  // ARP requests that reached the terminal side since the build (those dropped by DropArp included).
  std::optional<std::uint64_t> ArpRequests();
  // From now on the terminal side drops every ARP request for address: it never answers ARP, as a terminal that
  // is switched off. The address need not be a terminal's.
  bool DropArp(const std::string& address);
  // The kernel's "neighbor table overflow" lines logged since the build. The kernel log and the neighbour
  // table are the machine's: an overflow caused elsewhere at the same time shows here too. Nothing when the
  // log cannot be read.
  std::optional<std::vector<std::string>> NeighbourOverflows();
  // Entries of the kernel's ARP table now, all namespaces together (what gc_thresh3 limits).
  std::optional<std::uint64_t> ArpTableEntries();

  pid_t ScannerPid() const { return scannerPid_; }  // for nsenter -t PID -n, or /proc/PID/ns/net
  pid_t TerminalsPid() const { return terminalsPid_; }
  pid_t SimPid() const { return simPid_; }
  // The simulator's exchange log (one JSON line per exchange) and its standard output, while the segment stands.
  std::string ExchangeLogPath() const { return folder_ + "/exchanges.log"; }
  std::string SimOutputPath() const { return folder_ + "/sim.out"; }
  std::string Folder() const { return folder_; }

  // Removes the segment and waits (at most timeoutMs) until the simulator, both namespaces' holders and the
  // work folder are gone; after that the keeper is killed, which takes everything with it. True when it went
  // in time. Safe to call twice.
  bool Down(int timeoutMs = 15000);

 private:
  std::optional<std::string> ReadLine(int timeoutMs);
  std::optional<std::string> Ask(const std::string& request);

  pid_t keeper_ = -1;  // the shell script holding the segment, talked to over a socket on its standard input and output
  int channel_ = -1;
  std::string received_;
  std::string error_;
  pid_t scannerPid_ = -1;
  pid_t terminalsPid_ = -1;
  pid_t simPid_ = -1;
  std::string folder_;
};

}  // namespace clitest
