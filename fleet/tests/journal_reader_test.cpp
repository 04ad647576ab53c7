// Reading a job's journal: a whole one of either version, its events (an upload begun, a terminal back or
// missing), a last line cut short, and numbers that the JSON reader would convert unchecked (a fraction, a
// value beyond the field's range), each refused with the field it is in.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "journal.h"
#include "scratch_folder.h"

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

// Reads from memory, so "job.journal" names no file here: it is just the name that the reader puts
// in front of its errors, and the refusal tests below expect it there.
Expected<JournalContents> Read(const std::string& text) {
  std::istringstream in(text);
  return ReadJournal(in, "job.journal");
}

// Uses values unlike the defaults (ports 40001 and 40002, canary 1, timeout 2500), so a field that
// the reader skipped would show. The single result belongs to index 1, which also proves that
// results are placed by their index and not by their order in the file: done[0] must stay empty.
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
  // The time it finished then, not the time it was read: 2024-05-01T08:30:12Z.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(read->done[1]->finished), 1714552212);
  EXPECT_FALSE(read->jobsRecorded) << "the first version holds no --jobs";
  // No "back" event follows the result, and that must read as not checked, which is different from
  // a terminal that was looked for and found missing.
  EXPECT_EQ(read->done[1]->back, BackStatus::NotChecked);
}

// A version 2 journal of an upgrade of three terminals with a wait-back, its lines written out by hand.
std::string UpgradeJournal(const std::string& lines) {
  std::string text =
      R"({"kind":"halvanectl journal","version":2,"operation":"upgrade-software","inputs":{"file":"image.dd",)"
      R"("unlockLevel":"","unlockDelay":"","sensorMode":"","sensorDelay":"","cardNumber":""},"ports":[34918,34945],)"
      R"("policy":{"jobs":7,"canary":0,"haltAfter":0,"waitBackMs":60000,"backDelayMs":5000,"exchangeTimeoutMs":0},)"
      R"("fileStamp":{"size":3,"crc32":1},"targets":[)";
  // The loop counts from 1 while journal indexes count from 0: target index 0 has the address
  // 127.0.2.1. The line helpers below add 1 to their index for the same reason, so that a line's
  // address agrees with the target it points at.
  for (int i = 1; i <= 3; ++i) {
    text += std::string(i > 1 ? "," : "") + R"({"source":"--ip #)" + std::to_string(i) +
            R"(","line":0,"ip":"127.0.2.)" + std::to_string(i) + R"(","type":"2","address":["","","","",""],"error":""})";
  }
  return text + "]}\n" + lines;
}

// Begins an upload without ending it. Until a result for the same index follows, the reader has to
// hold that target in doubt.
std::string Started(int index) {
  return R"({"index":)" + std::to_string(index) + R"(,"ip":"127.0.2.)" + std::to_string(index + 1) +
         R"(","event":"upload started","time":"2024-05-01T08:30:12.000Z"})" + "\n";
}
// The time is a parameter so that one case can check its milliseconds and others can pass a time
// that must be refused. The text goes in unescaped, so it must not contain a quote.
std::string Ok(int index, const std::string& time) {
  return R"({"source":"x","ip":"127.0.2.)" + std::to_string(index + 1) +
         R"(","type":"2","status":"ok","code":0,"message":"软件升级已启动，请等待终端完成升级!","seconds":1.5,"index":)" +
         std::to_string(index) + R"(,"time":")" + time + "\"}\n";
}
// A failed result settles the doubt that a start raised, but does not make the target done: its
// entry in done stays empty, so a resume can send to it again.
std::string Failed(int index) {
  return R"({"source":"x","ip":"127.0.2.)" + std::to_string(index + 1) +
         R"(","type":"2","status":"failed","code":-1,"message":"连接终端失败!","seconds":0.1,"index":)" +
         std::to_string(index) + R"(,"time":"2024-05-01T08:31:00.000Z"})" + "\n";
}
// The word is passed in as text rather than as a BackStatus, so that a case can write one that the
// enum does not have, such as "gone".
std::string Back(int index, const std::string& back) {
  return R"({"index":)" + std::to_string(index) + R"(,"ip":"127.0.2.)" + std::to_string(index + 1) +
         R"(","event":"back","back":")" + back + R"(","backAfterSeconds":12.5,"time":"2024-05-01T08:32:00.000Z"})" + "\n";
}

// The order of the lines carries the meaning here, since later lines about a target overrule
// earlier ones. Target 2 shows it: start, failure, start leaves it in doubt, although the same
// lines without the second start would not.
TEST(JournalReader, ReadsTheEventsOfASecondVersionJournal) {
  // Target 0: uploaded, then seen missing and later back. Target 1: its upload began and the run ended.
  // Target 2: its upload began and failed; then began again and the run ended, then uploaded and missing.
  const std::string text = UpgradeJournal(Started(0) + Started(1) + Started(2) + Ok(0, "2024-05-01T08:30:14.250Z") +
                                          Failed(2) + Back(0, "missing") + Back(0, "back") + Started(2));
  Expected<JournalContents> read = Read(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->jobsRecorded);
  EXPECT_EQ(read->job.policy.jobs, 7u);
  EXPECT_EQ(read->job.policy.waitBack.count(), 60000);
  ASSERT_TRUE(read->done[0]);
  // Target 0 has two return events, "missing" and then "back"; the later one wins and brings its
  // 12.5 seconds along.
  EXPECT_EQ(read->done[0]->back, BackStatus::Back);
  EXPECT_EQ(read->done[0]->backAfterSeconds, 12.5);
  // The fraction of the second must survive: 08:30:12 is 1714552212 seconds after the epoch, so
  // 08:30:14.250 is 1714552214250 milliseconds.
  EXPECT_EQ(read->done[0]->finished.time_since_epoch(),
            std::chrono::milliseconds(1714552214250LL));
  EXPECT_FALSE(read->done[1]);
  EXPECT_FALSE(read->done[2]);
  // Targets 1 and 2 both end on a start with no result after it. Target 0 had its result, so its
  // start no longer counts.
  EXPECT_EQ(read->inDoubt, (std::vector<bool>{false, true, true}));

  // The same journal goes on with a good result for target 2, which clears its doubt. The
  // "missing" after it changes only the return status: the upload stays done and is not put in
  // doubt again.
  read = Read(text + Ok(2, "2024-05-01T08:40:00.000Z") + Back(2, "missing"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->inDoubt, (std::vector<bool>{false, true, false}));
  ASSERT_TRUE(read->done[2]);
  EXPECT_EQ(read->done[2]->back, BackStatus::Missing);
}

TEST(JournalReader, IgnoresOnlyALastLineCutShort) {
  const std::string whole = UpgradeJournal(Started(0) + Ok(0, "2024-05-01T08:30:14.250Z"));
  // Forty bytes end inside the "type" member, before the Chinese message, so the cut leaves broken
  // JSON but no broken UTF-8 character.
  const std::string cut = Ok(1, "2024-05-01T08:30:15.000Z").substr(0, 40);
  const Expected<JournalContents> lastCut = Read(whole + cut);
  ASSERT_TRUE(lastCut) << lastCut.error();
  EXPECT_TRUE(lastCut->done[0]);
  EXPECT_FALSE(lastCut->done[1]);

  EXPECT_FALSE(lastCut->damagedLine);

  // Damage in the middle: the records above it are read, nothing below it, and the line is named.
  const std::string damaged = whole + cut + "\n" + Ok(2, "2024-05-01T08:30:16.000Z");
  const Expected<JournalContents> cutInside = Read(damaged);
  ASSERT_TRUE(cutInside) << cutInside.error();
  EXPECT_EQ(cutInside->damagedLine, 4u);
  EXPECT_TRUE(cutInside->done[0]);
  EXPECT_FALSE(cutInside->done[2]) << "read below the damage";
  EXPECT_EQ(cutInside->linesRead, 3u);

  // A resume would act on the prefix alone: it is refused, and the file is left as it was.
  testfiles::ScratchFolder folder;
  const std::string path = folder.File("damaged.journal");
  testfiles::WriteWhole(path, damaged);
  const Expected<ResumedJob> resumed = PrepareResume(path);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error(), path + ": line 4 is damaged (no record), and what follows it cannot be trusted; "
                                    "resume refused");
  // Opening the journal for appending does not refuse the damage; that refusal comes from
  // PrepareResume, which therefore has to be asked first. The damaged line is not the last one, so
  // nothing is mended and the bytes stay the same.
  EXPECT_TRUE(JournalWriter::Append(path));
  EXPECT_EQ(testfiles::ReadWhole(path), damaged);
}

TEST(JournalReader, RefusesWhatItCannotTrust) {
  // Each case spoils one thing in an otherwise good journal. Where a record is spoilt, Failed(1)
  // follows it, so the refusal does not depend on how a last line is treated. The year 9999 is a
  // well-formed time, but a clock that counts nanoseconds in 64 bits ends in 2262.
  struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"a version from the future", [] {
         // The length given to replace has to match the searched text exactly: "version":2 with
         // its quotes is 11 characters. The newest version written in these tests is 5, so 6 is
         // the first one beyond it.
         std::string text = UpgradeJournal("");
         return text.replace(text.find("\"version\":2"), 11, "\"version\":6");
       }(),
       "it is of version 6, which this halvanectl does not know"},
      {"no jobs at all", [] {
         std::string text = UpgradeJournal("");
         // Zero is a whole number, yet it is refused: a job that may run no targets at a time
         // could never get on.
         return text.replace(text.find("\"jobs\":7"), 8, "\"jobs\":0");
       }(),
       "its \"jobs\" is no whole number in range"},
      {"an unknown event", UpgradeJournal(Started(0).replace(Started(0).find("upload started"), 14, "exploded") +
                                          Failed(1)),
       "line 2 tells of an unknown event (\"exploded\")"},
      {"a return neither back nor missing", UpgradeJournal(Ok(0, "2024-05-01T08:30:14.250Z") + Back(0, "gone") +
                                                           Failed(1)),
       "line 3 tells no return (\"gone\")"},
      {"a result without its time", UpgradeJournal(Ok(0, "yesterday") + Failed(1)),
       "line 2 has no time such as 2024-05-01T08:30:12.345Z"},
      {"a result in a year the clock cannot hold", UpgradeJournal(Ok(0, "9999-12-31T23:59:59.999Z") + Failed(1)),
       "line 2 has no time such as 2024-05-01T08:30:12.345Z"},
      {"a wait back longer than a day", [] {
         std::string text = UpgradeJournal("");
         // A day is 24 * 60 * 60 * 1000 = 86400000 milliseconds, so this value is over the limit
         // by a single one.
         return text.replace(text.find("\"waitBackMs\":60000"), 18, "\"waitBackMs\":86400001");
       }(),
       "its \"waitBackMs\" is more than a day"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<JournalContents> read = Read(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), std::string("job.journal: not a journal that can be resumed (") + c.why + ")");
  }
}

TEST(JournalReader, RefusesNumbersThatAreNotWholeOrDoNotFit) {
  // Unchecked conversions would turn several of these into believable values: 70000 in 16 bits
  // becomes port 4464, and an index of 0.5 becomes 0, which credits the result to the wrong
  // target. 2147483648 is one more than a signed 32-bit code can hold. Converting 4.4e55 or -1e300
  // to an integer type is undefined behaviour in C++.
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
    // A case that is wrongly accepted has no error to compare, so it is skipped after being
    // reported, and the remaining cases still run.
    if (read) continue;
    EXPECT_EQ(read.error(), std::string("job.journal: not a journal that can be resumed (its \"") + c.field +
                                "\" is no whole number in range)");
  }
}

// Target 0's exchange began and the run ended before its end: a resume sends it again only when doing it
// twice does no harm, or when the user asks.
TEST(JournalResume, HoldsInDoubtOnlyWhatMustNotBeDoneTwice) {
  const std::string started =
      R"({"event":"started","index":0,"ip":"127.0.1.1","time":"2024-05-01T08:30:13.500Z"})" "\n";
  const std::string ended =
      R"({"source":"list.csv","ip":"127.0.1.1","type":"2","status":"failed","code":-1,"message":"x","seconds":3,)"
      R"("index":0,"time":"2024-05-01T08:30:16Z"})" "\n";
  // Reboot, unlock and reset are held, while verify and adding a card are simply repeated. The
  // last case has a failed result after its start, so nothing is in doubt although the target did
  // not succeed.
  struct {
    const char* name;
    const char* operation;
    std::string lines;
    bool resend;
    InDoubtAction action;
  } cases[] = {
      {"a reboot in flight", "reboot", started, false, InDoubtAction::Hold},
      {"a reboot in flight, sent again as asked", "reboot", started, true, InDoubtAction::RepeatAsAsked},
      {"an unlock in flight", "unlock", started, false, InDoubtAction::Hold},
      {"a reset in flight", "reset", started, false, InDoubtAction::Hold},
      {"a verify in flight", "verify", started, false, InDoubtAction::Repeat},
      {"a card added in flight", "add-card", started, false, InDoubtAction::Repeat},
      {"a reboot that ended, failed", "reboot", started + ended, false, InDoubtAction::None},
  };
  testfiles::ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = Journal("[40001,40002]", "0", "1", "0");
    // Replaces just the first "reboot", which is the operation in the header. An add-card job also
    // gets a card number, since the header's inputs are all empty.
    text.replace(text.find("\"reboot\""), 8, std::string("\"") + c.operation + "\"");
    if (std::string(c.operation) == "add-card") text.replace(text.find("\"cardNumber\":\"\""), 15, "\"cardNumber\":\"12\"");
    // The three reboot cases share one file name, so each has to write its journal anew over the
    // one before.
    const std::string path = folder.File(std::string(c.operation) + ".journal");
    testfiles::WriteWhole(path, text + c.lines);
    const Expected<ResumedJob> resumed = PrepareResume(path, c.resend);
    ASSERT_TRUE(resumed) << resumed.error();
    ASSERT_EQ(resumed->inDoubt.size(), 2u);
    EXPECT_EQ(resumed->inDoubt[0], c.action);
    EXPECT_EQ(resumed->inDoubt[1], InDoubtAction::None);
    ASSERT_TRUE(resumed->earlier[1]) << "the other target finished well";
    // The failed reboot passes here too: None means only that there is no doubt, not that an
    // earlier result is kept. A failed target goes out again like one that never ran.
    if (c.action != InDoubtAction::Hold) {
      EXPECT_FALSE(resumed->earlier[0]) << "sent again, so no result of its own yet";
      continue;
    }
    ASSERT_TRUE(resumed->earlier[0]);
    EXPECT_EQ(resumed->earlier[0]->status, TargetStatus::InDoubt);
    EXPECT_FALSE(resumed->earlier[0]->code) << "no reply was seen";
    // A held target gets a result made from its start event, so its time is when the exchange
    // began, 08:30:13.500, as no end was recorded.
    EXPECT_EQ(resumed->earlier[0]->finished.time_since_epoch(), std::chrono::milliseconds(1714552213500LL));
  }
}

}  // namespace
