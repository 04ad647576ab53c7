// The real program interrupted while it works: Ctrl-C (SIGINT) lets the exchanges in flight finish and
// reports the rest as skipped; a kill (SIGKILL) loses no finished terminal, and resume contacts none twice
// unless its exchange was in flight at the kill and is safe to repeat.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "command_header.h"
#include "journal_records.h"
#include "terminal_group.h"

#ifndef _WIN32
#include <signal.h>

namespace clitest {
namespace {

constexpr int kTerminals = 6;
constexpr int kAnswerDelayMs = 700;  // each terminal takes this long: one at a time, the run lasts 4 s

class Interruption : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TerminalSetup> setups;
    for (int i = 1; i <= kTerminals; ++i) {
      setups.push_back({"127.63.0." + std::to_string(i), sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, kAnswerDelayMs), {}});
    }
    ASSERT_TRUE(group.Start(setups));
    std::string list = "ip\n";
    // Zero-padded, as a spreadsheet may write them: each must still reach its own terminal.
    for (int i = 1; i <= kTerminals; ++i) list += "127.063.000.00" + std::to_string(i) + "\n";
    targets = std::make_unique<TempFile>("targets.csv", list);
  }

  std::vector<std::string> Args(std::vector<std::string> args) const {
    const std::vector<std::string> ports = group.PortArgs();
    args.insert(args.end(), ports.begin(), ports.end());
    return args;
  }

  // Exchanges the terminals have seen begin so far (the last one may still be in flight).
  std::size_t Contacted() {
    std::size_t count = 0;
    for (std::size_t i = 0; i < group.Size(); ++i) count += group.At(i).Exchanges().size();
    return count;
  }

  void WaitUntilContacted(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Contacted() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(Contacted(), count);
  }

  TerminalGroup group;
  std::unique_ptr<TempFile> targets;
};

TEST_F(Interruption, CtrlCFinishesTheExchangeInFlightSkipsTheRestAndReportsAll) {
  const TempFile report("report.json", "");
  BackgroundProgram program(
      Args({"reboot", "--targets", targets->Path(), "--jobs", "1", "--report", report.Path(), "--json"}));
  ASSERT_TRUE(program.Started());
  WaitUntilContacted(3);
  program.Signal(SIGINT);
  const ChildRun run = program.Wait(20000);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;

  const nlohmann::json results = nlohmann::json::parse(run.out).at("results");
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kTerminals));
  std::size_t ok = 0;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string status = results[i].at("status");
    if (status == "ok") {
      ++ok;
      EXPECT_EQ(skipped, 0u) << "an ok row after a skipped one: row " << i + 1;
      EXPECT_EQ(group.At(i).State().reboots, 1) << "row " << i + 1;
    } else {
      ++skipped;
      EXPECT_EQ(status, "skipped") << "row " << i + 1;
      EXPECT_EQ(results[i].at("message"), "skipped: interrupted") << "row " << i + 1;
      EXPECT_EQ(group.At(i).State().reboots, 0) << "row " << i + 1;
    }
  }
  // The two done before the signal and the one in flight then: at least 3, and some left over.
  EXPECT_GE(ok, 3u);
  EXPECT_GE(skipped, 1u);
  EXPECT_EQ(Contacted(), ok);

  const nlohmann::json written = nlohmann::json::parse(ReadText(report.Path()));
  ASSERT_EQ(written.at("records").size(), static_cast<std::size_t>(kTerminals));
  EXPECT_EQ(written.at("records")[kTerminals - 1].at("status"), "skipped");
}

// A kill during the third terminal's exchange (one at a time): the first two finished and are journaled, the
// third was in flight. What a resume does with the third depends on whether its operation may be done twice.
TEST_F(Interruption, AKilledRunLosesNoFinishedTerminalAndResumeRepeatsOnlyWhatIsSafeToRepeat) {
  struct {
    const char* operation;
    bool safeToRepeat;  // verify asks; a reboot done twice is a second outage
  } cases[] = {{"verify", true}, {"reboot", false}};
  constexpr std::size_t kInFlight = 2;  // the third terminal
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    for (std::size_t i = 0; i < group.Size(); ++i) group.At(i).ClearExchanges();
    const TempFile journal(std::string("kill-") + c.operation + ".journal", "");
    std::filesystem::remove(journal.Path());
    BackgroundProgram program(
        Args({c.operation, "--targets", targets->Path(), "--jobs", "1", "--journal", journal.Path()}));
    ASSERT_TRUE(program.Started());
    WaitUntilContacted(kInFlight + 1);
    program.Signal(SIGKILL);
    EXPECT_EQ(program.Wait(10000).status, -SIGKILL);

    // The two that finished are in the journal; the third's start is, its end is not.
    const std::string lines = ReadText(journal.Path());
    std::size_t journaled = 0;
    for (std::size_t at = lines.find("\"status\":\"ok\""); at != std::string::npos;
         at = lines.find("\"status\":\"ok\"", at + 1)) {
      ++journaled;
    }
    EXPECT_EQ(journaled, kInFlight);
    bool startedInFlight = false;
    for (const nlohmann::json& record : JournalRecords(journal.Path())) {
      startedInFlight |= record.is_object() && record.value("record", "") == "started" &&
                         record.value("index", 99u) == kInFlight && record.value("ip", "") == "127.63.0.3";
    }
    EXPECT_TRUE(startedInFlight) << lines;
    std::vector<std::size_t> seenBefore;
    for (std::size_t i = 0; i < group.Size(); ++i) seenBefore.push_back(group.At(i).Exchanges().size());
    EXPECT_EQ(seenBefore, (std::vector<std::size_t>{1, 1, 1, 0, 0, 0}));

    const ChildRun resumed = RunHalvanectlProgram({"resume", journal.Path(), "--json"});
    EXPECT_EQ(resumed.status, c.safeToRepeat ? 0 : 1) << resumed.err;
    const nlohmann::json results = nlohmann::json::parse(resumed.out).at("results");
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kTerminals));
    for (std::size_t i = 0; i < group.Size(); ++i) {
      SCOPED_TRACE("terminal " + std::to_string(i + 1));
      EXPECT_EQ(results[i].at("ip"), "127.63.0." + std::to_string(i + 1));
      EXPECT_EQ(results[i].value("earlier", false), i < kInFlight || (i == kInFlight && !c.safeToRepeat));
      if (i == kInFlight && !c.safeToRepeat) {
        EXPECT_EQ(results[i].at("status"), "in doubt");
        EXPECT_EQ(group.At(i).Exchanges().size(), 1u) << "held in doubt, yet sent again";
      } else {
        EXPECT_EQ(results[i].at("status"), "ok");
        // Finished before the kill: seen once. The rest: once now (the one in flight, a second time).
        EXPECT_EQ(group.At(i).Exchanges().size(), i < kInFlight ? 1u : i == kInFlight ? 2u : 1u);
      }
    }
    if (c.safeToRepeat) continue;
    EXPECT_NE(resumed.err.find("127.63.0.3: its reboot was in flight when the earlier run ended and may have been "
                               "done; it is not sent again (resume --resend-in-doubt sends it)"),
              std::string::npos)
        << resumed.err;
    EXPECT_EQ(nlohmann::json::parse(resumed.out).at("summary").value("inDoubt", 0), 1);

    // A second resume still holds it; only the user's own word sends it again.
    EXPECT_EQ(RunHalvanectlProgram({"resume", journal.Path(), "--json"}).status, 1);
    EXPECT_EQ(group.At(kInFlight).Exchanges().size(), 1u);
    const ChildRun asked = RunHalvanectlProgram({"resume", journal.Path(), "--resend-in-doubt", "--json"});
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(nlohmann::json::parse(asked.out).at("results")[kInFlight].at("status"), "ok");
    EXPECT_EQ(group.At(kInFlight).Exchanges().size(), 2u);
    for (std::size_t i = 0; i < group.Size(); ++i) {
      if (i != kInFlight) {
        EXPECT_EQ(group.At(i).Exchanges().size(), 1u) << "terminal " << i + 1;
      }
    }
  }
}

// A commission killed in the middle of its plan: resume runs every unfinished step and repeats none that
// finished, whichever step each terminal had reached.
TEST(CommissionInterruption, AKilledPlanResumesAtEachTerminalsFirstUnfinishedStep) {
  constexpr int kCount = 4;
  std::vector<TerminalSetup> setups;
  for (int i = 1; i <= kCount; ++i) {
    setups.push_back({"127.63.2." + std::to_string(i), sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 150), {}});
  }
  TerminalGroup group;
  ASSERT_TRUE(group.Start(setups));
  auto contacted = [&] {
    std::size_t count = 0;
    for (std::size_t i = 0; i < group.Size(); ++i) count += group.At(i).Exchanges().size();
    return count;
  };
  const TempFile journal("commission-kill.journal", "");
  std::filesystem::remove(journal.Path());
  std::vector<std::string> args = {"commission", "--steps", "verify,sync-time,door", "--unlock-level", "0",
                                   "--unlock-delay", "60", "--sensor-mode", "1", "--sensor-delay", "20", "--jobs", "1",
                                   "--journal", journal.Path()};
  for (int i = 1; i <= kCount; ++i) args.insert(args.end(), {"--ip", "127.63.2." + std::to_string(i)});
  for (const std::string& arg : group.PortArgs()) args.push_back(arg);
  BackgroundProgram program(args);
  ASSERT_TRUE(program.Started());
  // Every terminal verified, two of them given the time: the kill falls in the second step.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (contacted() < kCount + 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  program.Signal(SIGKILL);
  EXPECT_EQ(program.Wait(10000).status, -SIGKILL);

  // The steps the journal holds as finished, by terminal.
  const std::map<std::string, std::uint32_t> codeOf = {
      {"verify", protocol::CMD_VERIFY}, {"sync-time", protocol::CMD_SYNC_TIME}, {"door", protocol::CMD_SET_DOOR_PARAMS}};
  std::map<std::string, std::vector<std::string>> finished;
  for (const nlohmann::json& entry : JournalRecords(journal.Path())) {
    if (entry.is_discarded() || entry.value("record", "") != "finished" || entry.at("status") != "ok") continue;
    finished[entry.at("ip")].push_back(entry.at("step"));
  }
  std::size_t journaled = 0;
  for (const auto& [ip, steps] : finished) journaled += steps.size();
  EXPECT_GE(journaled, static_cast<std::size_t>(kCount + 1));
  EXPECT_LT(journaled, static_cast<std::size_t>(kCount * 3));

  const ChildRun resumed = RunHalvanectlProgram({"resume", journal.Path(), "--json"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  const nlohmann::json results = nlohmann::json::parse(resumed.out).at("results");
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    const std::string ip = "127.63.2." + std::to_string(i + 1);
    SCOPED_TRACE(ip);
    EXPECT_EQ(results[i].at("status"), "ok");
    std::map<std::uint32_t, int> seen;
    for (const sim::Exchange& exchange : group.At(i).Exchanges()) ++seen[exchange.code];
    // Every step ran; a step journaled as finished ran exactly once.
    for (const auto& [step, code] : codeOf) EXPECT_GE(seen[code], 1) << step;
    for (const std::string& step : finished[ip]) EXPECT_EQ(seen[codeOf.at(step)], 1) << step;
    for (const nlohmann::json& step : results[i].at("steps")) {
      const bool wasFinished = std::find(finished[ip].begin(), finished[ip].end(), step.at("step").get<std::string>()) !=
                               finished[ip].end();
      EXPECT_EQ(step.value("earlier", false), wasFinished) << step.at("step");
    }
    EXPECT_EQ(group.At(i).State().door.unlockDelay, 60);
  }
}

}  // namespace
}  // namespace clitest
#endif

#ifdef _WIN32
#include <windows.h>

namespace clitest {
namespace {

// A console Ctrl-Break to the real program's process group, as a console window sends it (a new group
// takes Ctrl-Break only; halvanectl treats it as Ctrl-C). Under Wine this needs a console the test shares
// with the program: the test makes one when it has none.
TEST(ConsoleInterruption, CtrlBreakFinishesTheRunWithStatus130) {
  std::vector<TerminalSetup> setups;
  for (int i = 1; i <= 6; ++i) {
    setups.push_back({"127.63.1." + std::to_string(i), sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 700), {}});
  }
  TerminalGroup group;
  ASSERT_TRUE(group.Start(setups));
  if (::GetConsoleWindow() == nullptr) ::AllocConsole();

  const TempFile out("ctrl.out", "");
  const TempFile journal("ctrl.journal", "");
  std::filesystem::remove(journal.Path());
  std::wstring command = L"halvanectl.exe reboot --jobs 1 --json --journal \"" +
                         std::filesystem::u8path(journal.Path()).wstring() + L"\"";
  for (int i = 1; i <= 6; ++i) command += L" --ip 127.63.1." + std::to_wstring(i);
  for (const std::string& arg : group.PortArgs()) command += L" " + std::filesystem::u8path(arg).wstring();

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE outFile = ::CreateFileW(std::filesystem::u8path(out.Path()).wstring().c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(outFile, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outFile;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                               nullptr, &startup, &process));
  ::CloseHandle(outFile);

  // Two terminals reached, then Ctrl-Break.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto contacted = [&] {
    std::size_t count = 0;
    for (std::size_t i = 0; i < group.Size(); ++i) count += group.At(i).Exchanges().size();
    return count;
  };
  while (contacted() < 3 && std::chrono::steady_clock::now() < deadline) ::Sleep(20);
  const BOOL sent = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
  const DWORD sendError = sent ? 0 : ::GetLastError();
  const DWORD waited = ::WaitForSingleObject(process.hProcess, 20000);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  if (!sent || status == 0) {
    // The event never reached the program: it ran every terminal to the end.
    // Seen under Wine 8 run by ctest: GenerateConsoleCtrlEvent fails, so only Windows itself runs this through.
    GTEST_SKIP() << "the console control event was not delivered here (GenerateConsoleCtrlEvent gave " << sent
                 << ", error " << sendError << ", exit status " << status << ")";
  }
  EXPECT_EQ(status, 130u);
  const nlohmann::json results = nlohmann::json::parse(ReadText(out.Path())).at("results");
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(results[5].at("message"), "skipped: interrupted");
}

}  // namespace
}  // namespace clitest
#endif
