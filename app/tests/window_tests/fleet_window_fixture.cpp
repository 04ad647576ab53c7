// The fleet window's test fixture: the helpers its tests share.
#include "fleet_window_fixture.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "resource.h"

// Turns what a job leaves behind (report file, status line, exchange counts) into plain values
// that tests can compare, and starts the simulated fleets they run against. The functions keep no
// results between calls, so a quiet check needs its BegunCount taken beforehand and handed to
// StaysQuiet. Wide widens char by char and so suits ASCII only, while Utf8 really converts.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Utf8(const std::wstring& text) {
  // The first call only measures; for empty text it yields 0 and the result is empty.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

bool AsksFirst(int operationIndex) { return operationIndex != 0 && operationIndex != 8; }

std::unique_ptr<sim::SimulatedFleet> StartFleet(const std::string& hosts, sim::TerminalOptions terminal,
                                                double faultFraction) {
  sim::FleetOptions options;
  options.hosts = hosts;
  options.terminal = terminal;
  options.faultFraction = faultFraction;
  auto fleet = std::make_unique<sim::SimulatedFleet>(options);
  // A failed start gives null, so callers check before use.
  if (!fleet->Start()) return nullptr;
  return fleet;
}

std::string ReadFile(const std::wstring& path) {
  // Binary mode keeps the "\r\n" endings that ReportLineOf cuts at.
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool IsReportTime(const std::string& cell) {
  static const std::regex kReportTime(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
  return std::regex_match(cell, kReportTime);
}

std::string ReportLineOf(const std::string& report, const std::string& ip) {
  const std::size_t at = report.find("," + ip + ",");
  if (at == std::string::npos) return std::string();
  // On the first line rfind gives npos, and adding 1 wraps it to 0.
  const std::size_t start = report.rfind('\n', at) + 1;
  return report.substr(start, report.find('\r', at) - start);
}

int FinishedCount(const std::wstring& status) {
  const std::wstring label = L"完成 ";
  const std::size_t at = status.find(label);
  if (at == std::wstring::npos) return -1;
  int count = -1;
  for (std::size_t i = at + label.size(); i < status.size() && status[i] >= L'0' && status[i] <= L'9'; ++i) {
    // "完成 12，" goes from -1 to 1 to 12; with no digit after the label, -1 stays.
    count = (count < 0 ? 0 : count * 10) + (status[i] - L'0');
  }
  return count;
}

std::size_t BegunCount(const sim::SimulatedFleet& fleet) {
  std::size_t begun = 0;
  for (const std::string& host : fleet.Hosts()) begun += fleet.Exchanges(host).size();
  return begun;
}

bool StaysQuiet(const sim::SimulatedFleet& fleet, std::size_t before) {
  // Quiet costs the full wait; a new exchange ends it early.
  return !ui_driver::WaitUntil([&] { return BegunCount(fleet) > before; }, kQuietMs);
}

bool JobRunning(void* session) {
  // The cast is unchecked: the pointer must be to a FleetSession.
  const auto* fleetSession = static_cast<const FleetSession*>(session);
  return IsWindowEnabled(fleetSession->Window().Control(IDC_FLEET_STOP)) != FALSE;
}
