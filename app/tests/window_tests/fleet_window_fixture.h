// The fleet window's test fixture: a scratch working folder, a journal folder of its own, the tool started with
// /fleet, simulated fleets on loopback, and the steps the tests share (import, settings, run, stop).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bounded_wait.h"
#include "fleet_session.h"
#include "resource.h"
#include "scratch_folder.h"
#include "tool_session.h"
#include "simulated_fleet.h"

using Rows = std::vector<std::vector<std::wstring>>;

// A guard against a job that never ends: the longest job of these tests (20 uploads of 64 MiB) takes well
// under a minute on a quiet machine, and a busy one may take several times as long.
inline constexpr int kJobTimeoutMs = 300000;
// How long a fleet must stay quiet to count as "nothing was sent" once the window has handled the action.
inline constexpr int kQuietMs = 500;

std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);
std::vector<std::uint8_t> Bytes(const std::string& text);
std::string ReadFile(const std::wstring& path);
// A time as the window's report writes it: local, with its offset ("2026-12-17T19:40:12.345+08:00").
bool IsReportTime(const std::string& cell);
// The report line of a target, from its time cell to the line's end; empty when the report has none.
std::string ReportLineOf(const std::string& report, const std::string& ip);

// The operations (by their place in the list) that change nothing on a terminal: 设备验证 and 获取配置. Every
// other one asks before it starts.
bool AsksFirst(int operationIndex);

// A fleet of simulated terminals on a loopback range of the test's own, started.
std::unique_ptr<sim::SimulatedFleet> StartFleet(const std::string& hosts, sim::TerminalOptions terminal = {},
                                                double faultFraction = 0);

// True while the window shows a job as running (停止 enabled); for SampleResponsiveness.
bool JobRunning(void* session);

// The count of finished terminals in the status line ("完成 N，"), or -1 when it shows none.
int FinishedCount(const std::wstring& status);

// The exchanges whose request has reached the fleet, ended or still being answered. Unlike ExchangeCount
// (ended ones), this never lags behind what the window has seen: a terminal counts an exchange as ended only
// a moment after its reply went out.
std::size_t BegunCount(const sim::SimulatedFleet& fleet);

// True when no exchange beyond `before` (a BegunCount) began on the fleet within kQuietMs.
bool StaysQuiet(const sim::SimulatedFleet& fleet, std::size_t before);

class FleetWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool keeps its journals in the journal folder, never in the working folder: this test's own.
    journals_ = folder_.FilePath(L"journals");
    ASSERT_TRUE(SetEnvironmentVariableW(L"HALVANE_JOURNAL_DIR", journals_.c_str()));
    ASSERT_TRUE(session_.Start(folder_.Path())) << "the fleet window did not open";
  }
  void TearDown() override { SetEnvironmentVariableW(L"HALVANE_JOURNAL_DIR", nullptr); }

  // The one journal a job made, from the journal folder; none may be left in the working folder.
  std::wstring TheJournal() {
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      EXPECT_NE(entry.path().extension(), L".journal") << "a journal in the working folder";
    }
    std::wstring journal;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(journals_, error)) {
      if (entry.path().extension() == L".journal") journal = entry.path().wstring();
    }
    return journal;
  }

  void Import(const std::string& csv) {
    ASSERT_TRUE(folder_.WriteFile(L"fleet.csv", Bytes(csv)));
    ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_IMPORT, folder_.FilePath(L"fleet.csv")));
  }
  // A list of just these addresses, English header.
  void ImportHosts(const std::vector<std::string>& hosts) {
    std::string csv = "ip\n";
    for (const std::string& host : hosts) csv += host + "\n";
    Import(csv);
  }
  // Runs the operation two at a time over a fleet whose every command answers after delayMs, and presses
  // 停止 once two or more have finished; returns the fleet when the job has ended, else null (the failure
  // recorded). begunAtStop_ holds the exchanges begun (BegunCount) once the window had handled 停止.
  std::unique_ptr<sim::SimulatedFleet> StopAfterTwo(const std::string& hosts, int delayMs, int operationIndex) {
    sim::TerminalOptions slow;
    slow.commandFault = sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, delayMs);
    auto fleet = StartFleet(hosts, slow, 1.0);
    if (fleet == nullptr) {
      ADD_FAILURE() << "the simulated fleet did not start";
      return nullptr;
    }
    ImportHosts(fleet->Hosts());
    SetSettings(L"2", L"0", L"0");
    session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, operationIndex);
    Start(operationIndex);
    // Two or more: on a busy machine the status may move on from 2 before it is read.
    if (!ui_driver::WaitUntil([&] { return FinishedCount(session_.Status()) >= 2; }, kJobTimeoutMs)) {
      ADD_FAILURE() << "two never finished: " << Utf8(session_.Status());
      return nullptr;
    }
    if (!session_.Window().ClickAndWait(IDC_FLEET_STOP)) {
      ADD_FAILURE() << "停止 was not handled";
      return nullptr;
    }
    begunAtStop_ = BegunCount(*fleet);
    if (!session_.WaitForJobEnd(kJobTimeoutMs)) {
      ADD_FAILURE() << "the job did not end after 停止: " << Utf8(session_.Status());
      return nullptr;
    }
    return fleet;
  }
  // Columns are sized to their contents: after a job, no cell's text is cut off.
  void ExpectEveryTextFits() {
    const std::vector<std::wstring> cutOff = session_.CellsCutOff();
    EXPECT_TRUE(cutOff.empty()) << cutOff.size() << " cut off, the first " << Utf8(cutOff.front());
  }
  void SetSettings(const wchar_t* jobs, const wchar_t* canary, const wchar_t* haltAfter) {
    session_.Window().SetText(IDC_FLEET_JOBS, jobs);
    session_.Window().SetText(IDC_FLEET_CANARY, canary);
    session_.Window().SetText(IDC_FLEET_HALT_AFTER, haltAfter);
  }
  // Picks the operation (its place in the list) and runs it over the whole list to its end.
  // Presses 开始, answering the question where the operation asks one.
  // Either way the job has started when this returns, so that WaitForJobEnd waits for this job's end.
  void Start(int operationIndex) {
    if (!AsksFirst(operationIndex)) {
      EXPECT_TRUE(session_.Window().ClickAndWait(IDC_FLEET_START)) << "开始 was not handled";
      return;
    }
    const std::optional<std::wstring> question = session_.PressAndConfirm(IDC_FLEET_START);
    EXPECT_TRUE(question.has_value()) << "no question before a job that changes terminals";
  }
  Rows Run(int operationIndex) {
    session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, operationIndex);
    Start(operationIndex);
    EXPECT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << "status: " << Utf8(session_.Status());
    return session_.Rows();
  }

  ScratchFolder folder_;
  std::wstring journals_;  // the tool's journal folder, inside folder_
  FleetSession session_;
  std::size_t begunAtStop_ = 0;  // see StopAfterTwo
};
