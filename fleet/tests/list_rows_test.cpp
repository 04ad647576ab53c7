// The fleet window's list as data: what a row shows, what the status line says of the whole list and of a
// scan, and what the report holds for rows never run. Expected words are the window's, written by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_rows.h"
#include "target_validation.h"

namespace {

FleetRow Listed(const std::string& ip, std::array<bool, 5> own = {}) {
  FleetRow row;
  row.listed.target.ip = ip;
  row.listed.target.typeCode = "2";
  row.listed.target.source = "scan";
  row.listed.ownAddress = own;
  ValidateTarget(row.listed.target, false);
  return row;
}

FleetRow WithResult(FleetRow row, TargetStatus status, SkipReason skip = SkipReason::None) {
  TargetResult result;
  result.target = row.listed.target;
  result.status = status;
  result.skip = skip;
  result.code = status == TargetStatus::Succeeded ? 0 : -1;
  row.result = result;
  return row;
}

TEST(ListRows, StateWordAndCountsCoverEveryKindOfRow) {
  FleetRow bad = Listed("127.0.0");
  FleetRow running = WithResult(Listed("127.0.0.2"), TargetStatus::Succeeded);
  running.running = true;  // an earlier result, and the row started again
  const std::vector<FleetRow> rows = {
      Listed("127.0.0.1"),
      running,
      WithResult(Listed("127.0.0.3"), TargetStatus::Succeeded),
      WithResult(Listed("127.0.0.4"), TargetStatus::Failed),
      WithResult(Listed("127.0.0.5"), TargetStatus::Skipped, SkipReason::Interrupted),
      bad,
  };
  const char* const words[] = {"待执行", "执行中", "成功", "失败", "跳过", "无效"};
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(StateWord(rows[i]), words[i]) << i;

  const ListCounts counts = CountList(rows);
  EXPECT_EQ(counts.done, 1u);
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.skipped, 1u);
  EXPECT_EQ(counts.refused, 1u);
  EXPECT_EQ(counts.left, 2u);  // not yet run, and running again
}

TEST(ListRows, AddressTakesTheWindowsFieldsOnlyForPartsTheListDidNotGive) {
  FleetRow row = Listed("127.0.0.1", {true, false, true, false, false});
  row.listed.target.address = AddressParts{"02", "", "03", "", ""};
  const AddressParts fields{"09", "08", "07", "0606", "05"};
  EXPECT_EQ(AddressWordsFor(row.listed, fields), "2020803060605");  // the type code leads
  EXPECT_EQ(RowWordsOf(row, 4, fields)[kColAddress], "2020803060605");
  EXPECT_EQ(RowWordsOf(row, 4, fields)[kColNumber], "5");

  const AddressParts tooLong{"09", "08", "07", "0606060606060606", "05"};
  EXPECT_EQ(TargetForJob(row.listed, tooLong, Operation::Verify).error, "");  // verify needs no address
  EXPECT_NE(TargetForJob(row.listed, tooLong, Operation::SetAddress).error, "");
}

TEST(ListRows, ProgressShowsBytesOfAnUploadAndWorkDoneEarlier) {
  FleetRow upload = Listed("127.0.0.1");
  upload.fileSize = 3 * 1024 * 1024;
  upload.sent = 1536 * 1024;
  upload.running = true;
  EXPECT_EQ(ProgressWords(upload), "1.5 MiB / 3.0 MiB");

  FleetRow earlier = WithResult(Listed("127.0.0.2"), TargetStatus::Succeeded);
  earlier.result->earlier = true;
  EXPECT_EQ(ProgressWords(earlier), "已完成（之前）");
  EXPECT_EQ(ProgressWords(Listed("127.0.0.3")), "");  // nothing to send, nothing shown
}

TEST(ListRows, RolloutStatusLineTellsTheListTheBytesAndTheFiles) {
  RolloutFacts facts;
  facts.counts = ListCounts{3, 1, 0, 2, 4};
  facts.running = true;
  EXPECT_EQ(RolloutStatusLine(facts), "完成 3，失败 1，跳过 0，无效 2，剩余 4");

  facts.fileSize = 1024;
  facts.bytesSent = 2 * 1024 * 1024;
  facts.seconds = 4;
  facts.journalName = "halvanectl-verify.journal";
  EXPECT_EQ(RolloutStatusLine(facts),
            "完成 3，失败 1，跳过 0，无效 2，剩余 4；已发送 2.0 MiB，512.0 KiB/s；日志 halvanectl-verify.journal");

  facts.stopping = true;
  EXPECT_EQ(CountsWords(facts), "完成 3，失败 1，跳过 0，无效 2，剩余 4（正在停止）");

  facts.running = false;
  facts.fileSize = 0;
  facts.exportedName = "report.csv";
  EXPECT_EQ(RolloutStatusLine(facts),
            "已结束：完成 3，失败 1，跳过 0，无效 2，剩余 4；日志 halvanectl-verify.journal；报告已导出：report.csv");
}

TEST(ListRows, ScanStatusLineTellsFoundAlreadyListedAndUnanswered) {
  ScanFacts facts;
  facts.running = true;
  facts.probed = 100;
  facts.total = 256;
  facts.found = 3;
  EXPECT_EQ(ScanStatusLine(facts), "正在扫描：已探测 100 / 256 个地址，找到 3 台");

  facts.running = false;
  facts.probed = 256;
  facts.alreadyListed = 2;
  facts.unanswered = 1;
  facts.interrupted = true;
  EXPECT_EQ(ScanStatusLine(facts),
            "已结束：扫描结束：已探测 256 / 256 个地址，找到 3 台（其中 2 台已在列表中，未重复添加），"
            "1 个地址已连接但未应答（已停止）");
}

TEST(ListRows, ProgressBarFollowsBytesForUploadsAndTerminalsOtherwise) {
  EXPECT_EQ(JobProgressPermille(4, 1, 0, 0), 750);
  EXPECT_EQ(JobProgressPermille(4, 4, 100, 100), 250);  // one of four uploads' bytes sent
  EXPECT_EQ(JobProgressPermille(0, 0, 0, 0), 0);
}

TEST(ListRows, ReportHoldsEveryRowWithItsOwnOperationOrWhyItDidNotRun) {
  FleetRow rebooted = WithResult(Listed("127.0.0.1"), TargetStatus::Succeeded);
  rebooted.operation = Operation::Reboot;
  const std::vector<FleetRow> rows = {rebooted, Listed("127.0.0.2"), Listed("127.0.0")};
  const std::vector<ReportRecord> records = ReportRecordsOf(rows);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].operation, Operation::Reboot);
  EXPECT_EQ(records[0].result.status, TargetStatus::Succeeded);
  EXPECT_FALSE(records[1].operation.has_value());
  EXPECT_EQ(records[1].result.status, TargetStatus::Skipped);
  EXPECT_EQ(records[1].result.skip, SkipReason::NotRun);
  EXPECT_EQ(records[2].result.status, TargetStatus::Refused);
  EXPECT_EQ(records[2].result.message, rows[2].listed.target.error);
}

TEST(ListRows, AnAddressAlreadyListedIsNotAddedAgainWhateverItsSpelling) {
  std::vector<FleetRow> rows = {Listed("127.0.0.1")};
  std::vector<ListedTarget> more;
  for (const char* ip : {"127.0.0.01", "127.0.0.2", "127.0.0.002", "127.0.0", "127.0.0"}) {
    ListedTarget target;
    target.target.ip = ip;
    more.push_back(target);
  }
  EXPECT_EQ(AppendUnlisted(rows, more), 2u);
  ASSERT_EQ(rows.size(), 4u);  // the first of 127.0.0.2 and both bad rows, which show why they are bad
  EXPECT_EQ(rows[1].listed.target.ip, "127.0.0.2");
  EXPECT_EQ(rows[2].listed.target.ip, "127.0.0");
  EXPECT_EQ(rows[3].listed.target.ip, "127.0.0");
}

TEST(ListRows, CommissionRowFollowsItsStepsAndEndsAtTheFirstFailure) {
  const Plan plan = MakePlan({Step::Verify, Step::SyncTime, Step::Door});
  auto stepResult = [](Step step, TargetStatus status, std::int32_t code, const char* message) {
    StepResult result;
    result.step = step;
    result.result.status = status;
    result.result.code = code;
    result.result.message = message;
    return result;
  };
  FleetRow row = Listed("127.0.0.1");
  row.commission = RowCommission{plan, FreshCommissionResult(plan, row.listed.target), std::nullopt};

  NoteStepStarted(row, Step::Verify);
  EXPECT_TRUE(row.running);
  EXPECT_EQ(ProgressWords(row), "1/3 设备验证");
  NoteStepFinished(row, stepResult(Step::Verify, TargetStatus::Succeeded, 0, "系统验证成功!"));
  EXPECT_TRUE(row.running);  // two steps to go
  EXPECT_EQ(RowWordsOf(row, 0, AddressParts{})[kColResult], "设备验证：系统验证成功! (0)");

  NoteStepStarted(row, Step::SyncTime);
  EXPECT_EQ(ProgressWords(row), "2/3 时间同步");
  NoteStepFinished(row, stepResult(Step::SyncTime, TargetStatus::Failed, -2, "同步失败!"));
  EXPECT_FALSE(row.running);  // the first failure ends the row's plan
  EXPECT_EQ(StateWord(row), "失败");
  EXPECT_EQ(ProgressWords(row), "2/3 时间同步");
  EXPECT_EQ(RowWordsOf(row, 0, AddressParts{})[kColResult], "时间同步：同步失败! (-2)");
  EXPECT_EQ(FirstUnfinishedStep(plan, row.commission->result), Step::SyncTime);

  // Retried: the clock set now, the door found as wanted; the row succeeds on its last step.
  NoteStepStarted(row, Step::SyncTime);
  NoteStepFinished(row, stepResult(Step::SyncTime, TargetStatus::Succeeded, 0, "同步成功!"));
  StepResult door = stepResult(Step::Door, TargetStatus::Succeeded, 0, "unchanged");
  door.unchanged = true;
  NoteStepStarted(row, Step::Door);
  NoteStepFinished(row, door);
  EXPECT_FALSE(row.running);
  EXPECT_EQ(StateWord(row), "成功");
  EXPECT_EQ(ProgressWords(row), "3/3 修改配置");
  EXPECT_EQ(RowWordsOf(row, 0, AddressParts{})[kColResult], "修改配置：参数未变，无需修改");
  EXPECT_EQ(CountList({row}).done, 1u);
}

}  // namespace
