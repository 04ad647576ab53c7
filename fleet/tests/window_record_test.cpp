// The as-built record the fleet window exports: one writer for a single operation and a commission, in the
// window's words throughout (titles, states, operations, steps, outcomes, "第2行", local time with its offset),
// a refused row written as refused by the job at its start, and cells a spreadsheet would run made text.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "list_rows.h"
#include "report_writer.h"
#include "scoped_time_zone.h"
#include "target_loader.h"
#include "target_validation.h"
#include "utc_text.h"
#include "window_record_words.h"

namespace {

// 2024-05-01T08:30:12.345Z: when the terminals' exchanges ended.
const std::chrono::system_clock::time_point kFinished =
    std::chrono::system_clock::from_time_t(1714552212) + std::chrono::milliseconds(345);
// 2024-05-01T08:29:00.000Z: when the job began.
const std::chrono::system_clock::time_point kBegan = std::chrono::system_clock::from_time_t(1714552140);

// The expected texts are written for a computer eight hours ahead of UTC. POSIX takes that zone for the test;
// Windows keeps its own, so there the two times are put in as that zone shows them.
const char kFinishedText[] = "2024-05-01T16:30:12.345+08:00";
// This lies 72 seconds before kFinished, so the expected texts show which time a record took: a
// row that ran carries the end of its exchange, a refused row the start of the job.
const char kBeganText[] = "2024-05-01T16:29:00.000+08:00";

// Applied to expected texts only. On POSIX it returns the text unchanged, because the fixture has
// set the zone the texts are written for.
std::string InTestZone(std::string text) {
#ifdef _WIN32
  const std::pair<std::string, std::chrono::system_clock::time_point> times[] = {{kFinishedText, kFinished},
                                                                                {kBeganText, kBegan}};
  for (const auto& [written, when] : times) {
    const std::string local = FormatLocal(when, OffsetStyle::Iso);
    // The search resumes after the inserted text. On a computer that is itself at +08:00 the
    // replacement equals what was found, and searching from the same place again would never end.
    for (std::size_t at = text.find(written); at != std::string::npos; at = text.find(written, at + local.size())) {
      text.replace(at, written.size(), local);
    }
  }
#endif
  return text;
}

class WindowRecord : public ::testing::Test {
 protected:
#ifndef _WIN32
  // The sign in POSIX notation is reversed: "CST-8" is eight hours ahead of UTC. The zone_ member
  // saved the old TZ when the fixture was built and restores it when the fixture is destroyed
  // after each test.
  void SetUp() override { zone_.Set("CST-8"); }
  testfiles::ScopedTimeZone zone_;
#endif
};

// A row of 楼栋.csv as the window lists it, checked as a job checks it.
Target ListTarget(const std::string& ip, const std::string& type, std::size_t line, const std::string& file = "楼栋.csv") {
  // With type "2" the address fields below compose to "2010203040401", the text expected in the
  // 已设房号 column. A bad IP is not rejected here: ValidateTarget records it in target.error, which
  // is how the tests obtain a refused row.
  Target target;
  target.ip = ip;
  target.typeCode = type;
  target.source = RowSource(file, line);
  target.line = line;
  target.address = {"01", "02", "03", "0404", "01"};
  ValidateTarget(target, true);
  return target;
}

// The code is set even for a success, and the writer appends it to the message: "设置成功!" with code
// 0 is exported as "设置成功! (0)". A step that has no code must clear it afterwards.
TargetResult Ran(const Target& target, TargetStatus status, std::int32_t code, const std::string& message) {
  TargetResult result;
  result.target = target;
  result.status = status;
  result.code = code;
  result.message = message;
  result.finished = kFinished;
  return result;
}

// The row has neither a result nor a commission, as if it had never run. With an error in its
// target, that is what the report shows as refused.
FleetRow RowOf(const Target& target) {
  FleetRow row;
  row.listed.target = target;
  return row;
}

// A terminal's commission as its row holds it: a step per step of the plan, each as it ended.
FleetRow CommissionRow(const Plan& plan, const Target& target, std::vector<StepResult> steps, TargetStatus status) {
  // The target is held twice, in the listed row and in the commission's result. Failed step and
  // return state keep their defaults here, and the caller fills them in where the case needs them.
  FleetRow row = RowOf(target);
  RowCommission commission;
  commission.plan = plan;
  commission.result.target = target;
  commission.result.steps = std::move(steps);
  commission.result.status = status;
  row.commission = commission;
  return row;
}

StepResult StepOf(Step step, TargetResult result) {
  StepResult entry;
  entry.step = step;
  entry.result = std::move(result);
  return entry;
}

// A skipped step has no code, so its exported text ends without a number in parentheses. The
// failed step is stored on its own as well as put into the message, because JSON gives it a key of
// its own.
StepResult SkippedAfter(Step step, const Target& target, Step failed) {
  TargetResult result;
  result.target = target;
  result.status = TargetStatus::Skipped;
  result.skip = SkipReason::EarlierStepFailed;
  result.failedStep = failed;
  result.message = SkipText(SkipReason::EarlierStepFailed, 0, failed);
  result.finished = kFinished;
  return StepOf(step, result);
}

// Four steps are named, but the plan has five, with WaitBack last. Each terminal's commission
// below therefore holds five steps in this order, and the CSV has five step columns.
const Plan kPlan = MakePlan({Step::Verify, Step::SetAddress, Step::Door, Step::Software});  // and the wait

// A commission of three rows: one done (its verification by an earlier run, its door already right, back
// after its push), one failed at its address, one the list refused.
std::vector<FleetRow> CommissionRows() {
  const Target done = ListTarget("127.0.0.1", "2", 2);
  TargetResult verified = Ran(done, TargetStatus::Succeeded, 0, "系统验证成功!");
  // Marks a result carried over from an earlier run; its cell keeps the message and code and adds
  // "，已完成（之前）".
  verified.earlier = true;
  StepResult door = StepOf(Step::Door, Ran(done, TargetStatus::Succeeded, 0, "修改成功!"));
  // An unchanged step is exported as "参数未变，无需修改" in place of its message, while its state remains
  // 成功.
  door.unchanged = true;
  TargetResult back = Ran(done, TargetStatus::Succeeded, 0, "back after 4.5 s");
  // Waiting for a terminal yields no return code, so the one set by Ran is cleared; otherwise the
  // result would carry a 0 that no terminal sent.
  back.code.reset();
  FleetRow first = CommissionRow(kPlan, done,
                                 {StepOf(Step::Verify, verified),
                                  StepOf(Step::SetAddress, Ran(done, TargetStatus::Succeeded, 0, "设置成功!")), door,
                                  StepOf(Step::Software, Ran(done, TargetStatus::Succeeded, 0, "升级成功!")),
                                  StepOf(Step::WaitBack, back)},
                                 TargetStatus::Succeeded);
  // These two values belong to the commission and not to a step. The expected row shows them as
  // "已回连" in the 回连 column and as the 4.5 seconds in the 等待回连 cell.
  first.commission->result.back = BackStatus::Back;
  first.commission->result.backAfterSeconds = 4.5;

  const Target failed = ListTarget("127.0.0.2", "2", 3);
  FleetRow second = CommissionRow(kPlan, failed,
                                  {StepOf(Step::Verify, Ran(failed, TargetStatus::Succeeded, 0, "系统验证成功!")),
                                   StepOf(Step::SetAddress, Ran(failed, TargetStatus::Failed, -1, "设置失败!")),
                                   SkippedAfter(Step::Door, failed, Step::SetAddress),
                                   SkippedAfter(Step::Software, failed, Step::SetAddress),
                                   SkippedAfter(Step::WaitBack, failed, Step::SetAddress)},
                                  TargetStatus::Failed);
  // Fills the 失败步骤 column. The return state is left unset, as the terminal never got as far as the
  // software step, so its 回连 cell is empty.
  second.commission->result.failedStep = Step::SetAddress;

  // Its type given by name; its IP is bad, so no check made it the code.
  return {first, second, RowOf(ListTarget("127.0.1", "单元门口机", 4))};
}

TEST_F(WindowRecord, CsvSpeaksTheWindowsWordsForEveryKindOfJob) {
  // The same words serve all the reports of this test, for single operations and for the
  // commission alike.
  const ReportWords words = WindowReportWords();
  const Target done = ListTarget("127.0.0.1", "2", 2);
  const Target failed = ListTarget("127.0.0.2", "2", 3);
  FleetRow setAddress = RowOf(done);
  setAddress.result = Ran(done, TargetStatus::Succeeded, 0, "设置成功!");
  setAddress.operation = Operation::SetAddress;
  FleetRow notSet = RowOf(failed);
  notSet.result = Ran(failed, TargetStatus::Failed, -1, "设置失败!");
  notSet.operation = Operation::SetAddress;
  FleetRow rebooted = RowOf(done);
  rebooted.result = Ran(done, TargetStatus::Succeeded, 0, "重启成功!");
  // The reboot itself succeeded with code 0; only the return is missing. The row must therefore
  // read 成功 and 未回连 side by side.
  rebooted.result->back = BackStatus::Missing;
  rebooted.operation = Operation::Reboot;
  // This row holds no operation, time or code of its own. The record takes operation and start
  // time from RecordedJob, leaves the code empty, and writes type "2" for the name 单元门口机.
  const FleetRow refused = RowOf(ListTarget("127.0.1", "单元门口机", 4));
  // Outside text that opens like a formula: the IP cell and the list's file name.
  const FleetRow formula = RowOf(ListTarget("=1+1", "2", 5, "@名单.csv"));

  // Whole files are compared, so column order, quoting and line ends count too. Messages with an
  // ASCII comma are quoted, while those with the full-width comma are not. An apostrophe goes
  // before =1+1 and @名单.csv, which open their cells, but not before =1+1 inside a message, nor
  // before the number -1.
  const struct {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      {"single operation: a set-address sent to both, its code a number even when negative",
       ReportText(ReportFormat::Csv, ReportRecordsOf({setAddress, notSet}, RecordedJob{Operation::SetAddress, kBegan}), words),
       "\xEF\xBB\xBF完成时间,操作,设备IP,设备类型,来源,状态,返回码,结果,回连,已设房号\r\n"
       "2024-05-01T16:30:12.345+08:00,设置房号,127.0.0.1,2,楼栋.csv 第2行,成功,0,设置成功! (0),,2010203040401\r\n"
       "2024-05-01T16:30:12.345+08:00,设置房号,127.0.0.2,2,楼栋.csv 第3行,失败,-1,设置失败! (-1),,2010203040401\r\n"},
      {"single operation: a reboot not seen back, and a row the list refused: by the job, at its start, its type's "
       "code",
       ReportText(ReportFormat::Csv, ReportRecordsOf({rebooted, refused}, RecordedJob{Operation::Reboot, kBegan}), words),
       "\xEF\xBB\xBF完成时间,操作,设备IP,设备类型,来源,状态,返回码,结果,回连\r\n"
       "2024-05-01T16:30:12.345+08:00,设备重启,127.0.0.1,2,楼栋.csv 第2行,成功,0,重启成功! (0),未回连\r\n"
       "2024-05-01T16:29:00.000+08:00,设备重启,127.0.1,2,楼栋.csv 第4行,无效,,\"IP格式错误,请重新输入! (127.0.1)\",\r\n"},
      {"cells a spreadsheet would read as formulas",
       ReportText(ReportFormat::Csv, ReportRecordsOf({formula}, RecordedJob{Operation::Verify, kBegan}), words),
       "\xEF\xBB\xBF完成时间,操作,设备IP,设备类型,来源,状态,返回码,结果,回连\r\n"
       "2024-05-01T16:29:00.000+08:00,设备验证,'=1+1,2,'@名单.csv 第5行,无效,,\"IP格式错误,请重新输入! (=1+1)\",\r\n"},
      {"commission: a column per step, each step's outcome as the list words it, a refused row at the job's start",
       ReportText(ReportFormat::Csv, kPlan, CommissionRecordsOf(CommissionRows(), kPlan, kBegan), words),
       "\xEF\xBB\xBF完成时间,设备IP,设备类型,来源,状态,失败步骤,设备验证,设置房号,修改配置,升级软件,等待回连,回连,已设房号\r\n"
       "2024-05-01T16:30:12.345+08:00,127.0.0.1,2,楼栋.csv 第2行,成功,,系统验证成功! (0)，已完成（之前）,设置成功! (0),"
       "参数未变，无需修改,升级成功! (0),已回连 4.5 秒,已回连,2010203040401\r\n"
       "2024-05-01T16:30:12.345+08:00,127.0.0.2,2,楼栋.csv 第3行,失败,设置房号,系统验证成功! (0),设置失败! (-1),"
       "“设置房号”失败，未执行,“设置房号”失败，未执行,“设置房号”失败，未执行,,2010203040401\r\n"
       "2024-05-01T16:29:00.000+08:00,127.0.1,2,楼栋.csv 第4行,无效,,\"IP格式错误,请重新输入! (127.0.1)\","
       "\"IP格式错误,请重新输入! (127.0.1)\",\"IP格式错误,请重新输入! (127.0.1)\",\"IP格式错误,请重新输入! (127.0.1)\","
       "\"IP格式错误,请重新输入! (127.0.1)\",,\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the expected side is converted; the report already shows the zone of the computer it
    // runs on.
    EXPECT_EQ(c.text, InTestZone(c.expected));
  }
}

TEST_F(WindowRecord, JsonKeepsItsKeysAndTakesTheWindowsWords) {
  const ReportWords words = WindowReportWords();
  const Target done = ListTarget("127.0.0.1", "2", 2);
  FleetRow setAddress = RowOf(done);
  setAddress.result = Ran(done, TargetStatus::Succeeded, 0, "设置成功!");
  setAddress.operation = Operation::SetAddress;
  // The report is parsed again and looked up by path, so layout and key order do not matter here.
  // The keys stay English while the values are in the window's words.
  const nlohmann::json single = nlohmann::json::parse(ReportText(
      ReportFormat::Json,
      ReportRecordsOf({setAddress, RowOf(ListTarget("127.0.1", "单元门口机", 4))}, RecordedJob{Operation::SetAddress, kBegan}),
      words));
  const nlohmann::json commission = nlohmann::json::parse(
      ReportText(ReportFormat::Json, kPlan, CommissionRecordsOf(CommissionRows(), kPlan, kBegan), words));

  const struct {
    const char* what;
    // A reference, so the table does not copy a whole document for each row. Both documents are
    // locals of this test and outlive the loop.
    const nlohmann::json& document;
    const char* pointer;
    // A braced list of strings, as given for /plan, becomes a JSON array, so the order of the five
    // steps is compared too.
    nlohmann::json expected;
  } cases[] = {
      {"the job's operation", single, "/operation", "设置房号"},
      {"a record's operation", single, "/records/0/operation", "设置房号"},
      {"state", single, "/records/0/status", "成功"},
      {"message with its code", single, "/records/0/message", "设置成功! (0)"},
      {"where it was named", single, "/records/0/source", "楼栋.csv 第2行"},
      {"local time", single, "/records/0/time", InTestZone(kFinishedText)},
      {"address sent", single, "/records/0/address", "2010203040401"},
      {"refused: the job's operation", single, "/records/1/operation", "设置房号"},
      {"refused: the job's start", single, "/records/1/time", InTestZone(kBeganText)},
      {"refused: its type's code", single, "/records/1/type", "2"},
      {"refused: state", single, "/records/1/status", "无效"},
      {"refused: why", single, "/records/1/message", "IP格式错误,请重新输入! (127.0.1)"},
      {"plan", commission, "/plan", {"设备验证", "设置房号", "修改配置", "升级软件", "等待回连"}},
      {"state", commission, "/records/0/status", "成功"},
      {"back", commission, "/records/0/back", "已回连"},
      {"local time", commission, "/records/0/time", InTestZone(kFinishedText)},
      {"a step", commission, "/records/0/steps/2/step", "修改配置"},
      {"a step's outcome", commission, "/records/0/steps/2/outcome", "参数未变，无需修改"},
      {"a step's state", commission, "/records/0/steps/2/status", "成功"},
      {"the failed step", commission, "/records/1/failedStep", "设置房号"},
      {"a step skipped after it", commission, "/records/1/steps/2/failedStep", "设置房号"},
      {"a step's message", commission, "/records/1/steps/2/message", "“设置房号”失败，未执行"},
      {"refused: why", commission, "/records/2/message", "IP格式错误,请重新输入! (127.0.1)"},
      {"refused: the job's start", commission, "/records/2/time", InTestZone(kBeganText)},
      {"refused: its type's code", commission, "/records/2/type", "2"},
      {"counts stay numbers", commission, "/summary/refused", 1},
  };
  for (const auto& c : cases) {
    // The pointer is part of the trace because labels such as "state" occur for both documents.
    SCOPED_TRACE(std::string(c.what) + " " + c.pointer);
    // at() throws when the path does not exist, so a renamed or dropped key fails the test instead
    // of comparing as null. Indexes count from 0: in /records/1/steps/2 the step is the door, the
    // first one skipped after the address failed at index 1.
    EXPECT_EQ(c.document.at(nlohmann::json::json_pointer(c.pointer)), c.expected);
  }
}

}  // namespace
