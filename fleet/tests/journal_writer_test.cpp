// Journals on disk: one job per journal at a time (the lock), an exclusive create, names of their own in the
// journal folder, a last line cut short mended before the next line, and lines from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "journal.h"
#include "journal_listing.h"
#include "scratch_folder.h"
#include "scoped_time_zone.h"
#include "target_validation.h"

using protocol::Expected;

namespace {

namespace fs = std::filesystem;
using testfiles::AppendWhole;
using testfiles::ReadWhole;
using testfiles::ScratchFolder;


// Addresses and inputs are left at their defaults, since these tests look at the file and its
// lines and not at what would be sent. Nothing here contacts the two terminals.
JobRecord RebootOfTwo() {
  JobRecord job;
  job.operation = Operation::Reboot;
  job.policy.jobs = 3;
  for (const char* ip : {"127.0.3.1", "127.0.3.2"}) {
    Target target;
    target.source = "--ip";
    target.ip = ip;
    target.typeCode = "2";
    job.targets.push_back(target);
  }
  return job;
}

// Builds a success for the target at this index. Tests that need a failure take this result and
// change its status and code.
TargetResult Done(const JobRecord& job, std::size_t index) {
  TargetResult result;
  result.target = job.targets[index];
  result.status = TargetStatus::Succeeded;
  result.code = 0;
  result.message = "重启成功!";
  result.finished = std::chrono::system_clock::now();
  return result;
}

// The writer in first holds the lock for as long as it lives, so the order matters: both refusals
// are checked while it is alive, and the later attempts come after it is reset.
TEST(JournalWriter, HoldsItsJournalForOneJobAtATime) {
  const ScratchFolder folder;
  const std::string path = folder.File("job.journal");
  const JobRecord job = RebootOfTwo();
  Expected<std::unique_ptr<JournalWriter>> first = JournalWriter::Create(path, job);
  ASSERT_TRUE(first) << first.error();
  const std::string header = ReadWhole(path);

  const std::string inUse = path + ": in use by another running job; nothing was sent";
  // The file exists as well as being locked, and the error has to speak of the running job: advice
  // to resume the journal would be wrong while another job still writes to it.
  const Expected<std::unique_ptr<JournalWriter>> sameName = JournalWriter::Create(path, job);
  ASSERT_FALSE(sameName);
  EXPECT_EQ(sameName.error(), inUse);
  const Expected<std::unique_ptr<JournalWriter>> resumed = JournalWriter::Append(path);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error(), inUse);
  EXPECT_EQ(ReadWhole(path), header) << "a refused job leaves the journal as it was";

  // The job ends: its journal may be resumed, never made again.
  first->reset();
  // With the lock gone, the existing file is now the reason for refusing. Create never overwrites
  // a journal, because its records are what a resume relies on.
  const Expected<std::unique_ptr<JournalWriter>> again = JournalWriter::Create(path, job);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "--journal " + path + ": exists already (resume it with: halvanectl resume " + path + ")");
  EXPECT_TRUE(JournalWriter::Append(path));
}

// Default names carry the time only to the second, so three jobs begun in the same second would
// collide on the time alone. The writers are kept in the vector so that all three journals are
// open at once.
TEST(JournalWriter, NamesEachJobsJournalItsOwnInTheFolder) {
  const ScratchFolder folder;
  const JobRecord job = RebootOfTwo();
  std::vector<std::unique_ptr<JournalWriter>> writers;
  for (int i = 0; i < 3; ++i) {  // well within one second
    Expected<std::unique_ptr<JournalWriter>> writer = JournalWriter::CreateIn(folder.Path().u8string(), job);
    ASSERT_TRUE(writer) << writer.error();
    writers.push_back(std::move(*writer));
  }
  EXPECT_NE(writers[0]->Path(), writers[1]->Path());
  EXPECT_NE(writers[1]->Path(), writers[2]->Path());
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer->Path());
    EXPECT_EQ(fs::u8path(writer->Path()).parent_path(), folder.Path());
    const std::string name = fs::u8path(writer->Path()).filename().u8string();
    // A search backwards from position 0 can match only at the start, so this is a test for a
    // prefix. The 8 below it is the length of ".journal".
    EXPECT_EQ(name.rfind("halvanectl-reboot-", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 8), ".journal");
    EXPECT_TRUE(ReadJournal(writer->Path()));
  }
}

// A refused target's fault comes back typed, so that a resumed job words it as its first run did; a
// fault the journal does not name leaves only the words it kept.
TEST(JournalWriter, KeepsARefusedTargetsFaultTyped) {
  // Target 1 is refused before the journal is made, so its fault has to travel in the header and
  // come back without any result line. Target 0 has none, and must not pick one up from its
  // neighbour.
  const ScratchFolder folder;
  JobRecord job = RebootOfTwo();
  job.targets[1].source = "a.csv line 3";
  job.targets[1].line = 3;
  TargetFault fault;
  fault.problem = TargetProblem::AddressNotNumber;
  fault.part = AddressPart::Room;
  fault.text = "01x";
  Refuse(job.targets[1], fault);
  Expected<std::unique_ptr<JournalWriter>> writer = JournalWriter::CreateIn(folder.Path().u8string(), job);
  ASSERT_TRUE(writer) << writer.error();
  const Expected<JournalContents> read = ReadJournal((*writer)->Path());
  ASSERT_TRUE(read) << read.error();
  const Target& back = read->job.targets[1];
  EXPECT_EQ(back.error, "room '01x' is not a number");
  EXPECT_EQ(back.fault.problem, TargetProblem::AddressNotNumber);
  EXPECT_EQ(back.fault.part, AddressPart::Room);
  EXPECT_EQ(back.fault.text, "01x");
  EXPECT_EQ(read->job.targets[0].fault.problem, TargetProblem::None);

  const std::string path = folder.File("old.journal");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the journal is read. Its fault names a problem that the reader does not know; that must not
  // refuse the whole journal, only leave the fault untyped.
  std::ofstream(fs::u8path(path), std::ios::binary)
      << R"({"kind":"halvanectl journal","version":1,"operation":"reboot","inputs":{"file":"","unlockLevel":"",)"
         R"("unlockDelay":"","sensorMode":"","sensorDelay":"","cardNumber":""},"ports":[5000,5001],)"
         R"("policy":{"canary":0,"haltAfter":0,"waitBackMs":0,"backDelayMs":0,"exchangeTimeoutMs":0},"targets":[)"
         R"({"source":"--ip #1","line":0,"ip":"1.2","type":"2","address":["","","","",""],"error":"kept words",)"
         R"("fault":{"problem":"a kind from elsewhere"}}]})"
         "\n";
  const Expected<JournalContents> old = ReadJournal(path);
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(old->job.targets[0].error, "kept words");
  EXPECT_EQ(old->job.targets[0].fault.problem, TargetProblem::None);
}

// Goes through two kills and two resumes, because a fragment left in place would end up in the
// middle once a line is added below it, and would then count as damage.
TEST(JournalWriter, MendsALastLineCutShortBeforeAppending) {
  const ScratchFolder folder;
  const std::string path = folder.File("cut.journal");
  const JobRecord job = RebootOfTwo();
  {
    // The inner block ends the writer's life and frees the lock; without it the Append calls below
    // would be refused as in use.
    Expected<std::unique_ptr<JournalWriter>> writer = JournalWriter::Create(path, job);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE((*writer)->Record(0, Done(job, 0)));
  }
  const std::string whole = ReadWhole(path);
  AppendWhole(path, R"({"source":"--ip","ip":"127.0.3.2","type":"2","stat)");  // killed while writing

  for (int resume = 1; resume <= 2; ++resume) {
    SCOPED_TRACE("resume " + std::to_string(resume));
    Expected<std::unique_ptr<JournalWriter>> writer = JournalWriter::Append(path);
    ASSERT_TRUE(writer) << writer.error();
    EXPECT_EQ(ReadWhole(path).substr(0, whole.size()), whole);
    TargetResult failed = Done(job, 1);
    failed.status = TargetStatus::Failed;
    failed.code = -1;
    ASSERT_TRUE((*writer)->Record(1, failed));
    // The fragment is added behind the open writer's back. It lands after the record because
    // Record has already put its line into the file when it returns. The second round leaves its
    // fragment there for the read that follows.
    AppendWhole(path, "{\"index\":1,\"ip\":");  // and killed again while writing
  }
  const Expected<JournalContents> read = ReadJournal(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->done[0]);
  // Both results of target 1 are failures, so it is not done, although its lines were read and
  // counted.
  EXPECT_FALSE(read->done[1]);
  EXPECT_EQ(read->linesRead, 4u) << "header, target 0, target 1 twice (the last line, cut short, is none)";

  // A whole last line that lacks only its line end keeps its result and gets the end.
  std::string text = ReadWhole(path);
  // The trailing fragment has no line end of its own, so the last newline is the one that closes
  // the second failed result. Cutting there drops the fragment and that newline together and
  // leaves a complete record at the end.
  text = text.substr(0, text.rfind('\n'));
  std::ofstream(fs::u8path(path), std::ios::binary | std::ios::trunc) << text;
  ASSERT_TRUE(JournalWriter::Append(path));
  // Comparing the whole file shows that exactly one byte was added: a complete record must not be
  // mistaken for a cut one and removed.
  EXPECT_EQ(ReadWhole(path), text + "\n");
}

TEST(JournalWriter, WritesWholeLinesFromManyThreads) {
  const ScratchFolder folder;
  const std::string path = folder.File("busy.journal");
  const JobRecord job = RebootOfTwo();
  Expected<std::unique_ptr<JournalWriter>> writer = JournalWriter::Create(path, job);
  ASSERT_TRUE(writer) << writer.error();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // Threads 0 and 2 write about target 0, threads 1 and 3 about target 1, so every target
        // has two threads competing over it as well as all four sharing the file.
        const std::size_t index = static_cast<std::size_t>(t % 2);
        const bool ok = i % 2 == 0 ? static_cast<bool>((*writer)->Record(index, Done(job, index)))
                                   : static_cast<bool>((*writer)->RecordBack(index, job.targets[index],
                                                                             BackStatus::Back, 1.5));
        // Failures are counted and checked after the join, since a fatal assertion inside a thread
        // would leave only that thread's function and not the test.
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  const Expected<JournalContents> read = ReadJournal(path);
  ASSERT_TRUE(read) << read.error();
  // Four threads with 100 lines each, plus the header, make 401. A torn or mingled line would stop
  // the reading early and lower the count.
  EXPECT_EQ(read->linesRead, 401u);
  // This holds for any interleaving: each thread ends on i = 99, which is odd and writes a return,
  // so the final line about target 1 is always a "back" and never a bare result.
  EXPECT_EQ(read->done[1]->back, BackStatus::Back);
}

TEST(JournalListing, ListsTheUnfinishedAndMarksTheRunning) {
  const ScratchFolder folder;
  const JobRecord job = RebootOfTwo();
  {
    Expected<std::unique_ptr<JournalWriter>> finished = JournalWriter::Create(folder.File("a-finished.journal"), job);
    ASSERT_TRUE(finished);
    ASSERT_TRUE((*finished)->Record(0, Done(job, 0)));
    ASSERT_TRUE((*finished)->Record(1, Done(job, 1)));
    Expected<std::unique_ptr<JournalWriter>> half = JournalWriter::Create(folder.File("b-half.journal"), job);
    ASSERT_TRUE(half);
    ASSERT_TRUE((*half)->Record(1, Done(job, 1)));
  }
  // This writer has to stay alive until the listing is made, because the held lock is what marks
  // the journal as running. The two in the block above are closed by then, without an end record,
  // so their counts come from the result lines.
  Expected<std::unique_ptr<JournalWriter>> running = JournalWriter::Create(folder.File("c-running.journal"), job);
  ASSERT_TRUE(running);
  AppendWhole(folder.File("d-broken.journal"), "not a journal\n");

  const std::vector<JournalListing> listings = ListUnfinishedJournals(folder.Path().u8string());
  // The finished journal is left out, while the broken one is still listed with its problem, so
  // that a user learns of it. The checks by position rely on the listing being in name order,
  // hence the letters in front.
  ASSERT_EQ(listings.size(), 3u);
  EXPECT_EQ(DescribeListing(listings[0]),
            folder.File("b-half.journal") + "  reboot  1 done / 1 not done / 2 total  under a minute ago");
  EXPECT_EQ(DescribeListing(listings[1]),
            folder.File("c-running.journal") + "  reboot  0 done / 2 not done / 2 total  under a minute ago  running");
  EXPECT_EQ(listings[2].path, folder.File("d-broken.journal"));
  EXPECT_EQ(listings[2].problem, "not a journal that can be resumed (its first line is no halvanectl journal header)");
}

#ifndef _WIN32
// A journal's default name carries the local time the job began, with the time zone's offset applied.
TEST(JournalName, IsTheLocalTimeTheJobBegan) {
  testfiles::ScopedTimeZone zone;
  // In POSIX zone strings the sign is reversed: CST-8 lies eight hours east of UTC, so 08:30:12
  // becomes 16:30:12, and XXX+9 lies nine hours west, which gives 23:30:12 on 30 April.
  struct {
    const char* zone;
    const char* name;
  } cases[] = {
      {"UTC0", "halvanectl-door-set-20240501-083012.journal"},
      {"CST-8", "halvanectl-door-set-20240501-163012.journal"},
      {"XXX+9", "halvanectl-door-set-20240430-233012.journal"},  // the day before
  };
  // This is 2024-05-01T08:30:12.345Z; the 345 milliseconds must not appear in the name or round it
  // up.
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714552212345LL));
  for (const auto& c : cases) {
    zone.Set(c.zone);
    EXPECT_EQ(DefaultJournalName(Operation::DoorSet, when), c.name) << c.zone;
  }
}
#endif

}  // namespace
