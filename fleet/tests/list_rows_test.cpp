// The fleet window's list as data: what a row shows, what the status line says of the whole list and of a
// scan, and what the report holds for rows never run. Expected words are the window's, written by hand.
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "list_rows.h"
#include "target_loader.h"
#include "target_validation.h"

namespace {

// Makes the row that the tests here start from: type 2, found by a scan, with no result and not
// running. The IP is put in as given and checked last, so a text such as "127.0.0" leaves its
// complaint in target.error, and that error alone makes the row show as 无效. ValidateTarget's false
// leaves the address parts out of the check, so rows without them still pass. own marks, part by
// part in AddressParts order, which of the five the list itself gave.
FleetRow Listed(const std::string& ip, std::array<bool, 5> own = {}) {
  FleetRow row;
  row.listed.target.ip = ip;
  row.listed.target.typeCode = "2";
  row.listed.target.source = "scan";
  row.listed.ownAddress = own;
  ValidateTarget(row.listed.target, false);
  return row;
}

// Takes the row by value and returns the changed copy, so a caller can wrap Listed() directly. The
// result gets its target after validation, as a job's result would. A status other than Succeeded
// gets code -1, skipped rows too; tests that care about another code build their result
// themselves.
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
  // Three numbers only, so Listed leaves an error in the row; it needs no result to count as
  // refused.
  FleetRow bad = Listed("127.0.0");
  FleetRow running = WithResult(Listed("127.0.0.2"), TargetStatus::Succeeded);
  running.running = true;  // an earlier result, and the row started again
  // One row for each state word, in the order of words below; the two arrays are compared by index
  // and must be changed together.
  const std::vector<FleetRow> rows = {
      Listed("127.0.0.1"),
      running,
      WithResult(Listed("127.0.0.3"), TargetStatus::Succeeded),
      WithResult(Listed("127.0.0.4"), TargetStatus::Failed),
      WithResult(Listed("127.0.0.5"), TargetStatus::Skipped, SkipReason::Interrupted),
      bad,
  };
  // running is looked at before the result: the second row holds a success and still reads 执行中.
  const char* const words[] = {"待执行", "执行中", "成功", "失败", "跳过", "无效"};
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(StateWord(rows[i]), words[i]) << i;

  // The six rows fall into the five counts without overlap: 1 + 1 + 1 + 1 + 2. The row started
  // again counts as left and not as done, which is why done is 1 although two rows hold a success.
  const ListCounts counts = CountList(rows);
  EXPECT_EQ(counts.done, 1u);
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.skipped, 1u);
  EXPECT_EQ(counts.refused, 1u);
  EXPECT_EQ(counts.left, 2u);  // not yet run, and running again
}

TEST(ListRows, AddressTakesTheWindowsFieldsOnlyForPartsTheListDidNotGive) {
  // The list gave the first and third parts, the window supplies the rest. Traced: type 2, then 02
  // (list), 08 (window), 03 (list), 0606 and 05 (window), joined to 2020803060605. The window's 09
  // and 07 must not show up.
  FleetRow row = Listed("127.0.0.1", {true, false, true, false, false});
  row.listed.target.address = AddressParts{"02", "", "03", "", ""};
  const AddressParts fields{"09", "08", "07", "0606", "05"};
  EXPECT_EQ(AddressWordsFor(row.listed, fields), "2020803060605");  // the type code leads
  // The row's index is zero-based and the number column counts from one, so index 4 shows as 5.
  EXPECT_EQ(RowWordsOf(row, 4, fields)[kColAddress], "2020803060605");
  EXPECT_EQ(RowWordsOf(row, 4, fields)[kColNumber], "5");

  // The room part comes from the window, since the row's flag for it is false, and has sixteen
  // digits. The merged address is judged only for an operation that sends it, so the same bad
  // field stops SetAddress and lets Verify through.
  const AddressParts tooLong{"09", "08", "07", "0606060606060606", "05"};
  EXPECT_EQ(TargetForJob(row.listed, tooLong, Operation::Verify).error, "");  // verify needs no address
  EXPECT_NE(TargetForJob(row.listed, tooLong, Operation::SetAddress).error, "");
}

TEST(ListRows, ProgressShowsBytesOfAnUploadAndWorkDoneEarlier) {
  // 1536 KiB of 3072 KiB: the words use one decimal place and the same unit on both sides. The row
  // has no result yet; the sizes alone give the text.
  FleetRow upload = Listed("127.0.0.1");
  upload.fileSize = 3 * 1024 * 1024;
  upload.sent = 1536 * 1024;
  upload.running = true;
  EXPECT_EQ(ProgressWords(upload), "1.5 MiB / 3.0 MiB");

  // The earlier flag sits in the result, so the row needs one before it can be set.
  FleetRow earlier = WithResult(Listed("127.0.0.2"), TargetStatus::Succeeded);
  earlier.result->earlier = true;
  EXPECT_EQ(ProgressWords(earlier), "已完成（之前）");
  EXPECT_EQ(ProgressWords(Listed("127.0.0.3")), "");  // nothing to send, nothing shown
}

TEST(ListRows, RolloutStatusLineTellsTheListTheBytesAndTheFiles) {
  // The same facts are changed step by step below, so each expectation also depends on the fields
  // set before it.
  RolloutFacts facts;
  // Order of the figures: done, failed, skipped, refused, left, as the line prints them.
  facts.counts = ListCounts{3, 1, 0, 2, 4};
  facts.running = true;
  EXPECT_EQ(RolloutStatusLine(facts), "完成 3，失败 1，跳过 0，无效 2，剩余 4");

  // A file size other than zero brings in the part about bytes. The rate is the average so far: 2
  // MiB in 4 seconds is 512.0 KiB/s.
  facts.fileSize = 1024;
  facts.bytesSent = 2 * 1024 * 1024;
  facts.seconds = 4;
  facts.journalName = "halvanectl-verify.journal";
  EXPECT_EQ(RolloutStatusLine(facts),
            "完成 3，失败 1，跳过 0，无效 2，剩余 4；已发送 2.0 MiB，512.0 KiB/s；日志 halvanectl-verify.journal");

  // CountsWords gives the counts with their note on stopping and leaves out bytes, journal and
  // report.
  facts.stopping = true;
  EXPECT_EQ(CountsWords(facts), "完成 3，失败 1，跳过 0，无效 2，剩余 4（正在停止）");

  // Once the job has ended, 已结束 leads the line and the stopping note goes, although stopping is
  // still true. With fileSize back at 0 the bytes are left out too, even though bytesSent keeps
  // its 2 MiB.
  facts.running = false;
  facts.fileSize = 0;
  facts.exportedName = "report.csv";
  EXPECT_EQ(RolloutStatusLine(facts),
            "已结束：完成 3，失败 1，跳过 0，无效 2，剩余 4；日志 halvanectl-verify.journal；报告已导出：report.csv");
}

// A finished sweep's figures: probed of addresses, then how the others ended.
SweepResult Swept(std::uint64_t probed, std::uint64_t addresses, std::uint64_t refused, std::uint64_t silent,
                  std::uint64_t unanswered, std::uint64_t noRoute, bool interrupted) {
  // Set by name, since six neighbouring figures share one type and a swapped pair would compile
  // unnoticed.
  SweepResult sweep;
  sweep.probed = probed;
  sweep.addresses = addresses;
  sweep.refused = refused;
  sweep.silent = silent;
  sweep.unanswered = unanswered;
  sweep.noRoute = noRoute;
  sweep.interrupted = interrupted;
  return sweep;
}

TEST(ListRows, ScanStatusLineTellsTheProbesWhileRunningAndHowEveryAddressEndedOnce) {
  // Fills the figures that a running scan has. It leaves ended alone, which is what the last case
  // needs: a scan that is over and has no sweep result to tell of.
  auto facts = [](bool running, std::uint64_t probed, std::uint64_t total, std::size_t found) {
    ScanFacts made;
    made.running = running;
    made.probed = probed;
    made.total = total;
    made.found = found;
    return made;
  };
  // In the second pass the first is complete, 256 of 256, and the repeat has its own pair, 4 of 9.
  // The 56 addresses without a route come from withoutRoute here, because there is no finished
  // sweep to read them from.
  ScanFacts secondPass = facts(true, 256, 256, 3);
  secondPass.alreadyListed = 1;
  secondPass.secondProbed = 4;
  secondPass.secondTotal = 9;
  secondPass.withoutRoute = 56;
  ScanFacts stopping = facts(true, 40, 256, 0);
  stopping.stopping = true;
  ScanFacts ended = facts(false, 8, 8, 4);
  ended.ended = Swept(8, 8, 0, 4, 0, 0, false);
  // The figures add up, so each address is told once: 3 found + 190 refused + 6 silent + 1
  // unanswered = 200 probed, and 56 without a route make 256. The two terminals already listed are
  // part of the 3 found, not extra.
  ScanFacts everyKind = facts(false, 256, 256, 3);
  everyKind.alreadyListed = 2;
  everyKind.ended = Swept(200, 256, 190, 6, 1, 56, false);
  // Stopped in the first pass: 3 found + 97 refused = 100 probed, and the line works out the 156
  // never probed from 256 - 100.
  ScanFacts stoppedEarly = facts(false, 100, 256, 3);
  stoppedEarly.ended = Swept(100, 256, 97, 0, 0, 0, true);
  // Stopped as well, but with nothing left unprobed (2 + 250 + 4 = 256). Saying that 0 addresses
  // were not probed would mislead, so the line says instead that the silent ones were not all
  // tried again.
  ScanFacts stoppedInSecondPass = facts(false, 256, 256, 2);
  stoppedInSecondPass.ended = Swept(256, 256, 250, 4, 0, 0, true);
  // With each other figure at zero the line ends after the count found, without an empty list of
  // endings.
  ScanFacts onlyTerminals = facts(false, 2, 2, 2);
  onlyTerminals.ended = Swept(2, 2, 0, 0, 0, 0, false);
  const struct {
    const char* what;
    ScanFacts facts;
    const char* line;
  } cases[] = {
      {"first pass", facts(true, 100, 256, 3), "正在扫描：已探测 100 / 256 个地址，找到 3 台"},
      {"second pass, part without route", secondPass,
       "正在扫描：已探测 256 / 256 个地址，找到 3 台（其中 1 台已在列表中，未重复添加），再次探测 4 / 9；"
       "其中 56 个地址无路由，不探测"},
      {"stopping", stopping, "正在扫描：已探测 40 / 256 个地址，找到 0 台（正在停止，进行中的探测完成后结束）"},
      {"ended", ended, "已结束：已探测 8 / 8 个地址，找到 4 台；无应答 4"},
      {"ended with every kind", everyKind,
       "已结束：已探测 200 / 256 个地址，找到 3 台（其中 2 台已在列表中，未重复添加）；拒绝连接 190，无应答 6，"
       "已连接未应答 1；56 个地址未能如实探测：无路由 56"},
      {"stopped early", stoppedEarly, "已结束：已探测 100 / 256 个地址，找到 3 台；拒绝连接 97（已停止，156 个地址未探测）"},
      {"stopped in the second pass", stoppedInSecondPass,
       "已结束：已探测 256 / 256 个地址，找到 2 台；拒绝连接 250，无应答 4（已停止，无应答的地址未全部再次探测）"},
      {"every address a terminal", onlyTerminals, "已结束：已探测 2 / 2 个地址，找到 2 台"},
      {"ended without figures (the scan failed)", facts(false, 30, 256, 1), "已结束：已探测 30 / 256 个地址，找到 1 台"},
  };
  // The trace names the case in a failure, as the lines are long and differ little.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ScanStatusLine(c.facts), c.line);
  }
}

TEST(ListRows, ProgressBarFollowsBytesForUploadsAndTerminalsOtherwise) {
  // Without a file the bar counts terminals: 4 in the job, 1 left, so 3/4 = 750 permille.
  EXPECT_EQ(JobProgressPermille(4, 1, 0, 0), 750);
  // The whole is 4 files of 100 bytes = 400, and 100 of them are sent: 250. Going by terminals it
  // would be 0, since all 4 are still left.
  EXPECT_EQ(JobProgressPermille(4, 4, 100, 100), 250);  // one of four uploads' bytes sent
  // An empty job must give 0 and not divide by zero.
  EXPECT_EQ(JobProgressPermille(0, 0, 0, 0), 0);
}

TEST(ListRows, ReportHoldsEveryRowWithItsOwnOperationOrWhyItDidNotRun) {
  // The operation is kept in the row, not asked of the window, so a report can hold rows of
  // different jobs.
  FleetRow rebooted = WithResult(Listed("127.0.0.1"), TargetStatus::Succeeded);
  rebooted.operation = Operation::Reboot;
  const std::vector<FleetRow> rows = {rebooted, Listed("127.0.0.2"), Listed("127.0.0")};
  const std::vector<ReportRecord> records = ReportRecordsOf(rows);
  // Stops the test here if a row was dropped; the indexing below would otherwise read past the
  // end.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].operation, Operation::Reboot);
  EXPECT_EQ(records[0].result.status, TargetStatus::Succeeded);
  // A good row without a result becomes a skipped record with reason NotRun, and without an
  // operation, since none was carried out on it.
  EXPECT_FALSE(records[1].operation.has_value());
  EXPECT_EQ(records[1].result.status, TargetStatus::Skipped);
  EXPECT_EQ(records[1].result.skip, SkipReason::NotRun);
  // An invalid row has no result either, yet it is reported as refused, with its validation error
  // as the message, so the reader learns what to correct in the list.
  EXPECT_EQ(records[2].result.status, TargetStatus::Refused);
  EXPECT_EQ(records[2].result.message, rows[2].listed.target.error);
}

// What the list shows of a row: its address, state and result words.
struct ShownRow {
  std::string ip;
  std::string state;
  std::string result;
  // EXPECT_EQ on the vectors of rows needs this comparison; what it leaves out, a test cannot
  // notice.
  bool operator==(const ShownRow& other) const {
    return ip == other.ip && state == other.state && result == other.result;
  }
};

// Lets GoogleTest print a row as words when lists differ, instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const ShownRow& row) {
  return out << row.ip << " " << row.state << " " << row.result;
}

struct ImportCase {
  const char* name;                       // what the case shows
  std::vector<std::string> listedBefore;  // rows of the list before the import
  std::string file;                       // the imported list
  std::size_t alreadyListed;              // of its rows, skipped as listed
  std::vector<ShownRow> rows;             // the whole list after the import
};

const ImportCase kImportCases[] = {
    {"a duplicate within the file is shown as invalid, naming the first row's line", {},
     "ip\n127.0.0.1\n127.0.0.2\n127.0.0.01\n", 0,
     {{"127.0.0.1", "待执行", ""}, {"127.0.0.2", "待执行", ""}, {"127.0.0.1", "无效", "与第2行的IP重复!"}}},
    {"an address listed before the import is skipped, its duplicates in the file too", {"127.0.0.1"},
     "ip\n127.0.0.001\n127.0.0.3\n127.0.0.1\n127.0.0.3\n", 2,
     {{"127.0.0.1", "待执行", ""}, {"127.0.0.3", "待执行", ""}, {"127.0.0.3", "无效", "与第3行的IP重复!"}}},
    {"every duplicate names the first row, not the one before it", {},
     "ip\n127.0.0.7\n127.0.0.7\n127.0.0.7\n", 0,
     {{"127.0.0.7", "待执行", ""},
      {"127.0.0.7", "无效", "与第2行的IP重复!"},
      {"127.0.0.7", "无效", "与第2行的IP重复!"}}},
    {"rows without a good address are each shown", {"127.0.0.1"},
     "ip\n127.0.0\n127.0.0\n", 0,
     {{"127.0.0.1", "待执行", ""},
      {"127.0.0", "无效", "IP格式错误,请重新输入! (127.0.0)"},
      {"127.0.0", "无效", "IP格式错误,请重新输入! (127.0.0)"}}},
    {"a bad row does not hide a good row of its address", {},
     "ip,type\n127.0.0.5,9\n127.0.0.5,2\n", 0,
     {{"127.0.0.5", "无效", "设备类型错误 (9),应为室内分机/单元门口机/别墅机/保安机/围墙机!"},
      {"127.0.0.5", "待执行", ""}}},
};

TEST(ListRows, AnImportShowsEachRowOnceOrWhyItIsNotRunAndSkipsAddressesListedBefore) {
  for (const ImportCase& c : kImportCases) {
    SCOPED_TRACE(c.name);
    std::vector<FleetRow> rows;
    for (const std::string& ip : c.listedBefore) rows.push_back(Listed(ip));
    // Most of the files have only an ip column; without a default type their rows would have no
    // type to be valid with.
    TargetRequest request;
    request.defaultType = "2";
    const TargetList list = ReadTargetList(c.file, "楼.csv", request);
    // A fault is about the list as a whole. Bad rows are not faults: they come back among the
    // targets with their own error, as the cases expect.
    ASSERT_EQ(list.fault.problem, ListProblem::None);
    std::vector<ListedTarget> imported;
    for (const Target& target : list.targets) imported.push_back(ListedTarget{target, {}});

    // Changes rows in place and returns how many of the imported it left out. Repeats within the
    // file already carry an error from reading, and are shown unless their address was listed
    // before.
    EXPECT_EQ(AppendUnlisted(rows, imported), c.alreadyListed);
    std::vector<ShownRow> shown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Read through RowWordsOf, so the test sees the cells that the window shows rather than the
      // fields behind them.
      const RowWords words = RowWordsOf(rows[i], i, AddressParts{});
      shown.push_back(ShownRow{words[kColIp], words[kColStatus], words[kColResult]});
    }
    EXPECT_EQ(shown, c.rows);
  }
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

TEST(ListRows, AddressOrderIsByNumberWithTextsThatNameNoAddressFirst) {
  const char* const ascending[] = {"127.0.0", "", "1.2.3.4", "10.0.0.1", "127.0.0.9", "127.0.0.10", "127.0.1.0",
                                   "255.255.255.255"};
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_LE(AddressOrderKey(ascending[i - 1]), AddressOrderKey(ascending[i])) << ascending[i - 1];
    // The first two pairs involve a text without an address and may tie; from the third on both
    // are real addresses, and different ones must have different keys.
    if (i > 2) {
      EXPECT_LT(AddressOrderKey(ascending[i - 1]), AddressOrderKey(ascending[i])) << ascending[i - 1];
    }
  }
  // Equal keys for two spellings of one address, so sorting cannot set them apart.
  EXPECT_EQ(AddressOrderKey("127.0.0.01"), AddressOrderKey("127.0.0.1"));
}

TEST(ListRows, AScansTerminalsTakeTheirPlacesInAddressOrderAfterTheRowsListedBefore) {
  // Goes through Listed, so the scan's finds are validated like the rows they are placed among.
  auto targets = [](std::initializer_list<const char*> ips) {
    std::vector<ListedTarget> made;
    for (const char* ip : ips) made.push_back(Listed(ip).listed);
    return made;
  };
  auto ips = [](const std::vector<FleetRow>& rows) {
    std::vector<std::string> listed;
    for (const FleetRow& row : rows) listed.push_back(row.listed.target.ip);
    return listed;
  };
  // The first news of a scan into an empty list: every row is new, those that kept their places too.
  std::vector<FleetRow> fresh;
  // The second argument is the index of the scan's first row; rows before it keep their places.
  // placeOf maps the old index of each row that was there before the call to its new one, so it is
  // empty for a list that was empty.
  PlacedRows placed = PlaceUnlisted(fresh, 0, targets({"127.0.0.2", "127.0.0.50", "127.0.0.3"}));
  EXPECT_EQ(ips(fresh), (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.50"}));
  EXPECT_EQ(placed.firstChanged, 0u);
  EXPECT_TRUE(placed.placeOf.empty());

  // An imported row, then the scan's first row; the scan then finds the others in descending order, one of
  // them spelt otherwise and one the imported row.
  std::vector<FleetRow> rows = {Listed("127.0.0.9"), Listed("127.0.0.5")};
  placed = PlaceUnlisted(rows, 1, targets({"127.0.0.10", "127.0.0.7", "127.0.0.05", "127.0.0.1", "127.0.0.9"}));
  EXPECT_EQ(placed.alreadyListed, 2u);
  EXPECT_EQ(ips(rows), (std::vector<std::string>{"127.0.0.9", "127.0.0.1", "127.0.0.5", "127.0.0.7", "127.0.0.10"}));
  EXPECT_EQ(placed.firstChanged, 1u);
  EXPECT_EQ(placed.placeOf, (std::vector<std::size_t>{0, 2}));

  // One past the last: appended, nothing moves.
  placed = PlaceUnlisted(rows, 1, targets({"127.0.0.200"}));
  EXPECT_EQ(placed.alreadyListed, 0u);
  EXPECT_EQ(rows.back().listed.target.ip, "127.0.0.200");
  // Five rows before, so the new one is at index 5 and the map leaves each old index as it was.
  EXPECT_EQ(placed.firstChanged, 5u);
  EXPECT_EQ(placed.placeOf, (std::vector<std::size_t>{0, 1, 2, 3, 4}));

  // Only known ones: nothing changes.
  placed = PlaceUnlisted(rows, 1, targets({"127.0.0.7"}));
  EXPECT_EQ(placed.alreadyListed, 1u);
  // A first change equal to the row count means that no row changed.
  EXPECT_EQ(placed.firstChanged, rows.size());
  EXPECT_EQ(rows.size(), 6u);
}

TEST(ListRows, CommissionRowFollowsItsStepsAndEndsAtTheFirstFailure) {
  const Plan plan = MakePlan({Step::Verify, Step::SyncTime, Step::Door});
  // Builds what the engine reports at a step's end; the row is driven only through NoteStepStarted
  // and NoteStepFinished, in pairs and in plan order.
  auto stepResult = [](Step step, TargetStatus status, std::int32_t code, const char* message) {
    StepResult result;
    result.step = step;
    result.result.status = status;
    result.result.code = code;
    result.result.message = message;
    return result;
  };
  FleetRow row = Listed("127.0.0.1");
  // The row needs its commission, with a fresh result for each step of the plan, before the first
  // step is noted.
  row.commission = RowCommission{plan, FreshCommissionResult(plan, row.listed.target), std::nullopt};

  NoteStepStarted(row, Step::Verify);
  EXPECT_TRUE(row.running);
  EXPECT_EQ(ProgressWords(row), "1/3 设备验证");
  NoteStepFinished(row, stepResult(Step::Verify, TargetStatus::Succeeded, 0, "系统验证成功!"));
  EXPECT_TRUE(row.running);  // two steps to go
  // The result cell names the step, then its message and code; between two steps it shows the last
  // one finished.
  EXPECT_EQ(RowWordsOf(row, 0, AddressParts{})[kColResult], "设备验证：系统验证成功! (0)");

  NoteStepStarted(row, Step::SyncTime);
  EXPECT_EQ(ProgressWords(row), "2/3 时间同步");
  NoteStepFinished(row, stepResult(Step::SyncTime, TargetStatus::Failed, -2, "同步失败!"));
  EXPECT_FALSE(row.running);  // the first failure ends the row's plan
  EXPECT_EQ(StateWord(row), "失败");
  // Stays at the step that failed and does not go on to 3/3, so the row shows where the plan broke
  // off.
  EXPECT_EQ(ProgressWords(row), "2/3 时间同步");
  EXPECT_EQ(RowWordsOf(row, 0, AddressParts{})[kColResult], "时间同步：同步失败! (-2)");
  // A retry begins here: Verify succeeded and is not repeated, while the failed step counts as
  // unfinished.
  EXPECT_EQ(FirstUnfinishedStep(plan, row.commission->result), Step::SyncTime);

  // Retried: the clock set now, the door found as wanted; the row succeeds on its last step.
  NoteStepStarted(row, Step::SyncTime);
  NoteStepFinished(row, stepResult(Step::SyncTime, TargetStatus::Succeeded, 0, "同步成功!"));
  // The unchanged flag chooses the words: the cell says that nothing needed changing, and neither
  // the step's message nor its code appears.
  StepResult door = stepResult(Step::Door, TargetStatus::Succeeded, 0, "unchanged");
  door.unchanged = true;
  NoteStepStarted(row, Step::Door);
  NoteStepFinished(row, door);
  EXPECT_FALSE(row.running);
  EXPECT_EQ(StateWord(row), "成功");
  EXPECT_EQ(ProgressWords(row), "3/3 修改配置");
  EXPECT_EQ(RowWordsOf(row, 0, AddressParts{})[kColResult], "修改配置：参数未变，无需修改");
  // A commission counts once as a row, not once for each step.
  EXPECT_EQ(CountList({row}).done, 1u);
}

// A commission's row at the job's end, its steps as the engine leaves them when the job cuts its plan short:
// the steps done, then the step it was cut at and every later one skipped for the same reason.
struct CutShortCase {
  const char* name;
  // Also the zero-based index of the step it was cut at, so the progress column shows done + 1.
  std::size_t done;  // steps of the plan that succeeded first
  SkipReason why;
  const char* progress;  // hand-written: what the 进度 column shows
  const char* result;    // and the 结果 column
};

// Example: with 2 steps done of 4, the row stopped at the third, so 3/4 时间同步, and the result cell
// joins that step's name with the reason. The steps after it have the same reason but must not be
// the ones shown.
const CutShortCase kCutShortCases[] = {
    {"stopped before its first step", 0, SkipReason::Interrupted, "1/4 设备验证", "设备验证：已停止，未执行"},
    {"stopped after verify: no room number was set", 1, SkipReason::Interrupted, "2/4 设置房号",
     "设置房号：已停止，未执行"},
    {"stopped before its last step", 3, SkipReason::Interrupted, "4/4 修改配置", "修改配置：已停止，未执行"},
    {"the canary group failed", 0, SkipReason::CanaryFailed, "1/4 设备验证", "设备验证：先行台数中有失败，未执行"},
    {"halted after two failures", 2, SkipReason::HaltedAfter, "3/4 时间同步", "时间同步：失败2台后停止，未执行"},
    {"the journal could not be written", 1, SkipReason::JournalFailed, "2/4 设置房号",
     "设置房号：日志写入失败，未执行"},
};

TEST(ListRows, ACommissionCutShortShowsTheStepWhereEachRowStopped) {
  const Plan plan = MakePlan({Step::Verify, Step::SetAddress, Step::SyncTime, Step::Door});
  for (const CutShortCase& c : kCutShortCases) {
    SCOPED_TRACE(c.name);
    FleetRow row = Listed("127.0.0.1");
    // Holds one result for each step of the plan; the loop below then changes them to what a job
    // cut short leaves.
    CommissionResult result = FreshCommissionResult(plan, row.listed.target);
    for (std::size_t s = 0; s < result.steps.size(); ++s) {
      TargetResult& step = result.steps[s].result;
      if (s < c.done) {
        step.status = TargetStatus::Succeeded;
        step.code = 0;
        step.message = "成功!";
      } else {
        // Only the reason is set; the status stays as FreshCommissionResult made it. The number of
        // failures matters for HaltedAfter alone, whose words name it (失败2台).
        step.skip = c.why;
        step.haltedAfter = c.why == SkipReason::HaltedAfter ? 2 : 0;
      }
    }
    // The steps were changed by hand, so the status of the whole has to be set by hand too.
    result.status = TargetStatus::Skipped;
    row.commission = RowCommission{plan, result, std::nullopt};
    // The summary is made from the stored commission, so the commission must be in the row first.
    // It becomes the row's result, from which the state word and the skip reason are read.
    row.result = CommissionSummary(*row.commission);

    const RowWords words = RowWordsOf(row, 0, AddressParts{});
    EXPECT_EQ(words[kColStatus], "跳过");
    EXPECT_EQ(words[kColProgress], c.progress);
    EXPECT_EQ(words[kColResult], c.result);
    EXPECT_EQ(row.result->skip, c.why);
  }
}

// A terminal the job refuses (here its room number, which the plan sets) ran no step: its row tells why, and
// no step as reached.
TEST(ListRows, ACommissionsRefusedTerminalShowsWhyAndNoStep) {
  const Plan plan = MakePlan({Step::Verify, Step::SetAddress, Step::SyncTime});
  FleetRow row = Listed("127.0.0.1");
  // A copy: the row's own target stays valid, so the 无效 below can only come from the commission's
  // result and not from the list.
  Target target = row.listed.target;
  target.address = AddressParts{"01", "01", "01", "01x", "01"};
  // true has the address parts checked as well, which Listed did not ask for; the x in the room
  // part is then an error.
  ValidateTarget(target, true);
  // Without an error here the target would not be refused, and the rest would test an ordinary
  // row.
  ASSERT_FALSE(target.error.empty());
  row.commission = RowCommission{plan, FreshCommissionResult(plan, target), std::nullopt};
  row.result = CommissionSummary(*row.commission);

  const RowWords words = RowWordsOf(row, 0, AddressParts{});
  EXPECT_EQ(words[kColStatus], "无效");
  // Empty rather than 1/3: a step number would claim that the terminal had been reached.
  EXPECT_EQ(words[kColProgress], "");
  EXPECT_EQ(words[kColResult], "房号应为数字 (01x)!");
}

}  // namespace
