// Reading a job's journal: a whole one, and numbers that the JSON reader would convert unchecked (a fraction,
// a value beyond the field's range), each refused with the field it is in.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "journal.h"

using protocol::Expected;

namespace {

// A reboot of two terminals on non-default ports, written out by hand; {canary}, {index} and {code} are
// where the cases put their numbers.
std::string Journal(const std::string& ports, const std::string& canary, const std::string& index,
                    const std::string& code) {
  return R"({"kind":"halvanectl journal","version":1,"operation":"reboot","inputs":{"file":"","unlockLevel":"",)"
         R"("unlockDelay":"","sensorMode":"","sensorDelay":"","cardNumber":""},"ports":)" + ports +
         R"(,"policy":{"canary":)" + canary +
         R"(,"haltAfter":0,"waitBackMs":0,"backDelayMs":0,"exchangeTimeoutMs":2500},"targets":[)"
         R"({"source":"list.csv","line":2,"ip":"127.0.1.1","type":"2","address":["","","","",""],"error":""},)"
         R"({"source":"list.csv","line":3,"ip":"127.0.1.2","type":"2","address":["","","","",""],"error":""}]})"
         "\n"
         R"({"source":"list.csv","ip":"127.0.1.2","type":"2","status":"ok","code":)" + code +
         R"(,"message":"重启成功!","seconds":0.02,"index":)" + index + R"(,"time":"2024-05-01T08:30:12Z"})"
         "\n";
}

Expected<JournalContents> Read(const std::string& text) {
  std::istringstream in(text);
  return ReadJournal(in, "job.journal");
}

TEST(JournalReader, ReadsAWholeJournal) {
  const Expected<JournalContents> read = Read(Journal("[40001,40002]", "1", "1", "0"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->job.operation, Operation::Reboot);
  EXPECT_EQ(read->job.commandPort, 40001);
  EXPECT_EQ(read->job.messagePort, 40002);
  EXPECT_EQ(read->job.policy.canary, 1u);
  EXPECT_EQ(read->job.policy.exchangeTimeout.count(), 2500);
  ASSERT_EQ(read->done.size(), 2u);
  EXPECT_FALSE(read->done[0]);
  ASSERT_TRUE(read->done[1]);
  EXPECT_EQ(read->done[1]->target.ip, "127.0.1.2");
  EXPECT_EQ(read->done[1]->code, 0);
}

TEST(JournalReader, RefusesNumbersThatAreNotWholeOrDoNotFit) {
  struct {
    const char* name;
    std::string text;
    const char* field;
  } cases[] = {
      {"a canary far beyond any count", Journal("[40001,40002]", "4.4e55", "1", "0"), "canary"},
      {"a negative canary", Journal("[40001,40002]", "-1", "1", "0"), "canary"},
      {"a port beyond 65535", Journal("[70000,40002]", "1", "1", "0"), "ports"},
      {"a fractional port", Journal("[40001,40002.5]", "1", "1", "0"), "ports"},
      {"a fractional index", Journal("[40001,40002]", "1", "0.5", "0"), "index"},
      {"a code beyond 32 bits", Journal("[40001,40002]", "1", "1", "2147483648"), "code"},
      {"a code far beyond any integer", Journal("[40001,40002]", "1", "1", "-1e300"), "code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<JournalContents> read = Read(c.text);
    EXPECT_FALSE(read);
    if (read) continue;
    EXPECT_EQ(read.error(), std::string("job.journal: not a journal that can be resumed (its \"") + c.field +
                                "\" is no whole number in range)");
  }
}

}  // namespace
