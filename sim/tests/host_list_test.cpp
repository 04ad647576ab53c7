// Host lists of the simulator: addresses, ranges and lists of both, hosts files, and the addresses it may listen
// on (loopback, or also those of this namespace's interfaces when asked), each refusal with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_address.h"

using protocol::Expected;

namespace simtest {
namespace {

// Tests how host text becomes a list of addresses. ExpandHosts takes the text, a limit and an
// optional set of interface addresses, and returns either the hosts in order or an error; one
// table covers accepted lists and another the refusals. HostListOfFile is a step before it,
// turning the lines of a hosts file into the same comma-separated text without judging the
// addresses. The limit is kept small so that the tables can reach it with short ranges.
constexpr std::size_t kMaxHosts = 8;

// The interface addresses of an imagined terminal namespace: scattered over 198.18.0.0/20, host byte order.
const sim::AddressSet kInterfaces = {0xC6120007,   // 198.18.0.7
                                     0xC61203C8,   // 198.18.3.200
                                     0xC61203C9,   // 198.18.3.201
                                     0xC6120FFE};  // 198.18.15.254

struct Accepted {
  const char* text;
  bool onInterfaces;
  std::vector<std::string> hosts;
};

TEST(HostList, ExpandsAddressesAndRangesInTheOrderGiven) {
  const Accepted cases[] = {
      {"127.0.0.1", false, {"127.0.0.1"}},
      {"127.0.1.1-127.0.1.3", false, {"127.0.1.1", "127.0.1.2", "127.0.1.3"}},
      {"127.0.0.5,127.0.0.2", false, {"127.0.0.5", "127.0.0.2"}},
      {"127.0.2.254-127.0.3.1,127.0.9.9", false, {"127.0.2.254", "127.0.2.255", "127.0.3.0", "127.0.3.1", "127.0.9.9"}},
      {"127.0.0.1-127.0.0.5,127.0.1.1-127.0.1.3",
       false,
       {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.1.1", "127.0.1.2", "127.0.1.3"}},
      {"198.18.0.7", true, {"198.18.0.7"}},
      {"198.18.3.200-198.18.3.201,127.0.0.1,198.18.15.254",
       true,
       {"198.18.3.200", "198.18.3.201", "127.0.0.1", "198.18.15.254"}},
      // Loopback stays allowed beside the interfaces.
      {"127.255.255.255", true, {"127.255.255.255"}},
  };
  for (const Accepted& c : cases) {
    const Expected<std::vector<std::string>> hosts =
        sim::ExpandHosts(c.text, kMaxHosts, c.onInterfaces ? &kInterfaces : nullptr);
    ASSERT_TRUE(hosts) << c.text << ": " << hosts.error();
    EXPECT_EQ(*hosts, c.hosts) << c.text;
  }
}

struct Refused {
  const char* text;
  bool onInterfaces;
  // A piece of the message is enough, since the test searches for it within the whole error.
  const char* error;
};

TEST(HostList, RefusesBadListsNamingWhatIsWrong) {
  // The limit holds for one range and for the sum of all items: five and four addresses make 9,
  // although each range alone would fit. The overlapping ranges 1-5 and 4-6 add up to just 8, so
  // the reason given is the first repeated address, .4. For a range partly off the interfaces the
  // error names the first address that fails, such as .202 after .200 and .201 passed.
  const Refused cases[] = {
      {"", false, "'' is no IPv4 address or range"},
      {"127.0.0.1,", false, "the host list '127.0.0.1,' has an empty item"},
      {",127.0.0.1", false, "has an empty item"},
      {"127.0.0.1,,127.0.0.2", false, "has an empty item"},
      {"127.0.0.1 ,127.0.0.2", false, "'127.0.0.1 ' is no IPv4 address or range"},
      {"127.0.0.1-127.0.0.2-127.0.0.3", false, "'127.0.0.1-127.0.0.2-127.0.0.3' is no IPv4 address"},
      {"127.0.0.01", false, "'127.0.0.01' is no IPv4 address"},
      {"127.0.0.9-127.0.0.1", false, "the range '127.0.0.9-127.0.0.1' ends before it starts"},
      {"127.0.0.1,127.0.0.9-127.0.0.1", false, "the range '127.0.0.9-127.0.0.1' ends before it starts"},
      {"127.0.0.1-127.0.0.3,127.0.0.3", false, "'127.0.0.3' is listed twice"},
      {"127.0.0.1-127.0.0.5,127.0.0.4-127.0.0.6", false, "'127.0.0.4' is listed twice"},
      {"127.0.0.1-127.0.0.9", false, "the range '127.0.0.1-127.0.0.9' holds more than 8 addresses"},
      {"127.0.0.0-127.255.255.255", false, "holds more than 8 addresses"},
      {"127.0.0.1-127.0.0.5,127.0.1.1-127.0.1.4", false, "the host list holds more than 8 addresses"},
      // Without --on-interfaces only loopback, even for an address the namespace has.
      {"198.18.0.7", false, "'198.18.0.7' is not in 127.0.0.0/8: the simulator listens on loopback only"},
      {"127.0.0.1,10.0.0.1", false, "'10.0.0.1' is not in 127.0.0.0/8"},
      {"198.18.0.8", true, "'198.18.0.8' is neither in 127.0.0.0/8 nor assigned to an interface of this network namespace"},
      {"198.18.3.199-198.18.3.201", true, "'198.18.3.199' (of '198.18.3.199-198.18.3.201') is neither in 127.0.0.0/8"},
      {"198.18.3.200-198.18.3.202", true, "'198.18.3.202' (of '198.18.3.200-198.18.3.202') is neither"},
      {"198.18.0.7,192.168.1.2", true, "'192.168.1.2' is neither"},
      {"198.18.0.7,198.18.0.7", true, "'198.18.0.7' is listed twice"},
  };
  for (const Refused& c : cases) {
    const Expected<std::vector<std::string>> hosts =
        sim::ExpandHosts(c.text, kMaxHosts, c.onInterfaces ? &kInterfaces : nullptr);
    ASSERT_FALSE(hosts) << c.text;
    EXPECT_NE(hosts.error().find(c.error), std::string::npos) << c.text << ": " << hosts.error();
  }
}

TEST(HostList, AHostsFileIsOneItemPerLine) {
  // Line ends of both kinds, blank lines, lines that start with # and the spaces or tabs around an
  // item are dropped, and the rest is joined with commas. This trimming belongs to the file alone:
  // ExpandHosts itself refuses an item with a trailing space.
  const struct {
    const char* file;
    const char* list;  // nullptr: refused
  } cases[] = {
      {"127.0.0.1\n127.0.0.2-127.0.0.4\n", "127.0.0.1,127.0.0.2-127.0.0.4"},
      {"# block 3\r\n\r\n  198.18.0.5 \r\n\t198.18.1.9\n", "198.18.0.5,198.18.1.9"},
      {"198.18.0.5", "198.18.0.5"},
      // Whatever a line holds is an item: the list's own check refuses what is no address.
      {"198.18.0.5 # door\n", "198.18.0.5 # door"},
      {"", nullptr},
      {"# nothing but a comment\n\n", nullptr},
  };
  for (const auto& c : cases) {
    const Expected<std::string> list = sim::HostListOfFile(c.file);
    if (c.list == nullptr) {
      ASSERT_FALSE(list) << c.file;
      EXPECT_EQ(list.error(), "the hosts file names no address");
    } else {
      ASSERT_TRUE(list) << c.file;
      EXPECT_EQ(*list, c.list);
    }
  }
}

}  // namespace
}  // namespace simtest
