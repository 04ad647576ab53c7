// Journals of version 5, written out by hand with their checksums computed apart from the code under test
// (python3: '%08x' % zlib.crc32(text.encode())): the writer's exact lines, each record's frame and kind, a
// checksum that fails in the middle (damage, named by its line) or on the last line (cut short: ignored),
// the end record whose counts `jobs` reads, and an older journal resumed in its own lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal.h"
#include "journal_listing.h"
#include "scratch_folder.h"

using protocol::Expected;

namespace {

using testfiles::ReadWhole;
using testfiles::ScratchFolder;
using testfiles::WriteWhole;

// A reboot of two terminals, 3 jobs at a time, as the writer writes its header (members in name order; a
// target's address as a Target holds it unless told otherwise).
const std::string kHeader =
    R"({"inputs":{"cardNumber":"","file":"","sensorDelay":"","sensorMode":"","unlockDelay":"","unlockLevel":""},)"
    R"("kind":"halvanectl journal","operation":"reboot","policy":{"backDelayMs":0,"canary":0,"exchangeTimeoutMs":0,)"
    R"("haltAfter":0,"jobs":3,"waitBackMs":0},"ports":[34918,34945],"record":"job","targets":[)"
    R"({"address":["01","01","01","0101","01"],"error":"","ip":"127.0.3.1","line":0,"source":"--ip","type":"2"},)"
    R"({"address":["01","01","01","0101","01"],"error":"","ip":"127.0.3.2","line":0,"source":"--ip","type":"2"}],"version":5})";
const std::string kHeaderLine = "728e4f42 " + kHeader + "\n";
// Target 0 rebooted at 08:30:12.
const std::string kResult =
    R"({"code":0,"index":0,"ip":"127.0.3.1","message":"重启成功!","record":"finished","seconds":0.0,)"
    R"("source":"--ip","status":"ok","time":"2024-05-01T08:30:12.000Z","type":"2"})";
const std::string kResultLine = "990b3c3b " + kResult + "\n";
// The same line with its time changed and its checksum not: still JSON, no longer what was written.
const std::string kTamperedLine =
    "990b3c3b " R"({"code":0,"index":0,"ip":"127.0.3.1","message":"重启成功!","record":"finished","seconds":0.0,)"
    R"("source":"--ip","status":"ok","time":"2024-05-01T08:30:19.000Z","type":"2"})" "\n";
const std::string kStarted0 = "53e1051a " R"({"index":0,"ip":"127.0.3.1","record":"started","time":"2024-05-01T08:30:11.500Z"})" "\n";
const std::string kStarted1 = "5dc11059 " R"({"index":1,"ip":"127.0.3.2","record":"started","time":"2024-05-01T08:30:11.600Z"})" "\n";
// A run's end: target 0 done, target 1 not.
const std::string kEnd =
    "911eec24 " R"({"done":1,"notDone":1,"record":"end","refused":0,"time":"2024-05-01T08:30:14.000Z","total":2})" "\n";
// An end that says both are done, which the records above it never do: whoever reads it did not count them.
const std::string kEndOfAll =
    "7a50d5a9 " R"({"done":2,"notDone":0,"record":"end","refused":0,"time":"2024-05-01T08:30:14.000Z","total":2})" "\n";

// CRC-32 bit by bit, as zlib defines it: the test's own, not the code's.
std::uint32_t ReferenceCrc(const std::string& text) {
  std::uint32_t crc = 0xffffffffu;
  for (const char c : text) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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

TargetResult RebootedAt(const JobRecord& job, std::size_t index, std::int64_t epochMs) {
  TargetResult result;
  result.target = job.targets[index];
  result.status = TargetStatus::Succeeded;
  result.code = 0;
  result.message = "重启成功!";
  result.finished = std::chrono::system_clock::time_point(std::chrono::milliseconds(epochMs));
  return result;
}

Expected<JournalContents> Read(const std::string& text) {
  std::istringstream in(text);
  return ReadJournal(in, "job.journal");
}

TEST(JournalFormat, WritesEachRecordFramedAndNamedAndEndsEachRun) {
  const ScratchFolder folder;
  const std::string path = folder.File("job.journal");
  const JobRecord job = RebootOfTwo();
  {
    Expected<std::unique_ptr<JournalWriter>> writer = JournalWriter::Create(path, job);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE((*writer)->Record(0, RebootedAt(job, 0, 1714552212000LL)));
    ASSERT_TRUE((*writer)->RecordStarted(1, job.targets[1]));
    ASSERT_TRUE((*writer)->RecordEnd());
  }
  // The resume of target 1 ends in turn: its own end record, counting what the whole journal holds.
  {
    Expected<std::unique_ptr<JournalWriter>> resumed = JournalWriter::Append(path);
    ASSERT_TRUE(resumed) << resumed.error();
    ASSERT_TRUE((*resumed)->RecordStarted(1, job.targets[1]));
    ASSERT_TRUE((*resumed)->RecordBack(1, job.targets[1], BackStatus::Missing, 0));
    ASSERT_TRUE((*resumed)->Record(1, RebootedAt(job, 1, 1714552300000LL)));
    ASSERT_TRUE((*resumed)->RecordEnd());
  }
  const std::string text = ReadWhole(path);
  const std::vector<std::string> lines = LinesOf(text);
  ASSERT_EQ(lines.size(), 8u) << text;
  EXPECT_EQ(lines[0] + "\n", kHeaderLine);
  EXPECT_EQ(lines[1] + "\n", kResultLine);
  const char* kinds[] = {"job", "finished", "started", "end", "started", "back", "finished", "end"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_GT(lines[i].size(), 9u);
    const std::string record = lines[i].substr(9);
    char frame[9];
    std::snprintf(frame, sizeof frame, "%08x", ReferenceCrc(record));
    EXPECT_EQ(lines[i].substr(0, 9), std::string(frame) + " ");
    const nlohmann::json json = nlohmann::json::parse(record);
    EXPECT_EQ(json.at("record"), kinds[i]);
  }
  const nlohmann::json firstEnd = nlohmann::json::parse(lines[3].substr(9));
  EXPECT_EQ(firstEnd.at("done"), 1);
  EXPECT_EQ(firstEnd.at("notDone"), 1);
  EXPECT_EQ(firstEnd.at("refused"), 0);
  EXPECT_EQ(firstEnd.at("total"), 2);
  const nlohmann::json lastEnd = nlohmann::json::parse(lines[7].substr(9));
  EXPECT_EQ(lastEnd.at("done"), 2);
  EXPECT_EQ(lastEnd.at("notDone"), 0);

  const Expected<JournalContents> read = ReadJournal(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->version, 5);
  ASSERT_TRUE(read->end);
  EXPECT_EQ(read->end->done, 2u);
  EXPECT_TRUE(read->done[1]);
  EXPECT_EQ(read->inDoubt, (std::vector<bool>{false, false}));
}

TEST(JournalFormat, ReadsOnlyLinesWhoseChecksumHolds) {
  struct {
    const char* name;
    std::string text;
    std::optional<std::size_t> damagedLine;
    std::size_t linesRead;
    bool done0;
    bool ended;
  } cases[] = {
      {"whole", kHeaderLine + kStarted0 + kResultLine + kStarted1 + kEnd, std::nullopt, 5, true, true},
      // JSON still, and a record of a known kind: only the checksum tells it is not what was written.
      {"a line changed in the middle", kHeaderLine + kStarted0 + kTamperedLine + kStarted1, 3, 2, false, false},
      {"the last line changed (as a kill's cut)", kHeaderLine + kStarted0 + kTamperedLine, std::nullopt, 2, false, false},
      {"the last line cut short", kHeaderLine + kStarted0 + kResultLine.substr(0, 40), std::nullopt, 2, false, false},
      {"a line without its frame in the middle", kHeaderLine + kStarted0.substr(9) + kResultLine, 2, 1, false, false},
      {"a frame with no line after it", kHeaderLine + kResultLine.substr(0, 9) + "\n" + kStarted1, 2, 1, false, false},
      {"a run after the end", kHeaderLine + kResultLine + kEnd + kStarted1, std::nullopt, 4, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<JournalContents> read = Read(c.text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->damagedLine, c.damagedLine);
    EXPECT_EQ(read->linesRead, c.linesRead);
    EXPECT_EQ(read->done[0].has_value(), c.done0);
    EXPECT_EQ(read->end.has_value(), c.ended);
  }

  // Damage found by its checksum refuses a resume as any other damage does, with the file left as it was.
  const ScratchFolder folder;
  const std::string path = folder.File("damaged.journal");
  const std::string damaged = kHeaderLine + kStarted0 + kTamperedLine + kStarted1;
  WriteWhole(path, damaged);
  const Expected<ResumedJob> resumed = PrepareResume(path);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error(), path + ": line 3 is damaged (no record), and what follows it cannot be trusted; "
                                    "resume refused");
  EXPECT_TRUE(JournalWriter::Append(path));
  EXPECT_EQ(ReadWhole(path), damaged);
}

TEST(JournalFormat, RefusesFramesAndKindsNoVersionWrites) {
  std::string olderFramed = kHeader;
  olderFramed.replace(olderFramed.find("\"version\":5"), 11, "\"version\":4");
  struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"a header of version 5 without its frame", kHeader + "\n", "its lines are not framed, which a journal of version 5 never is"},
      {"a framed header of version 4",
       [&] {
         char frame[10];
         std::snprintf(frame, sizeof frame, "%08x ", ReferenceCrc(olderFramed));
         return frame + olderFramed + "\n";
       }(),
       "its lines are framed, which a journal of version 4 never is"},
      {"a record of no known kind",
       kHeaderLine + [] {
         const std::string record = R"({"index":0,"ip":"127.0.3.1","record":"exploded","time":"2024-05-01T08:30:11.500Z"})";
         char frame[10];
         std::snprintf(frame, sizeof frame, "%08x ", ReferenceCrc(record));
         return frame + record + "\n";
       }(),
       "line 2 is a record of an unknown kind (\"exploded\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<JournalContents> read = Read(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), std::string("job.journal: not a journal that can be resumed (") + c.why + ")");
  }
}

// `jobs` takes a journal's counts from the end record that closes it, and counts the records only when
// nothing closes it: an end record followed by a later run's lines, or none at all.
TEST(JournalFormat, ListsAJournalByTheEndRecordThatClosesIt) {
  const ScratchFolder folder;
  WriteWhole(folder.File("a-closed-all-done.journal"), kHeaderLine + kStarted0 + kResultLine + kStarted1 + kEndOfAll);
  WriteWhole(folder.File("b-closed.journal"), kHeaderLine + kResultLine + kEnd);
  WriteWhole(folder.File("c-reopened.journal"), kHeaderLine + kResultLine + kEndOfAll + kStarted1);
  WriteWhole(folder.File("d-killed.journal"), kHeaderLine + kStarted0 + kStarted1);
  const std::vector<JournalListing> listings = ListUnfinishedJournals(folder.Path().u8string());
  ASSERT_EQ(listings.size(), 3u);
  EXPECT_EQ(DescribeListing(listings[0]),
            folder.File("b-closed.journal") + "  reboot  1 done / 1 not done / 2 total  under a minute ago");
  EXPECT_EQ(DescribeListing(listings[1]),
            folder.File("c-reopened.journal") + "  reboot  1 done / 1 not done / 2 total  under a minute ago");
  EXPECT_EQ(DescribeListing(listings[2]),
            folder.File("d-killed.journal") + "  reboot  0 done / 2 not done / 2 total  under a minute ago");
}

// A journal of version 4 taken up again goes on in its own lines, without frames and without end records,
// so that it stays one version throughout.
TEST(JournalFormat, ResumesAnOlderJournalInItsOwnLines) {
  const ScratchFolder folder;
  const std::string path = folder.File("old.journal");
  const std::string old =
      R"({"kind":"halvanectl journal","version":4,"operation":"reboot","inputs":{"file":"","unlockLevel":"",)"
      R"("unlockDelay":"","sensorMode":"","sensorDelay":"","cardNumber":""},"ports":[34918,34945],)"
      R"("policy":{"jobs":3,"canary":0,"haltAfter":0,"waitBackMs":0,"backDelayMs":0,"exchangeTimeoutMs":0},"targets":[)"
      R"({"source":"--ip","line":0,"ip":"127.0.3.1","type":"2","address":["","","","",""],"error":""},)"
      R"({"source":"--ip","line":0,"ip":"127.0.3.2","type":"2","address":["","","","",""],"error":""}]})" "\n"
      R"({"index":1,"ip":"127.0.3.2","event":"started","time":"2024-05-01T08:30:11.600Z"})" "\n";
  WriteWhole(path, old);
  const JobRecord job = RebootOfTwo();
  {
    Expected<std::unique_ptr<JournalWriter>> writer = JournalWriter::Append(path);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE((*writer)->RecordStarted(0, job.targets[0]));
    ASSERT_TRUE((*writer)->Record(0, RebootedAt(job, 0, 1714552212000LL)));
    ASSERT_TRUE((*writer)->RecordEnd());
  }
  const std::string text = ReadWhole(path);
  ASSERT_EQ(text.substr(0, old.size()), old);
  const std::vector<std::string> added = LinesOf(text.substr(old.size()));
  ASSERT_EQ(added.size(), 2u) << "a start and a result, and no end record: " << text;
  const nlohmann::json started = nlohmann::json::parse(added[0]);
  EXPECT_EQ(started.at("event"), "started");
  EXPECT_FALSE(started.contains("record"));
  EXPECT_EQ(added[1],
            R"({"code":0,"index":0,"ip":"127.0.3.1","message":"重启成功!","seconds":0.0,"source":"--ip","status":"ok",)"
            R"("time":"2024-05-01T08:30:12.000Z","type":"2"})");
  const Expected<JournalContents> read = ReadJournal(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->done[0]);
  EXPECT_EQ(read->inDoubt, (std::vector<bool>{false, true}));
  EXPECT_FALSE(read->end);
}

}  // namespace
