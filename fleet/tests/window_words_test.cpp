// The two wordings of the engine's typed reasons: halvanectl's English exactly as it has always printed
// them, and the fleet window's Chinese; both from the same types, read from real lists, results and scans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operation_inputs.h"
#include "scan.h"
#include "target_loader.h"
#include "target_validation.h"
#include "window_words.h"

namespace {

// Every list in these tests is read through this request. needsAddress is true just for the table
// of bad rows, whose address columns are under test; the other lists pass false, so a file holding
// nothing but an ip column still gives a usable row.
TargetRequest Request(bool needsAddress) {
  TargetRequest request;
  request.defaultType = "2";
  request.needsAddress = needsAddress;
  return request;
}

// A bad row does not fail the list: it stays in its place as a target carrying its own fault, so
// one reading of nine rows yields nine targets and the list's fault stays None.
TEST(TargetFaultWords, EachBadRowOfAListInBothLanguages) {
  const std::string text =
      "ip,type,area,building,unit,room,device number\n"
      ",2,01,01,01,0101,01\n"                     // line 2
      "127.0.0,2,01,01,01,0101,01\n"              // 3
      "127.0.0.3,9,01,01,01,0101,01\n"            // 4
      "127.0.0.4,2,01,0x,01,0101,01\n"            // 5
      "127.0.0.5,2,01,01,01,01010101,01\n"        // 6
      "127.0.0.6,2,01,01,01,0101,01,extra\n"      // 7
      "127.0.0.7,2,01,01,01,0101,01\n"            // 8
      "127.0.0.07,2,01,01,01,0101,01\n"           // 9
      "127.0.0.8,2,01,01,01,0101,设备\n";         // 10
  const TargetList list = ReadTargetList(text, "名单.csv", Request(true));
  ASSERT_EQ(list.fault.problem, ListProblem::None);
  // This must be an ASSERT: the loop below indexes expected with the target's position, and a
  // longer list would read past the end of the table.
  ASSERT_EQ(list.targets.size(), 9u);
  const struct {
    TargetProblem problem;
    const char* english;
    const char* chinese;
  } expected[] = {
      {TargetProblem::EmptyIp, "请输入终端IP地址!", "请输入终端IP地址!"},
      {TargetProblem::BadIp, "IP格式错误,请重新输入! (127.0.0)", "IP格式错误,请重新输入! (127.0.0)"},
      {TargetProblem::UnknownType, "device type '9' is none of 1/2/3/6/7 or 室内分机/单元门口机/别墅机/保安机/围墙机",
       "设备类型错误 (9),应为室内分机/单元门口机/别墅机/保安机/围墙机!"},
      {TargetProblem::AddressNotNumber, "building '0x' is not a number", "栋应为数字 (0x)!"},
      {TargetProblem::AddressTooLong, "address text 20101010101010101 has 17 characters, at most 15 fit",
       "房号过长,请检查输入! (20101010101010101: 17 位,最多 15 位)"},
      {TargetProblem::ExtraFields, "has 8 fields, the header names 7", "该行有 8 列,表头只有 7 列!"},
      {TargetProblem::None, "", ""},
      {TargetProblem::Duplicate, "duplicate of line 8", "与第8行的IP重复!"},
      {TargetProblem::AddressNotNumber, "device number '设备' is not a number", "设备编号应为数字 (设备)!"},
  };
  for (std::size_t i = 0; i < list.targets.size(); ++i) {
    const Target& target = list.targets[i];
    SCOPED_TRACE(target.source);
    EXPECT_EQ(target.fault.problem, expected[i].problem);
    EXPECT_EQ(target.error, expected[i].english);
    // The window's words are given the typed fault and the English text together; the text matters
    // where the fault itself says nothing, as the kept words in the next test show. For the good
    // row both are empty, and so is the result.
    EXPECT_EQ(WindowFaultWords(target.fault, target.error), expected[i].chinese);
  }
}

// The faults are built by hand, because a duplicate of a target outside the list cannot come from
// reading a single file.
TEST(TargetFaultWords, ADuplicateOfATargetNamedElsewhereNamesItsSource) {
  TargetFault added;
  added.problem = TargetProblem::Duplicate;
  added.text = "added";
  EXPECT_EQ(TargetFaultText(added), "duplicate of added");
  EXPECT_EQ(WindowFaultWords(added), "与添加的IP重复!");
  TargetFault otherFile = added;
  otherFile.text = "a.csv line 4";
  otherFile.count = 4;
  EXPECT_EQ(TargetFaultText(otherFile), "duplicate of a.csv line 4");
  EXPECT_EQ(WindowFaultWords(otherFile), "与a.csv 第4行的IP重复!");
  // A journal written before faults were recorded: the words it kept.
  EXPECT_EQ(WindowFaultWords(TargetFault{}, "kept words"), "kept words");
}

TEST(ListFaultWords, EachListThatCannotBeUsedInBothLanguages) {
  const struct {
    const char* text;
    ListProblem problem;
    const char* english;
    const char* chinese;
  } cases[] = {
      {"", ListProblem::Empty, "名单.csv: empty (no header row, no terminal rows)", "名单.csv: 文件为空,没有表头和终端!"},
      {"\r\n\r\n", ListProblem::OnlyBlankLines, "名单.csv: only blank lines (no header row, no terminal rows)",
       "名单.csv: 只有空行,没有表头和终端!"},
      {"\nip,IP\n127.0.0.1,127.0.0.2\n", ListProblem::ColumnNamedTwice, "名单.csv line 2: column 'IP' is named twice",
       "名单.csv 第2行: 列“IP”重复!"},
      {"type,area\n2,01\n", ListProblem::NoIpColumn,
       "名单.csv line 1: the header names no ip column (columns: ip, type, area, building, unit, room, device number)",
       "名单.csv 第1行: 表头中没有IP列 (列名: 设备IP, 设备类型, 区, 栋, 单元, 房号, 设备编号)!"},
      {"ip\n127.0.0.1\n\"127.0.0.2\n", ListProblem::UnclosedQuote, "名单.csv: line 3: a quoted field is not closed",
       "名单.csv: 第3行的引号没有结束!"},
      {"ip,type\r\n", ListProblem::OnlyHeader, "名单.csv: no terminal rows (only a header)", "名单.csv: 只有表头,没有终端!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    const TargetList list = ReadTargetList(c.text, "名单.csv", Request(false));
    EXPECT_EQ(list.fault.problem, c.problem);
    EXPECT_TRUE(list.targets.empty());
    // The text is read a second time through the other entry point, which returns the English
    // words as its error instead of a typed fault; both readings must agree about the same file.
    EXPECT_EQ(ParseTargetList(c.text, "名单.csv", Request(false)).error(), c.english);
    EXPECT_EQ(WindowListFaultWords(list.fault, "名单.csv"), c.chinese);
  }
}

// Sets just the three values that every outcome here has in common. Cause, skip reason, deadline
// and fault keep their defaults, so each special case below must set its own. A result without a
// code, such as a skipped or refused one, passes nullopt and gets no number in brackets.
TargetResult Finished(TargetStatus status, const char* message, std::optional<std::int32_t> code) {
  TargetResult result;
  result.status = status;
  result.message = message;
  result.code = code;
  return result;
}

TEST(ResultWords, TheWindowSaysEveryOutcomeInChinese) {
  // The message carries an English tail about the deadline, which must not reach the window. The
  // expected words are instead made up of the dialog's words, the code -2 and the 3.0 seconds.
  TargetResult deadline = Finished(TargetStatus::Failed, "连接验证失败! (exchange deadline of 3.0 s reached)", -2);
  deadline.cause = FailureCause::DeadlineReached;
  deadline.deadlineSeconds = 3.0;
  deadline.dialogWords = "连接验证失败!";
  // A failed connection has the code -1 too, so the cause is what separates a fault of this
  // computer from a terminal that did not answer.
  TargetResult local = Finished(TargetStatus::Failed, "local error: no socket could be created on this computer", -1);
  local.cause = FailureCause::LocalError;
  // The message is made from the same reason and count as the typed fields, so the two cannot
  // disagree within a case.
  auto skipped = [](SkipReason reason, std::size_t haltedAfter) {
    TargetResult result = Finished(TargetStatus::Skipped, "", std::nullopt);
    result.skip = reason;
    result.haltedAfter = haltedAfter;
    result.message = SkipText(reason, haltedAfter);
    return result;
  };
  TargetResult refused = Finished(TargetStatus::Refused, "has 3 fields, the header names 2", std::nullopt);
  refused.target.fault.problem = TargetProblem::ExtraFields;
  refused.target.fault.count = 3;
  refused.target.fault.limit = 2;
  // The earlier flag leaves the wording as it is: the expected words are the plain message and
  // code, as for a success of this run.
  TargetResult earlier = Finished(TargetStatus::Succeeded, "重启成功!", 0);
  earlier.earlier = true;
  const struct {
    const char* what;
    TargetResult result;
    const char* words;
  } cases[] = {
      {"success", Finished(TargetStatus::Succeeded, "系统验证成功!", 0), "系统验证成功! (0)"},
      {"no connection", Finished(TargetStatus::Failed, "连接验证失败!", -1), "连接验证失败! (-1)"},
      {"deadline reached", deadline, "连接验证失败! (-2)，已达单台时限 3.0 秒"},
      {"no socket here", local, "本机无法建立网络连接! (-1)"},
      {"interrupted", skipped(SkipReason::Interrupted, 0), "已停止，未执行"},
      {"canary failed", skipped(SkipReason::CanaryFailed, 0), "先行台数中有失败，未执行"},
      {"halted after 12", skipped(SkipReason::HaltedAfter, 12), "失败12台后停止，未执行"},
      {"journal failed", skipped(SkipReason::JournalFailed, 0), "日志写入失败，未执行"},
      {"job could not begin", skipped(SkipReason::NotStarted, 0), "任务未能开始，未执行"},
      {"never run", skipped(SkipReason::NotRun, 0), "未执行"},
      {"refused", refused, "该行有 3 列,表头只有 2 列!"},
      {"done earlier", earlier, "重启成功! (0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WindowResultWords(c.result), c.words);
  }
  // halvanectl's words for the same skips, as its tests and scripts read them.
  EXPECT_EQ(SkipText(SkipReason::HaltedAfter, 12), "skipped: halted after 12 failures");
  // A count of 0 is passed for the reasons that have none, and their words show no number;
  // HaltedAfter is the one that prints it.
  EXPECT_EQ(SkipText(SkipReason::Interrupted, 0), "skipped: interrupted");
  EXPECT_EQ(SkipText(SkipReason::CanaryFailed, 0), "skipped: the canary group failed");
  EXPECT_EQ(SkipText(SkipReason::JournalFailed, 0), "skipped: the journal could not be written");
  EXPECT_EQ(SkipText(SkipReason::NotRun, 0), "not run");
}

TEST(SourceAndTypeWords, NameTheRowByItsLineAndEveryTypeByTheDialogsName) {
  const TargetList list = ReadTargetList("ip\n\n127.0.0.1\n", "名单 line 9.csv", Request(false));
  ASSERT_EQ(list.targets.size(), 1u);
  // The line comes from the target, not from its text: a file name holding " line " changes nothing.
  EXPECT_EQ(WindowSourceWords(list.targets[0]), "名单 line 9.csv 第3行");
  // A target that came from no file has a bare source word, which is translated whole and gets no
  // line number.
  Target added;
  added.source = "added";
  EXPECT_EQ(WindowSourceWords(added), "添加");
  Target scanned;
  scanned.source = "scan";
  EXPECT_EQ(WindowSourceWords(scanned), "扫描");

  // A type may be given by its number or by its Chinese name. An unknown one is shown in brackets
  // so that the user can find it, and the brackets are dropped when the text is empty.
  const std::pair<const char*, const char*> types[] = {
      {"1", "室内分机"}, {"2", "单元门口机"}, {"3", "别墅机"},   {"6", "保安机"},
      {"7", "围墙机"},   {"别墅机", "别墅机"}, {"9", "未知类型 (9)"}, {"", "未知类型"},
  };
  for (const auto& [text, name] : types) EXPECT_EQ(WindowTypeWords(text), name) << text;
}

TEST(InputFaultWords, EachBadSharedInputIsFoundOnceAndWordedByEachFrontEnd) {
  // The arguments are all plain strings, so a swapped pair would still compile: the order is
  // level, unlock delay, mode, sensor delay.
  auto door = [](const char* level, const char* unlockDelay, const char* mode, const char* sensorDelay) {
    InputTexts texts;
    texts.unlockLevel = level;
    texts.unlockDelay = unlockDelay;
    texts.sensorMode = mode;
    texts.sensorDelay = sensorDelay;
    return texts;
  };
  auto card = [](const std::string& number) {
    InputTexts texts;
    texts.cardNumber = number;
    return texts;
  };
  // The cases sit on both sides of each limit: delays of 150 and 99 pass while 151 and 0 fail, and
  // 421 digits are one more than a card number may have. The window answers several different
  // faults with the same short words, which is why the problem is compared as well.
  const struct {
    Operation operation;
    InputTexts texts;
    InputProblem problem;
    std::string halvanectl;
    std::string window;
  } cases[] = {
      {Operation::DoorSet, door("1", "10", "0", "20"), InputProblem::None, "", ""},
      {Operation::DoorSet, door("高电平", "150", "启用", "99"), InputProblem::None, "", ""},
      {Operation::DoorSet, door("1", "151", "0", "20"), InputProblem::DoorDelays,
       "参数错误! (开锁延时 1-150, 门磁延时 1-99)", "参数错误!"},
      {Operation::DoorSet, door("1", "10", "0", "0"), InputProblem::DoorDelays,
       "参数错误! (开锁延时 1-150, 门磁延时 1-99)", "参数错误!"},
      {Operation::DoorSet, door("-1", "10", "0", "20"), InputProblem::UnlockLevel,
       "--unlock-level '-1' is none of 0, 1, 低电平, 高电平", "参数错误!"},
      {Operation::DoorSet, door("0", "10", "2", "20"), InputProblem::SensorMode,
       "--sensor-mode '2' is none of 0, 1, 禁用, 启用", "参数错误!"},
      {Operation::AddCard, card(""), InputProblem::CardEmpty, "卡号为空,请输入卡号!", "卡号为空,请输入卡号!"},
      {Operation::AddCard, card(std::string(421, '7')), InputProblem::CardTooLong,
       "卡号过长,请检查输入! (card number too long: at most 420 characters fit the message)", "卡号过长,请检查输入!"},
      {Operation::DeleteCard, card("\xff"), InputProblem::CardNotText, "card number is not valid UTF-8", "参数错误!"},
      {Operation::AddCard, card("12345678"), InputProblem::None, "", ""},
      {Operation::Reboot, card(""), InputProblem::None, "", ""},  // takes no input, so none is checked
  };
  for (const auto& c : cases) {
    // The check runs once and its typed fault feeds both wordings, so the two front ends cannot
    // differ about what is wrong, just about how it is said.
    const InputFault fault = CheckInputTexts(c.operation, c.texts);
    EXPECT_EQ(fault.problem, c.problem) << c.window;
    EXPECT_EQ(InputFaultWords(c.operation, fault), c.halvanectl);
    EXPECT_EQ(WindowInputWords(c.operation, fault), c.window);
  }
  // This fault is built by hand, with no file looked for. The operation chooses the noun: a
  // missing upgrade file for one, a missing network table for the other.
  const InputFault missing{InputProblem::FileMissing, "/tmp/无.bin", 0};
  EXPECT_EQ(WindowInputWords(Operation::UpgradeSoftware, missing), "升级文件不存在!/tmp/无.bin");
  EXPECT_EQ(InputFaultWords(Operation::UpgradeNetwork, missing), "网络配置表不存在!/tmp/无.bin");
}

TEST(ScanWords, TheWindowCountsHowTheAddressesEndedAndSaysWhyAScanWasIncomplete) {
  // Seven numbers of one type follow each other, so their order is all that tells them apart: the
  // four ways an address ended, then the two failures on this computer's side, then the dropped
  // packets.
  auto sweep = [](std::uint64_t refused, std::uint64_t silent, std::uint64_t unreachable, std::uint64_t unanswered,
                  std::uint64_t systemRefused, std::uint64_t noRoute, std::uint64_t overflows) {
    SweepResult made;
    made.refused = refused;
    made.silent = silent;
    made.unreachable = unreachable;
    made.unanswered = unanswered;
    made.systemRefused = systemRefused;
    made.noRoute = noRoute;
    made.neighbourOverflows = overflows;
    // The total is the same in each case, and whatever the counts leave over stands for terminals.
    // The second case fills it exactly: 250 + 3 + 2 + 1 = 256.
    made.addresses = 256;
    return made;
  };
  // No route and refused here are left out of the counts and summed in the shortfall, 56 + 1 = 57.
  // Silence is an ordinary ending until the neighbour table overflows; then the 8 silent addresses
  // become doubtful. An overflow with no silent address casts doubt on nothing.
  const struct {
    const char* what;
    SweepResult sweep;
    const char* counts;
    const char* shortfall;
  } cases[] = {
      {"every address a terminal", sweep(0, 0, 0, 0, 0, 0, 0), "", ""},
      {"every kind of answer", sweep(250, 3, 2, 1, 0, 0, 0), "拒绝连接 250，无应答 3，无ARP应答 2，已连接未应答 1", ""},
      {"silence alone", sweep(0, 5, 0, 0, 0, 0, 0), "无应答 5", ""},
      {"no route and refused here", sweep(190, 0, 0, 0, 1, 56, 0), "拒绝连接 190",
       "57 个地址未能如实探测：无路由 56，本机拒绝 1（本机没有可用的套接字、缓冲区或端口）"},
      {"silent while the neighbour table overflowed", sweep(0, 8, 0, 0, 0, 0, 12), "无应答 8",
       "8 个地址未能如实探测：无应答 8（邻居表已满，系统丢弃了 12 个数据包，其中可能有终端）"},
      {"an overflow without silence", sweep(4, 0, 0, 0, 0, 0, 12), "拒绝连接 4", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WindowSweepCountsWords(c.sweep), c.counts);
    EXPECT_EQ(WindowSweepShortfallWords(c.sweep), c.shortfall);
    // halvanectl calls the same scans incomplete.
    EXPECT_EQ(SweepShortfall("r", c.sweep).empty(), std::string(c.shortfall).empty());
  }
}

}  // namespace

// The question before a job that changes terminals: what it does, on how many, and what it leaves alone.
TEST(WindowJobQuestion, NamesTheWorkAndOnlyTheCountsThatAreNotZero) {
  // The work is a std::string and not a literal because one case gets it from WindowPlanWords at
  // run time.
  struct Case {
    std::string what;
    std::size_t count, doneEarlier, held;
    const char* question;
  };
  // The plan names three steps, yet its words list four: waiting for the terminals to return is
  // added to the steps. Earlier and held terminals each get a bracketed clause of their own and
  // are not part of the first count.
  const Case cases[] = {
      {"设备重启", 3, 0, 0, "将对 3 台终端执行 设备重启，是否继续？"},
      {"设备重启", 2, 4, 1,
       "将对 2 台终端执行 设备重启（另有 4 台已在之前完成，不再发送）（另有 1 台上次中断时结果不明，不重发），是否继续？"},
      {WindowPlanWords(*ParseSteps("set-address,door,software")), 40, 0, 0,
       "将对 40 台终端执行 一键开通（设置房号、修改配置、升级软件、等待回连），是否继续？"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    EXPECT_EQ(WindowJobQuestion(c.what, c.count, c.doneEarlier, c.held), c.question);
  }
}
