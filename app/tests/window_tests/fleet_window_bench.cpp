// Benchmark of the fleet window against halvanectl in the same run: verify of 1,000 simulated terminals and
// a 16 MiB upgrade of 100, wall time of each, and how quickly the window answers meanwhile; and how quickly it
// answers while 20 native simulated terminals each receive 64 MiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app_process.h"
#include "bounded_wait.h"
#include "fleet_session.h"
#include "host_address.h"
#include "resource.h"
#include "scratch_folder.h"
#include "simulated_fleet.h"

using protocol::Expected;

namespace {

using Clock = std::chrono::steady_clock;

std::wstring EnvPath(const wchar_t* name) {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableW(name, path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

bool JobRunning(void* session) {
  return IsWindowEnabled(static_cast<FleetSession*>(session)->Window().Control(IDC_FLEET_STOP)) != FALSE;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 3, '\0');
  out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                          out.data(), static_cast<int>(out.size()), nullptr, nullptr)));
  return out;
}

int SamplesOver(const Responsiveness& seen, double ms) {
  return static_cast<int>(std::count_if(seen.samplesMs.begin(), seen.samplesMs.end(), [&](double s) { return s > ms; }));
}

// halvanectl with the same list, jobs and file, as its own process; seconds until it has ended.
double RunHalvanectl(const std::wstring& folder, const std::wstring& arguments) {
  ui_driver::AppProcess ctl;
  ui_driver::LaunchOptions options;
  options.exePath = EnvPath(L"HALVANECTL_EXE");
  options.workingDir = folder;
  options.arguments = arguments;
  options.stdoutPath = folder + L"\\halvanectl-out.txt";
  const Clock::time_point begun = Clock::now();
  if (options.exePath.empty() || !ctl.Start(options)) return -1;
  DWORD code = 0;
  if (!ctl.WaitForExit(600000, &code)) return -1;
  return Seconds(begun);
}

struct Scenario {
  const char* name;
  std::string hosts;
  std::size_t imageBytes;  // 0: verify
  int operationIndex;
  const wchar_t* ctlOperation;
};

void RunScenario(const Scenario& scenario) {
  ScratchFolder folder;
  sim::FleetOptions options;
  options.hosts = scenario.hosts;
  options.faultFraction = 0;
  options.keepExchanges = false;
  options.terminal.discardUploads = true;
  sim::SimulatedFleet fleet(options);
  const Expected<void> started = fleet.Start();
  ASSERT_TRUE(started) << started.error();
  std::string csv = "ip\n";
  for (const std::string& ip : fleet.Hosts()) csv += ip + "\n";
  ASSERT_TRUE(folder.WriteFile(L"fleet.csv", std::vector<std::uint8_t>(csv.begin(), csv.end())));
  if (scenario.imageBytes > 0) {
    ASSERT_TRUE(folder.WriteFile(L"image.dd", std::vector<std::uint8_t>(scenario.imageBytes, 0xA5)));
  }

  FleetSession session;
  ASSERT_TRUE(session.Start(folder.Path()));
  ASSERT_TRUE(session.ChooseFile(IDC_FLEET_IMPORT, folder.FilePath(L"fleet.csv")));
  ASSERT_TRUE(session.WaitForRowCount(static_cast<int>(fleet.Hosts().size())));
  session.Window().SetText(IDC_FLEET_SOFTWARE_PATH, folder.FilePath(L"image.dd"));
  session.Window().SetText(IDC_FLEET_JOBS, L"64");
  session.Window().SelectComboEntry(IDC_FLEET_OPERATION, scenario.operationIndex);

  Clock::time_point begun = Clock::now();
  if (scenario.operationIndex == 0) {
    ASSERT_TRUE(session.Window().ClickAndWait(IDC_FLEET_START));
  } else {
    // An upgrade asks first; the job's time counts from the answer.
    ASSERT_TRUE(session.PressAndConfirm(IDC_FLEET_START).has_value());
    begun = Clock::now();
  }
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return JobRunning(&session); }, 10000));
  const Responsiveness seen = SampleResponsiveness(session.Window().Handle(), 50, 1000, 600000, &JobRunning, &session);
  ASSERT_TRUE(session.WaitForJobEnd(600000));
  const double windowSeconds = Seconds(begun);
  const std::wstring status = session.Status();
  session.End();

  std::wstring arguments = L"--targets fleet.csv --jobs 64 --no-progress ";
  arguments += scenario.ctlOperation;
  if (scenario.imageBytes > 0) arguments += L" image.dd";
  const double ctlSeconds = RunHalvanectl(folder.Path(), arguments);

  std::printf("%s: window %.2f s, halvanectl %.2f s; window answered WM_NULL p50 %.1f ms, p99 %.1f ms, max %.1f ms "
              "(%zu samples every 50 ms, %d over 100 ms)\n",
              scenario.name, windowSeconds, ctlSeconds, seen.Percentile(50), seen.Percentile(99), seen.Max(),
              seen.samplesMs.size(), SamplesOver(seen, 100));
  std::printf("  window status: %s\n", Utf8(status).c_str());
}

TEST(FleetWindowBench, Verify1000) {
  RunScenario({"verify of 1000 terminals", "127.0.130.1-127.0.133.232", 0, 0, L"verify"});
}

TEST(FleetWindowBench, Upgrade16MiBTo100) {
  RunScenario({"16 MiB upgrade to 100 terminals", "127.0.134.1-127.0.134.100", 16u * 1024u * 1024u, 6,
               L"upgrade-software"});
}

// The window's answer times while 20 terminals each receive 64 MiB: the figure the window is built for is
// every WM_NULL answered within 100 ms. The terminals are native ones the runner starts beside Wine
// (HALVANE_NATIVE_SIM): simulated ones inside Wine would share the Wine server with the window and measure
// that instead. The window test of the same upload checks only that the window never stalls for seconds.
TEST(FleetWindowBench, Upload64MiBToTwentyNativeTerminals) {
  const char* hostsText = std::getenv("HALVANE_NATIVE_SIM_HOSTS");
  if (hostsText == nullptr) GTEST_SKIP() << "run through run_window_tests.sh with HALVANE_NATIVE_SIM set";
  const Expected<std::vector<std::string>> hosts = sim::ExpandHosts(hostsText, 20);
  ASSERT_TRUE(hosts) << hosts.error();
  ASSERT_EQ(hosts->size(), 20u);
  ScratchFolder folder;
  std::string csv = "ip\n";
  for (const std::string& ip : *hosts) csv += ip + "\n";
  ASSERT_TRUE(folder.WriteFile(L"fleet.csv", std::vector<std::uint8_t>(csv.begin(), csv.end())));
  ASSERT_TRUE(folder.WriteFile(L"image.dd", std::vector<std::uint8_t>(64u * 1024u * 1024u, 0xA5)));

  FleetSession session;
  ASSERT_TRUE(session.Start(folder.Path()));
  ASSERT_TRUE(session.ChooseFile(IDC_FLEET_IMPORT, folder.FilePath(L"fleet.csv")));
  ASSERT_TRUE(session.WaitForRowCount(20));
  session.Window().SetText(IDC_FLEET_SOFTWARE_PATH, folder.FilePath(L"image.dd"));
  session.Window().SetText(IDC_FLEET_JOBS, L"20");
  session.Window().SelectComboEntry(IDC_FLEET_OPERATION, 6);  // 升级软件
  ASSERT_TRUE(session.PressAndConfirm(IDC_FLEET_START).has_value());
  const Clock::time_point begun = Clock::now();
  ASSERT_TRUE(JobRunning(&session)) << Utf8(session.Status());
  // A bound of 100 ms: a sample that missed it counts as unanswered, and is told apart from a stall of the
  // whole machine by the Wine desktop's answer right after.
  const Responsiveness seen = SampleResponsiveness(session.Window().Handle(), 50, 100, 600000, &JobRunning, &session);
  ASSERT_TRUE(session.WaitForJobEnd(600000));
  std::printf("20 x 64 MiB to native terminals: window %.2f s; WM_NULL p50 %.1f ms, p99 %.1f ms, max %.1f ms "
              "(%zu samples every 50 ms, %d not answered within 100 ms, %d of them while the Wine desktop "
              "stalled too)\n",
              Seconds(begun), seen.Percentile(50), seen.Percentile(99), seen.Max(), seen.samplesMs.size(),
              seen.unanswered, seen.machineStalls);
  std::printf("  window status: %s\n", Utf8(session.Status()).c_str());
  RecordProperty("p50_ms", std::to_string(seen.Percentile(50)));
  RecordProperty("p99_ms", std::to_string(seen.Percentile(99)));
  RecordProperty("max_ms", std::to_string(seen.Max()));
  RecordProperty("window_stalls_over_100_ms", seen.WindowStalls());
}

}  // namespace
