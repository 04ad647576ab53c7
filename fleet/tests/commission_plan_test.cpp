// A commission's plan and rows: --steps read into the fixed order, the first unfinished step of a row, each
// row's door values from its cells over the job's, and a commission's journal read back by hand.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commission.h"
#include "journal.h"
#include "target_loader.h"
#include "target_validation.h"
#include "window_words.h"

using protocol::Expected;

namespace {

TEST(ParseSteps, PutsTheChosenStepsInTheFixedOrderAndAddsTheWait) {
  struct Case {
    const char* list;
    const char* plan;   // the steps read, as StepList writes them; empty: refused
    const char* error;  // part of the refusal
  };
  const Case cases[] = {
      {"verify", "verify", ""},
      {"door,verify,sync-time", "verify,sync-time,door", ""},
      {"software,set-address", "set-address,software,wait-back", ""},
      {"network", "network,wait-back", ""},
      {" verify , ftp ", "verify,ftp", ""},
      {"verify,verify", "verify", ""},
      {"verify,wait-back", "verify", ""},  // nothing pushed: nothing to wait for
      {"all", "verify,set-address,sync-time,door,ftp,network,software,wait-back", ""},
      {"verify,reboot", "", "unknown step 'reboot'"},
      {"verify,,door", "", "an empty step name"},
      {"", "", "an empty step name"},
      {"wait-back", "", "wait-back alone"},
      {"Verify", "", "unknown step 'Verify'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const Expected<Plan> plan = ParseSteps(c.list);
    if (*c.plan == '\0') {
      ASSERT_FALSE(plan);
      EXPECT_NE(plan.error().find(c.error), std::string::npos) << plan.error();
      continue;
    }
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(StepList(*plan), c.plan);
  }
}

TEST(FirstUnfinishedStep, IsWhereARetryOfTheRowBegins) {
  const Plan plan = *ParseSteps("verify,door,software");
  Target target;
  target.ip = "127.0.0.1";
  CommissionResult result = FreshCommissionResult(plan, target);
  EXPECT_EQ(FirstUnfinishedStep(plan, result), Step::Verify);
  result.steps[0].result.status = TargetStatus::Succeeded;
  EXPECT_EQ(FirstUnfinishedStep(plan, result), Step::Door);
  result.steps[1].result.status = TargetStatus::Failed;
  EXPECT_EQ(FirstUnfinishedStep(plan, result), Step::Door);
  result.steps[1].result.status = TargetStatus::Succeeded;
  result.steps[2].result.status = TargetStatus::Succeeded;
  EXPECT_EQ(FirstUnfinishedStep(plan, result), Step::WaitBack);
  result.back = BackStatus::Missing;
  EXPECT_EQ(FirstUnfinishedStep(plan, result), Step::WaitBack);
  result.back = BackStatus::Back;
  EXPECT_EQ(FirstUnfinishedStep(plan, result), std::nullopt);
}

TEST(StepWords, EveryStepHasItsNameAndItsChineseLabel) {
  const char* labels[] = {"设备验证", "设置房号", "时间同步", "修改配置", "启用FTP", "升级网络", "升级软件", "等待回连"};
  const char* names[] = {"verify", "set-address", "sync-time", "door", "ftp", "network", "software", "wait-back"};
  for (std::size_t i = 0; i < kStepCount; ++i) {
    EXPECT_EQ(StepLabel(kAllSteps[i]), labels[i]);
    EXPECT_EQ(StepName(kAllSteps[i]), names[i]);
    EXPECT_EQ(StepNamed(names[i]), kAllSteps[i]);
  }
  EXPECT_EQ(SkipText(SkipReason::EarlierStepFailed, 0, Step::Door), "skipped: step door failed");
  EXPECT_EQ(WindowSkipWords(SkipReason::EarlierStepFailed, 0, Step::SetAddress), "“设置房号”失败，未执行");
}

// What the window asks for and halvanectl checks each target for: one rule for a single operation and for
// a plan, from the operations' own inputs.
TEST(NeededInputs, ComeFromTheStepsOperations) {
  struct Case {
    const char* steps;  // a plan, or nullptr for the operation alone
    Operation operation;
    const char* needed;  // a = address, d = door, c = card, s = software, n = network
  };
  const Case cases[] = {
      {nullptr, Operation::Verify, ""},        {nullptr, Operation::SetAddress, "a"},
      {nullptr, Operation::DoorSet, "d"},      {nullptr, Operation::DoorGet, ""},
      {nullptr, Operation::AddCard, "c"},      {nullptr, Operation::DeleteCard, "c"},
      {nullptr, Operation::UpgradeSoftware, "s"}, {nullptr, Operation::UpgradeNetwork, "n"},
      {"verify,sync-time,ftp", Operation::Verify, ""},
      {"set-address,door", Operation::Verify, "ad"},
      {"all", Operation::Verify, "adsn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps ? c.steps : std::string(TextsOf(c.operation).name));
    const NeededInputs needed = c.steps ? InputsNeededBy(*ParseSteps(c.steps)) : InputsNeededBy(c.operation);
    std::string letters;
    if (needed.address) letters += 'a';
    if (needed.door) letters += 'd';
    if (needed.card) letters += 'c';
    if (needed.software) letters += 's';
    if (needed.network) letters += 'n';
    EXPECT_EQ(letters, c.needed);
  }
}

// A commission resumed after a kill sends every step in flight again (its journal holds no "in doubt" for a
// plan): that is right only while no step is an operation that must not be done twice. A step that is would
// need its row held in doubt as a single operation's is.
TEST(StepRepeat, EveryStepInFlightAtAKillMayBeSentAgain) {
  for (const Step step : kAllSteps) {
    SCOPED_TRACE(std::string(StepName(step)));
    const std::optional<Operation> operation = OperationOf(step);
    if (step == Step::WaitBack) continue;  // verifies only
    ASSERT_TRUE(operation);
    EXPECT_NE(WhenInDoubtOf(*operation), WhenInDoubt::Hold);
  }
}

// The window asks before a plan that changes a terminal, and only then.
TEST(PlanChanges, OnlyVerificationAndTheWaitChangeNothing) {
  const struct {
    std::vector<Step> steps;
    bool changes;
  } cases[] = {
      {{Step::Verify}, false},
      {{Step::Verify, Step::SyncTime}, true},
      {{Step::Door}, true},
      {{Step::Ftp}, true},
      {{Step::Verify, Step::Software}, true},  // the wait comes with the push
      {{}, false},
  };
  for (const auto& c : cases) {
    const Plan plan = MakePlan(c.steps);
    EXPECT_EQ(ChangesTerminals(plan), c.changes) << StepList(plan);
  }
}

TargetRequest DoorRequest(DoorTexts defaults) {
  TargetRequest request;
  request.defaultType = "2";
  request.needsDoor = true;
  request.defaultDoor = std::move(defaults);
  return request;
}

TEST(DoorColumns, EachRowsCellsOverTheJobsValuesCheckedByTheDialogsRules) {
  const std::string text =
      "ip,开锁电平,unlock delay,门磁控制,Sensor Delay\n"
      "127.0.0.1,,,,\n"                 // 2: the job's values
      "127.0.0.2,高电平,150,启用,99\n"  // 3: its own, at the ranges' ends
      "127.0.0.3,0,1,,\n"               // 4: some of each
      "127.0.0.4,1,151,1,10\n"          // 5: the unlock delay beyond its range
      "127.0.0.5,2,30,1,10\n"           // 6: no such level
      "127.0.0.6,1,30,开,10\n"          // 7: no such mode
      "127.0.0.7,1,30,1,0\n"            // 8: the sensor delay below its range
      "127.0.0.8,1,0030,1,10\n";        // 9: four characters, more than the dialog's field holds
  const TargetList list = ReadTargetList(text, "楼.csv", DoorRequest({"低电平", "20", "禁用", "5"}));
  ASSERT_EQ(list.fault.problem, ListProblem::None);
  ASSERT_EQ(list.targets.size(), 8u);
  const struct {
    std::int32_t level, delay, mode, sensorDelay;  // the parameters, when the row is good
    TargetProblem problem;
    const char* english;
    const char* chinese;
  } expected[] = {
      {0, 20, 0, 5, TargetProblem::None, "", ""},
      {1, 150, 1, 99, TargetProblem::None, "", ""},
      {0, 1, 0, 5, TargetProblem::None, "", ""},
      {0, 0, 0, 0, TargetProblem::DoorValueBad, "unlock delay '151' is not 1-150", "开锁延时错误 (151)!"},
      {0, 0, 0, 0, TargetProblem::DoorValueBad, "unlock level '2' is not 0, 1, 低电平 or 高电平", "开锁电平错误 (2)!"},
      {0, 0, 0, 0, TargetProblem::DoorValueBad, "sensor mode '开' is not 0, 1, 禁用 or 启用", "门磁控制错误 (开)!"},
      {0, 0, 0, 0, TargetProblem::DoorValueBad, "sensor delay '0' is not 1-99", "门磁延时错误 (0)!"},
      {0, 0, 0, 0, TargetProblem::DoorValueBad, "unlock delay '0030' is not 1-150", "开锁延时错误 (0030)!"},
  };
  for (std::size_t i = 0; i < list.targets.size(); ++i) {
    const Target& target = list.targets[i];
    SCOPED_TRACE(target.source);
    EXPECT_EQ(target.fault.problem, expected[i].problem);
    EXPECT_EQ(target.error, expected[i].english);
    EXPECT_EQ(WindowFaultWords(target.fault, target.error), expected[i].chinese);
    if (expected[i].problem != TargetProblem::None) {
      EXPECT_FALSE(target.door);
      continue;
    }
    ASSERT_TRUE(target.door);
    EXPECT_EQ(target.door->unlockLevel, expected[i].level);
    EXPECT_EQ(target.door->unlockDelay, expected[i].delay);
    EXPECT_EQ(target.door->sensorMode, expected[i].mode);
    EXPECT_EQ(target.door->sensorDelay, expected[i].sensorDelay);
  }
}

TEST(DoorColumns, AValueNeitherTheRowNorTheJobGivesRefusesTheRow) {
  const std::string text = "ip,unlock delay\n127.0.0.1,30\n127.0.0.2,\n";
  const TargetList list = ReadTargetList(text, "楼.csv", DoorRequest({"1", "", "0", "10"}));
  ASSERT_EQ(list.targets.size(), 2u);
  EXPECT_EQ(list.targets[0].error, "");
  EXPECT_EQ(list.targets[1].fault.problem, TargetProblem::DoorValueMissing);
  EXPECT_EQ(list.targets[1].error, "no unlock delay: give the column a value or --unlock-delay");
  EXPECT_EQ(WindowFaultWords(list.targets[1].fault), "缺少开锁延时!");

  // A job that sets no doors reads no door cells at all.
  TargetRequest plain = DoorRequest({});
  plain.needsDoor = false;
  const TargetList read = ReadTargetList("ip,unlock delay\n127.0.0.1,bad\n", "楼.csv", plain);
  ASSERT_EQ(read.targets.size(), 1u);
  EXPECT_EQ(read.targets[0].error, "");
  EXPECT_FALSE(read.targets[0].door);
}

// A commission of two terminals, written by hand: target 0 finished verify and door (unchanged), its
// software push began and the run ended; target 1 finished verify, failed its door step.
const char kCommissionJournal[] =
    R"({"kind":"halvanectl journal","version":3,"operation":"commission","plan":"verify,door,software,wait-back",)"
    R"("networkFile":"","inputs":{"file":"image.dd","unlockLevel":"1","unlockDelay":"30","sensorMode":"0",)"
    R"("sensorDelay":"10","cardNumber":""},"ports":[9000,9001],"policy":{"jobs":4,"canary":0,"haltAfter":0,)"
    R"("waitBackMs":60000,"backDelayMs":0,"exchangeTimeoutMs":0},"fileStamp":{"size":3,"crc32":1},"targets":[)"
    R"({"source":"b.csv line 2","line":2,"ip":"127.0.1.1","type":"2","address":["","","","",""],"error":"","door":[30,1,10,0]},)"
    R"({"source":"b.csv line 3","line":3,"ip":"127.0.1.2","type":"2","address":["","","","",""],"error":"","door":[40,0,10,1]}]})"
    "\n"
    R"({"index":0,"ip":"127.0.1.1","step":"verify","status":"ok","code":0,"message":"系统验证成功!","time":"2024-05-01T08:30:12Z"})"
    "\n"
    R"({"index":1,"ip":"127.0.1.2","step":"verify","status":"ok","code":0,"message":"系统验证成功!","time":"2024-05-01T08:30:12Z"})"
    "\n"
    R"({"index":0,"ip":"127.0.1.1","step":"door","status":"ok","code":0,"unchanged":true,"message":"unchanged","time":"2024-05-01T08:30:13Z"})"
    "\n"
    R"({"index":1,"ip":"127.0.1.2","step":"door","status":"failed","code":-2,"message":"设置失败!","time":"2024-05-01T08:30:13Z"})"
    "\n"
    R"({"index":0,"ip":"127.0.1.1","event":"upload started","step":"software","time":"2024-05-01T08:30:14Z"})"
    "\n";

Expected<JournalContents> Read(const std::string& text) {
  std::istringstream in(text);
  return ReadJournal(in, "job.journal");
}

TEST(CommissionJournal, KeepsEachFinishedStepAndEachRowsDoorValues) {
  const Expected<JournalContents> read = Read(kCommissionJournal);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->job.plan);
  EXPECT_EQ(StepList(*read->job.plan), "verify,door,software,wait-back");
  ASSERT_TRUE(read->job.targets[1].door);
  EXPECT_EQ(read->job.targets[1].door->unlockDelay, 40);
  EXPECT_EQ(read->job.targets[1].door->sensorMode, 1);
  ASSERT_EQ(read->steps.size(), 2u);
  EXPECT_EQ(FirstUnfinishedStep(*read->job.plan, read->steps[0]), Step::Software);
  EXPECT_TRUE(read->steps[0].steps[1].unchanged);
  EXPECT_EQ(FirstUnfinishedStep(*read->job.plan, read->steps[1]), Step::Door);
  EXPECT_EQ(read->inDoubt, (std::vector<bool>{true, false}));
  EXPECT_FALSE(read->done[0]);

  // The push accepted and the terminal back: target 0 is done, as a single operation's target would be.
  const std::string more =
      R"({"index":0,"ip":"127.0.1.1","step":"software","status":"ok","code":0,"message":"ok","time":"2024-05-01T08:30:20Z"})"
      "\n"
      R"({"index":0,"ip":"127.0.1.1","event":"back","back":"back","backAfterSeconds":4.5,"time":"2024-05-01T08:30:30Z"})"
      "\n";
  const Expected<JournalContents> later = Read(kCommissionJournal + more);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->inDoubt, (std::vector<bool>{false, false}));
  EXPECT_EQ(FirstUnfinishedStep(*later->job.plan, later->steps[0]), std::nullopt);
  ASSERT_TRUE(later->done[0]);
  EXPECT_EQ(later->done[0]->back, BackStatus::Back);
  EXPECT_FALSE(later->done[1]);
}

TEST(CommissionJournal, RefusesAStepOutsideThePlan) {
  const std::string stray =
      R"({"index":0,"ip":"127.0.1.1","step":"sync-time","status":"ok","code":0,"message":"同步成功!","time":"2024-05-01T08:30:20Z"})"
      "\n";
  const Expected<JournalContents> read = Read(kCommissionJournal + stray);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("line 7 names no step of the plan"), std::string::npos) << read.error();
}

}  // namespace
