// The rows of a job resumed from its journal, as the fleet window shows them before the rest runs, and the
// counts its question tells: journals written by hand, commissions' and a single operation's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resumed_rows.h"
#include "scratch_folder.h"

namespace {

// A target as a journal's header records it; refused ones with the fault their row is worded by.
std::string TargetJson(const std::string& ip, int line, bool duplicateOfLine2 = false) {
  std::string json = R"({"source":"b.csv line )" + std::to_string(line) + R"(","line":)" + std::to_string(line) +
                     R"(,"ip":")" + ip + R"(","type":"2","address":["","","","",""],"error":")";
  if (!duplicateOfLine2) return json + R"("})";
  return json + R"(duplicate of line 2","fault":{"problem":"duplicate","text":"b.csv line 2","part":0,"count":2,)"
                R"("limit":0,"line":2}})";
}

// A version 4 header. job: the operation's fields ("operation", and a commission's "plan" and "networkFile");
// extra: fields after the policy (a file's stamp).
std::string Header(const std::string& job, const std::string& file, const std::string& extra,
                   const std::vector<std::string>& targets) {
  std::string header = R"({"kind":"halvanectl journal","version":4,)" + job + R"(,"inputs":{"file":")" + file +
                       R"(","unlockLevel":"","unlockDelay":"","sensorMode":"","sensorDelay":"","cardNumber":""},)"
                       R"("ports":[40001,40002],"policy":{"jobs":4,"canary":0,"haltAfter":0,"waitBackMs":60000,)"
                       R"("backDelayMs":0,"exchangeTimeoutMs":0})" + extra + R"(,"targets":[)";
  for (std::size_t i = 0; i < targets.size(); ++i) header += (i > 0 ? "," : "") + targets[i];
  return header + "]}\n";
}

std::string Step(int index, const std::string& ip, const char* step, const char* status, int code, const char* message) {
  return R"({"index":)" + std::to_string(index) + R"(,"ip":")" + ip + R"(","step":")" + step + R"(","status":")" +
         status + R"(","code":)" + std::to_string(code) + R"(,"message":")" + message +
         R"(","time":"2024-05-01T08:30:12Z"})" "\n";
}

std::string Started(int index, const std::string& ip, const char* step) {
  std::string line = R"({"index":)" + std::to_string(index) + R"(,"ip":")" + ip + R"(","event":"started",)";
  if (step != nullptr) line += R"("step":")" + std::string(step) + R"(",)";
  return line + R"("time":"2024-05-01T08:30:13Z"})" "\n";
}

std::string Back(int index, const std::string& ip) {
  return R"({"index":)" + std::to_string(index) + R"(,"ip":")" + ip +
         R"(","event":"back","back":"back","backAfterSeconds":4.5,"time":"2024-05-01T08:30:40Z"})" "\n";
}

std::string Result(int index, const std::string& ip, const char* message) {
  return R"({"source":"b.csv","ip":")" + ip + R"(","type":"2","status":"ok","code":0,"message":")" + message +
         R"(","seconds":0.02,"index":)" + std::to_string(index) + R"(,"time":"2024-05-01T08:30:12Z"})" "\n";
}

// What the list shows of a row: its state, result and progress columns.
struct Shown {
  std::string state, result, progress;
};

struct JournalCase {
  const char* name;
  std::string journal;  // "IMAGE" stands for the software image's path
  std::string image;    // the software image's bytes, when the job sends one
  std::vector<Shown> rows;
  std::size_t left, doneEarlier, held;
};

const std::string kA = "127.0.1.1", kB = "127.0.1.2", kC = "127.0.1.3", kD = "127.0.1.4", kE = "127.0.1.5";

std::vector<JournalCase> Cases() {
  const std::vector<std::string> five = {TargetJson(kA, 2), TargetJson(kB, 3), TargetJson(kC, 4),
                                         TargetJson(kA, 5, true), TargetJson(kE, 6)};
  return {
      {"a commission: done, one step done with the next in flight, nothing, refused, a step failed",
       Header(R"("operation":"commission","plan":"verify,sync-time","networkFile":"")", "", "", five) +
           Step(0, kA, "verify", "ok", 0, "系统验证成功!") + Step(1, kB, "verify", "ok", 0, "系统验证成功!") +
           Step(4, kE, "verify", "ok", 0, "系统验证成功!") + Step(0, kA, "sync-time", "ok", 0, "同步成功!") +
           Started(1, kB, "sync-time") + Step(4, kE, "sync-time", "failed", -2, "同步失败!"),
       "",
       {{"成功", "时间同步：同步成功! (0)", "已完成（之前）"},
        {"待执行", "设备验证：系统验证成功! (0)", "1/2 设备验证"},
        {"待执行", "", ""},
        {"无效", "与第2行的IP重复!", ""},
        {"待执行", "设备验证：系统验证成功! (0)", "1/2 设备验证"}},
       3, 1, 0},
      {"a commission that pushes: back, pushed and not seen back, push in flight",
       Header(R"("operation":"commission","plan":"verify,software,wait-back","networkFile":"")", "IMAGE",
              R"(,"fileStamp":{"size":3,"crc32":891568578})", {TargetJson(kA, 2), TargetJson(kB, 3), TargetJson(kC, 4)}) +
           Step(0, kA, "verify", "ok", 0, "系统验证成功!") + Step(1, kB, "verify", "ok", 0, "系统验证成功!") +
           Step(2, kC, "verify", "ok", 0, "系统验证成功!") +
           Step(0, kA, "software", "ok", 0, "软件升级已启动，请等待终端完成升级!") +
           Step(1, kB, "software", "ok", 0, "软件升级已启动，请等待终端完成升级!") + Started(2, kC, "software") +
           Back(0, kA),
       "abc",
       {{"成功", "升级软件：软件升级已启动，请等待终端完成升级! (0)", "已完成（之前）"},
        // Its wait is left: it is waited for again, nothing sent.
        {"待执行", "升级软件：软件升级已启动，请等待终端完成升级! (0)", "2/2 升级软件"},
        {"待执行", "设备验证：系统验证成功! (0)", "1/2 设备验证"}},
       2, 1, 0},
      {"a reboot: done, in flight when the run ended, nothing, refused",
       Header(R"("operation":"reboot")", "", "", {TargetJson(kA, 2), TargetJson(kB, 3), TargetJson(kC, 4),
                                                   TargetJson(kA, 5, true)}) +
           Result(0, kA, "重启成功!") + Started(1, kB, nullptr),
       "",
       {{"成功", "重启成功! (0)", "已完成（之前）"},
        {"不明", "上次运行在交换途中中断，不知终端是否已执行；未重发，重试该行才会再发", ""},
        {"待执行", "", ""},
        {"无效", "与第2行的IP重复!", ""}},
       1, 1, 1},
  };
}

TEST(ResumedRows, ShowWhatTheEarlierRunFinishedAndCountWhatIsLeft) {
  testfiles::ScratchFolder folder;
  int n = 0;
  for (JournalCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string image = folder.File("image" + std::to_string(n) + ".dd");
    if (!c.image.empty()) testfiles::WriteWhole(image, c.image);
    // Forward slashes: the path stands in JSON as it is, and every system takes them.
    const std::string imagePath = std::filesystem::u8path(image).generic_u8string();
    if (const std::size_t at = c.journal.find("IMAGE"); at != std::string::npos) c.journal.replace(at, 5, imagePath);
    const std::string path = folder.File("job" + std::to_string(n++) + ".journal");
    testfiles::WriteWhole(path, c.journal);
    const protocol::Expected<ResumedJob> resumed = PrepareResume(path);
    ASSERT_TRUE(resumed) << resumed.error();

    const ResumedRows list = ResumedRowsOf(*resumed);
    ASSERT_EQ(list.rows.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      SCOPED_TRACE(i);
      const RowWords words = RowWordsOf(list.rows[i], i, AddressParts{});
      EXPECT_EQ(words[kColStatus], c.rows[i].state);
      EXPECT_EQ(words[kColResult], c.rows[i].result);
      EXPECT_EQ(words[kColProgress], c.rows[i].progress);
      EXPECT_EQ(list.rows[i].listed.target.ip, resumed->record.targets[i].ip);
    }
    EXPECT_EQ(list.left, c.left);
    EXPECT_EQ(list.doneEarlier, c.doneEarlier);
    EXPECT_EQ(list.held, c.held);
    // The status line's counts start from the same rows: what was done before counts as done.
    const ListCounts counts = CountList(list.rows);
    EXPECT_EQ(counts.done, c.doneEarlier);
    EXPECT_EQ(counts.left, c.left);
    EXPECT_EQ(counts.inDoubt, c.held);
  }
}

// A commission's row keeps its plan and the steps done before, so that a retry of the row after the resume
// continues where it stands; the image's size is what its progress counts bytes of.
TEST(ResumedRows, ACommissionsRowKeepsItsPlanAndItsStepsDoneBefore) {
  testfiles::ScratchFolder folder;
  const std::string image = folder.File("image.dd");
  testfiles::WriteWhole(image, "abc");
  const std::string path = folder.File("job.journal");
  testfiles::WriteWhole(path, Header(R"("operation":"commission","plan":"verify,software,wait-back","networkFile":"")",
                                     std::filesystem::u8path(image).generic_u8string(),
                                     R"(,"fileStamp":{"size":3,"crc32":891568578})", {TargetJson(kA, 2)}) +
                                  Step(0, kA, "verify", "ok", 0, "系统验证成功!"));
  const protocol::Expected<ResumedJob> resumed = PrepareResume(path);
  ASSERT_TRUE(resumed) << resumed.error();
  const ResumedRows list = ResumedRowsOf(*resumed);
  ASSERT_EQ(list.rows.size(), 1u);
  const FleetRow& row = list.rows[0];
  ASSERT_TRUE(row.commission);
  EXPECT_EQ(StepList(row.commission->plan), "verify,software,wait-back");
  EXPECT_EQ(FirstUnfinishedStep(row.commission->plan, row.commission->result), Step::Software);
  EXPECT_TRUE(row.commission->result.steps[0].result.earlier);
  EXPECT_FALSE(row.commission->result.steps[1].result.earlier);
  EXPECT_EQ(row.fileSize, 3);
  EXPECT_FALSE(row.running);
}

}  // namespace
