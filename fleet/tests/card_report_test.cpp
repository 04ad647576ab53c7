// The record of a card job per terminal and per card: CSV written out by hand in both front ends' words,
// with outside text that a spreadsheet would run made plain, and the JSON's members.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "card_report.h"

namespace {

const LedgerClock::time_point kAt = LedgerClock::from_time_t(1714552212);

// The counts go by position: added, deleted, failed, not sent, unchanged. All five must be given,
// since the indexing is unchecked.
CardDoorResult Door(std::string ip, std::string type, TargetStatus status, std::vector<std::size_t> counts,
                    std::string message) {
  CardDoorResult door;
  door.target.ip = std::move(ip);
  door.target.typeCode = std::move(type);
  door.status = status;
  door.added = counts[0];
  door.deleted = counts[1];
  door.failed = counts[2];
  door.notSent = counts[3];
  door.unchanged = counts[4];
  door.message = std::move(message);
  return door;
}

// One terminal for each of four outcomes, with counts that differ enough to show swapped columns.
// The third has an address beginning with "=", to see how outside text is written.
CardRunResult SampleRun() {
  CardRunResult run;
  run.terminals = {Door("127.0.0.2", "2", TargetStatus::Succeeded, {2, 1, 0, 0, 5}, ""),
                   Door("127.0.0.7", "7", TargetStatus::Failed, {1, 0, 1, 0, 3}, "添加卡失败!"),
                   Door("=1+2", "2", TargetStatus::Refused, {0, 0, 0, 0, 0}, "bad ip"),
                   Door("127.0.0.3", "3", TargetStatus::Skipped, {0, 0, 0, 4, 0}, "stopped")};
  // Only this terminal has its room set. The others print 01-01-01-0101-01, the address a target
  // starts out with.
  run.terminals[3].target.address.room = "0102";
  CardExchange failed;
  failed.terminal = 1;
  failed.action = CardAction::Add;
  failed.card = "B";
  failed.result.status = TargetStatus::Failed;
  failed.result.code = -2;
  failed.result.message = "添加卡失败!";
  run.failures.push_back(failed);
  return run;
}

TEST(CardReport, PerTerminalCsvInEitherFrontEndsWords) {
  // "=1+2" gets a leading apostrophe so that a spreadsheet shows it as text instead of working it
  // out.
  EXPECT_EQ(CardTerminalReportText(ReportFormat::Csv, SampleRun()),
            "\xEF\xBB\xBFip,type,address,status,added,deleted,failed,not sent,unchanged,message\r\n"
            "127.0.0.2,2,01-01-01-0101-01,ok,2,1,0,0,5,\r\n"
            "127.0.0.7,7,01-01-01-0101-01,failed,1,0,1,0,3,添加卡失败!\r\n"
            "'=1+2,2,01-01-01-0101-01,refused,0,0,0,0,0,bad ip\r\n"
            "127.0.0.3,3,01-01-01-0102-01,skipped,0,0,0,4,0,stopped\r\n");
  // The window's words replace the headings, the type codes and the statuses. Addresses, counts
  // and messages stay as they are.
  EXPECT_EQ(CardTerminalReportText(ReportFormat::Csv, SampleRun(), WindowCardWords()),
            "\xEF\xBB\xBF设备IP,设备类型,地址,状态,添加,删除,失败,未发送,未变,信息\r\n"
            "127.0.0.2,单元门口机,01-01-01-0101-01,成功,2,1,0,0,5,\r\n"
            "127.0.0.7,围墙机,01-01-01-0101-01,失败,1,0,1,0,3,添加卡失败!\r\n"
            "'=1+2,单元门口机,01-01-01-0101-01,无效,0,0,0,0,0,bad ip\r\n"
            "127.0.0.3,别墅机,01-01-01-0102-01,跳过,0,0,0,4,0,stopped\r\n");
}

TEST(CardReport, PerTerminalJsonKeepsOutsideTextAsWrittenAndListsEveryFailure) {
  const nlohmann::json json = nlohmann::json::parse(CardTerminalReportText(ReportFormat::Json, SampleRun()));
  ASSERT_EQ(json.at("terminals").size(), 4u);
  // JSON is read by programs, so the address comes without the apostrophe that the CSV puts before
  // it.
  EXPECT_EQ(json["terminals"][2]["ip"], "=1+2");
  EXPECT_EQ(json["terminals"][1],
            nlohmann::json::parse(R"({"ip":"127.0.0.7","type":"7","address":"01-01-01-0101-01","status":"failed",)"
                                  R"("added":1,"deleted":0,"failed":1,"notSent":0,"unchanged":3,"message":"添加卡失败!"})"));
  EXPECT_EQ(json["failures"], nlohmann::json::parse(R"([{"ip":"127.0.0.7","card":"B","action":"add","code":-2,)"
                                                    R"("message":"添加卡失败!"}])"));
}

TEST(CardReport, PerCardTheRostersCardsThenTheLedgersOthers) {
  std::vector<RosterCard> roster(2);
  roster[0].number = "A";
  roster[0].holder = "=SUM(1)";
  roster[0].room = CardRoom{"01", "01", "01", "0101"};
  roster[1].number = "B";
  LedgerState ledger;
  ledger.Add("127.0.0.7", "A", kAt);
  ledger.Add("127.0.0.2", "A", kAt);
  // Known to the ledger alone, so its holder and room are empty and it follows the roster's cards.
  ledger.Add("127.0.0.2", "-X", kAt);  // taken off the roster, not yet deleted
  const CardRunResult run = SampleRun();
  EXPECT_EQ(CardReportText(ReportFormat::Csv, roster, ledger, &run),
            "\xEF\xBB\xBF" "card,holder,room,doors,failed on\r\n"
            "A,'=SUM(1),01-01-01-0101,127.0.0.2;127.0.0.7,\r\n"
            "B,,,,127.0.0.7\r\n"
            "'-X,,,127.0.0.2,\r\n");
  // Without a run the last column stays, but empty.
  EXPECT_EQ(CardReportText(ReportFormat::Csv, roster, ledger, nullptr, WindowCardWords()),
            "\xEF\xBB\xBF卡号,持卡人,房号,所在门口机,失败于\r\n"
            "A,'=SUM(1),01-01-01-0101,127.0.0.2;127.0.0.7,\r\n"
            "B,,,,\r\n"
            "'-X,,,127.0.0.2,\r\n");
  // The first card's raw string needs its own delimiter x, since the text SUM(1) followed by a
  // quote would end a plain one.
  EXPECT_EQ(nlohmann::json::parse(CardReportText(ReportFormat::Json, roster, ledger, &run)),
            nlohmann::json::parse(R"({"cards":[)"
                                  R"x({"card":"A","holder":"=SUM(1)","room":"01-01-01-0101","doors":["127.0.0.2","127.0.0.7"],"failedOn":[]},)x"
                                  R"({"card":"B","holder":"","room":null,"doors":[],"failedOn":["127.0.0.7"]},)"
                                  R"({"card":"-X","holder":"","room":null,"doors":["127.0.0.2"],"failedOn":[]}]})"));
}

}  // namespace
