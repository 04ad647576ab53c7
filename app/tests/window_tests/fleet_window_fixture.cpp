// The fleet window's test fixture: the helpers its tests share.
#include "fleet_window_fixture.h"

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "resource.h"

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Utf8(const std::wstring& text) {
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
  if (!fleet->Start()) return nullptr;
  return fleet;
}

std::string ReadFile(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool JobRunning(void* session) {
  const auto* fleetSession = static_cast<const FleetSession*>(session);
  return IsWindowEnabled(fleetSession->Window().Control(IDC_FLEET_STOP)) != FALSE;
}
