// halvanectl on a building's own flat segment (Linux, as root): a list of thousands of terminals that all answer,
// on one /20, is reached whole at the default job count and at 1,024, without overflowing the neighbour table,
// though the kernel holds each answered neighbour for tens of seconds.
#include "segment_fixture.h"

namespace clitest {
namespace {

TEST_F(SegmentTest, AListOfTwoThousandPresentTerminalsIsReachedWholeAtAnyJobCount) {
  // 2,000 terminals from 198.18.0.2 on, every one present: more than twice what the table holds at once.
  SegmentSetup setup;
  setup.terminals = {"198.18.0.2-198.18.7.209"};
  FlatSegment segment(setup);
  ASSERT_TRUE(segment.Ready()) << segment.Error();
  std::vector<std::string> addresses;
  for (std::uint32_t offset = 2; offset < 2002; ++offset) addresses.push_back(Dotted(kSubnet + offset));
  const TempFile list("building.csv", CsvOf(addresses));

  for (const char* jobs : {"64", "1024"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const BoundedRun verify = Ctl(segment, {"verify", "--targets", list.Path(), "--jobs", jobs, "--json"});
    EXPECT_EQ(OverflowsOf(segment), "");
    EXPECT_EQ(verify.status, 0) << verify.err.substr(0, 2000);
    const nlohmann::json document = Document(verify);
    ASSERT_FALSE(document.is_discarded()) << verify.err.substr(0, 2000);
    EXPECT_EQ(IpsWithStatus(document, "ok").size(), 2000u);
  }
}

}  // namespace
}  // namespace clitest
