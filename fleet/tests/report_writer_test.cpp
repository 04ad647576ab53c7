// The as-built report: cells a spreadsheet would run as formulas, and the file replaced without widening its
// permissions or writing through a link someone planted beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "report_writer.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using testfiles::ReadWhole;
using testfiles::ScratchFolder;
using testfiles::WriteWhole;

// 2024-05-01T08:30:12.345Z
const std::chrono::system_clock::time_point kFinished =
    std::chrono::system_clock::from_time_t(1714552212) + std::chrono::milliseconds(345);

// Builds a result without a code, so its code cell is empty, and with the fixed time kFinished, so
// whole lines can be compared as text. The strings are taken by value and moved in. Tests that
// need another outcome change status and code afterwards; the line number and address parts are
// left unset.
TargetResult Refused(std::string ip, std::string type, std::string source, std::string message) {
  TargetResult result;
  result.target.ip = std::move(ip);
  result.target.typeCode = std::move(type);
  result.target.source = std::move(source);
  result.status = TargetStatus::Refused;
  result.message = std::move(message);
  result.finished = kFinished;
  return result;
}

TEST(ReportText, CsvCellsThatASpreadsheetWouldRunAreTextJsonKeepsThemAsWritten) {
  struct Case {
    const char* kind;
    TargetResult result;
    const char* csvLine;  // after the time and operation cells
    const char* rawCell;  // the outside text, as JSON must carry it
    const char* jsonKey;
  };
  // Prepared ahead of the table because it needs a code, which Refused does not set; it is used
  // again after the loop.
  TargetResult failed = Refused("127.0.0.1", "2", "t.csv line 9", "同步失败!");
  failed.status = TargetStatus::Failed;
  failed.code = -2;
  // A cell that begins with =, +, -, @, tab or CR gets a leading apostrophe, which makes it text.
  // CSV quoting comes on top of that: the HYPERLINK cell holds commas and quotes, so it is wrapped
  // and its quotes doubled, with the apostrophe inside the wrapping. The CR cell is wrapped too,
  // the tab cell is not. Only the first character counts, so 2=1 is left alone, and the numeric
  // code -2 gets no apostrophe.
  const Case cases[] = {
      {"= formula in the target", Refused("=HYPERLINK(\"http://x.example\",\"y\")", "2", "t.csv line 2", "m"),
       "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"y\"\")\",2,t.csv line 2,refused,,m,",
       "=HYPERLINK(\"http://x.example\",\"y\")", "ip"},
      {"+ in the type", Refused("127.0.0.1", "+1+1", "t.csv line 3", "m"),
       "127.0.0.1,'+1+1,t.csv line 3,refused,,m,", "+1+1", "type"},
      {"- in the target", Refused("-2+3", "2", "t.csv line 4", "m"), "'-2+3,2,t.csv line 4,refused,,m,", "-2+3",
       "ip"},
      {"@ in the source (the file's name)", Refused("127.0.0.1", "2", "@SUM(A1:A9) line 5", "m"),
       "127.0.0.1,2,'@SUM(A1:A9) line 5,refused,,m,", "@SUM(A1:A9) line 5", "source"},
      {"tab in the message", Refused("127.0.0.1", "2", "t.csv line 6", "\t=1+1"),
       "127.0.0.1,2,t.csv line 6,refused,,'\t=1+1,", "\t=1+1", "message"},
      {"CR in the target", Refused("\r=1+1", "2", "t.csv line 7", "m"), "\"'\r=1+1\",2,t.csv line 7,refused,,m,",
       "\r=1+1", "ip"},
      {"= inside a cell is no formula", Refused("127.0.0.1", "2=1", "t.csv line 8", "a=b"),
       "127.0.0.1,2=1,t.csv line 8,refused,,a=b,", "2=1", "type"},
      {"a negative code stays a number", failed, "127.0.0.1,2,t.csv line 9,failed,-2,同步失败!,", "同步失败!",
       "message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string csv = ReportText(ReportFormat::Csv, Operation::SyncTime, {c.result});
    // The text starts with the UTF-8 byte order mark, by which spreadsheets tell the encoding of
    // the Chinese messages. csvLine ends in a comma because the last column, back, is empty; each
    // line, the last too, ends in CR LF.
    EXPECT_EQ(csv, std::string("\xEF\xBB\xBFtime,operation,target,type,source,status,code,message,back\r\n") +
                       "2024-05-01T08:30:12.345Z,sync-time," + c.csvLine + "\r\n");
    const nlohmann::json json =
        nlohmann::json::parse(ReportText(ReportFormat::Json, Operation::SyncTime, {c.result}));
    // The apostrophe belongs to the CSV only; a program reading the JSON must get the text
    // unchanged.
    EXPECT_EQ(json.at("records").at(0).at(c.jsonKey), c.rawCell);
  }
  const nlohmann::json json = nlohmann::json::parse(ReportText(ReportFormat::Json, Operation::SyncTime, {failed}));
  // Compared as a number: the code is not turned into a string.
  EXPECT_EQ(json.at("records").at(0).at("code"), -2);
}


// Rows of different jobs keep their own operation; a row never run has none; a set-address row carries the
// address text it sent, which adds a column only to a report that holds one.
TEST(ReportText, EachRecordKeepsItsOperationAndASetAddressItsAddressText) {
  // Four records for the four situations: another operation, an address that was sent, a
  // set-address that was skipped, and a row that no job ran.
  TargetResult synced = Refused("127.0.0.1", "2", "t.csv line 2", "同步成功!");
  synced.status = TargetStatus::Succeeded;
  synced.code = 0;
  TargetResult addressed = Refused("127.0.0.2", "2", "t.csv line 3", "设置成功!");
  addressed.status = TargetStatus::Succeeded;
  addressed.code = 0;
  // Type 2 followed by the parts 01, 01, 01, 0101 and 01 gives the text 2010101010101 expected
  // below.
  addressed.target.address = {"01", "01", "01", "0101", "01"};
  TargetResult notSent = Refused("127.0.0.3", "2", "t.csv line 4", "skipped: interrupted");
  notSent.status = TargetStatus::Skipped;
  TargetResult neverRun = Refused("127.0.0.4", "2", "t.csv line 5", "not run");
  neverRun.status = TargetStatus::Skipped;
  // The operation is optional in each record; nullopt leaves the CSV cell empty and becomes null
  // in JSON.
  const std::vector<ReportRecord> records = {
      {Operation::SyncTime, synced},
      {Operation::SetAddress, addressed},
      {Operation::SetAddress, notSent},
      {std::nullopt, neverRun},
  };
  // The address column comes last and, once it is there, each line has the cell, empty or not.
  // Hence the two closing commas of the other rows: one ends the empty back cell, the other
  // precedes the empty address.
  EXPECT_EQ(ReportText(ReportFormat::Csv, records),
            "\xEF\xBB\xBFtime,operation,target,type,source,status,code,message,back,address\r\n"
            "2024-05-01T08:30:12.345Z,sync-time,127.0.0.1,2,t.csv line 2,ok,0,同步成功!,,\r\n"
            "2024-05-01T08:30:12.345Z,set-address,127.0.0.2,2,t.csv line 3,ok,0,设置成功!,,2010101010101\r\n"
            "2024-05-01T08:30:12.345Z,set-address,127.0.0.3,2,t.csv line 4,skipped,,skipped: interrupted,,\r\n"
            "2024-05-01T08:30:12.345Z,,127.0.0.4,2,t.csv line 5,skipped,,not run,,\r\n");
  const nlohmann::json json = nlohmann::json::parse(ReportText(ReportFormat::Json, records));
  EXPECT_TRUE(json.at("operation").is_null());  // no one operation for the whole report
  const nlohmann::json& list = json.at("records");
  EXPECT_EQ(list.at(0).at("operation"), "sync-time");
  // In JSON the key is tied to the operation: a sync-time record lacks it, while the skipped
  // set-address below has it with an empty text. A reader has to allow for both.
  EXPECT_FALSE(list.at(0).contains("address"));
  EXPECT_EQ(list.at(1).at("operation"), "set-address");
  EXPECT_EQ(list.at(1).at("address"), "2010101010101");
  EXPECT_EQ(list.at(2).at("address"), "");
  EXPECT_TRUE(list.at(3).at("operation").is_null());

  // One operation for all: the document says it, as halvanectl's report always has.
  const nlohmann::json one = nlohmann::json::parse(ReportText(ReportFormat::Json, Operation::SetAddress, {addressed}));
  EXPECT_EQ(one.at("operation"), "set-address");
  EXPECT_EQ(one.at("records").at(0).at("address"), "2010101010101");
}

TEST(ReportText, AFrontEndsWordsReplaceSourceMessageAndTime) {
  ReportWords words;
  // Each function replaces one cell's text and gets the whole result, or the time, to build it
  // from. The other columns keep their standard words, such as refused.
  words.source = [](const TargetResult& result) { return "来源 " + std::to_string(result.target.line); };
  words.message = [](const TargetResult& result) { return "结果 " + result.message; };
  // The same instant as kFinished, written with its offset: 08:30 UTC is 16:30 at +08:00.
  words.time = [](std::chrono::system_clock::time_point) { return std::string("2024-05-01T16:30:12.345+08:00"); };
  TargetResult result = Refused("127.0.0.1", "2", "t.csv line 2", "m");
  // Refused leaves the line number unset, and the source words above are made from it.
  result.target.line = 2;
  const std::vector<ReportRecord> records = {{Operation::Verify, result}};
  EXPECT_EQ(ReportText(ReportFormat::Csv, records, words),
            "\xEF\xBB\xBFtime,operation,target,type,source,status,code,message,back\r\n"
            "2024-05-01T16:30:12.345+08:00,verify,127.0.0.1,2,来源 2,refused,,结果 m,\r\n");
  const nlohmann::json json = nlohmann::json::parse(ReportText(ReportFormat::Json, records, words));
  // The records were passed as a list, yet the document names the operation because they all share
  // it; with differing ones it is null, as in the test before.
  EXPECT_EQ(json.at("operation"), "verify");
  EXPECT_EQ(json.at("records").at(0).at("source"), "来源 2");
  EXPECT_EQ(json.at("records").at(0).at("message"), "结果 m");
  EXPECT_EQ(json.at("records").at(0).at("time"), "2024-05-01T16:30:12.345+08:00");
}

// Copies kFinished while static objects are being set up. That works because objects of one source
// file are initialised in the order of their definitions, so this has to stay below kFinished.
const std::vector<TargetResult> kOneResult = {Refused("127.0.0.1", "2", "t.csv line 2", "m")};
// The whole file to the byte, so a report cut short or followed by remains of the old one would
// not match.
const char kOneResultCsv[] =
    "\xEF\xBB\xBFtime,operation,target,type,source,status,code,message,back\r\n"
    "2024-05-01T08:30:12.345Z,verify,127.0.0.1,2,t.csv line 2,refused,,m,\r\n";

TEST(WriteReport, AReplacedReportKeepsItsPermissions) {
  // 0600, 0640 and 0664. Under the common umask 022 a newly created file gets 0644, which is none
  // of these, so a replacement that simply took the default would fail each case.
  const fs::perms modes[] = {
      fs::perms::owner_read | fs::perms::owner_write,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
          fs::perms::others_read,
  };
  for (const fs::perms mode : modes) {
    // Printed in decimal: 384, 416 and 436 stand for the three modes.
    SCOPED_TRACE(static_cast<int>(mode));
    ScratchFolder folder;
    const std::string report = folder.File("as-built.csv");
    WriteWhole(report, "old\r\n");
    // Set after the old content is written, since it is the existing file's mode that has to carry
    // over.
    fs::permissions(fs::u8path(report), mode);
    const protocol::Expected<void> written = WriteReport(report, ReportFormat::Csv, Operation::Verify, kOneResult);
    // Ends the test if writing failed; the old content would otherwise only give misleading
    // differences below.
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(ReadWhole(report), kOneResultCsv);
#ifndef _WIN32  // Windows keeps permissions in the file's security descriptor, which ReplaceFileW carries over
    // An exact comparison: neither a wider nor a narrower mode passes.
    EXPECT_EQ(fs::status(fs::u8path(report)).permissions(), mode);
#endif
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"as-built.csv"}));  // nothing left behind
  }
}

TEST(WriteReport, NeverWritesThroughALinkPlantedBesideTheReport) {
  struct Case {
    const char* what;
    bool check;           // CheckReportPath's trial write rather than the report itself
    bool linkToExisting;  // else a dangling link, which must not create its target
  };
  const Case cases[] = {
      {"report written, link to a file", false, true},
      {"report written, dangling link", false, false},
      {"path checked, link to a file", true, true},
      {"path checked, dangling link", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const std::string report = folder.File("as-built.csv");
    const std::string victim = folder.File("victim.txt");
    if (c.linkToExisting) WriteWhole(victim, "precious\n");
    // With an error code the call reports failure instead of throwing. Some systems refuse links
    // to ordinary users, and the test is then skipped as a whole, not just this case.
    std::error_code linkError;
    // The link takes the name of the report plus .partial, next to the report. For the dangling
    // cases victim.txt does not exist, which creating a link allows; writing through such a link
    // would create it.
    fs::create_symlink(fs::u8path(victim), fs::u8path(report + ".partial"), linkError);
    if (linkError) GTEST_SKIP() << "no symbolic links here: " << linkError.message();

    if (c.check) {
      // The path must still be found usable with the .partial name taken, and the check must leave
      // no report of its own.
      const protocol::Expected<void> checked = CheckReportPath(report, {});
      EXPECT_TRUE(checked) << checked.error();
    } else {
      const protocol::Expected<void> written = WriteReport(report, ReportFormat::Csv, Operation::Verify, kOneResult);
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(ReadWhole(report), kOneResultCsv);
    }
    // For a dangling link this shows that the target was not created, for the other that it was
    // not removed.
    EXPECT_EQ(fs::exists(fs::u8path(victim)), c.linkToExisting);
    if (c.linkToExisting) {
      // Existence alone would not reveal a file that had been overwritten or emptied.
      EXPECT_EQ(ReadWhole(victim), "precious\n");
    }
    // Looks at the link itself without following it, so it holds for a dangling one too. The link
    // has to be left in place, neither replaced by a file nor deleted.
    EXPECT_TRUE(fs::is_symlink(fs::u8path(report + ".partial")));
    // Built in name order, as the folder's names are compared in sequence. The report is expected
    // only where it was really written.
    std::vector<std::string> expected;
    if (!c.check) expected.push_back("as-built.csv");
    expected.push_back("as-built.csv.partial");
    if (c.linkToExisting) expected.push_back("victim.txt");
    EXPECT_EQ(folder.Names(), expected);  // nothing left behind
  }
}

}  // namespace
