// The fleet window's remembered settings, read and written as plain registry values of one key.
#include "fleet_window/fleet_window_memory.h"

#include <vector>

namespace app {
namespace {

// A roll-out field or a range is short; a path may be long, yet a value past this is no path we wrote.
constexpr DWORD kLongestText = 32768;

std::wstring ReadText(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
      bytes > kLongestText * sizeof(wchar_t)) {
    return {};
  }
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  return std::wstring(text.data());  // up to the first NUL, whether or not the value ended with one
}

void WriteText(HKEY key, const wchar_t* name, const std::wstring& text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

FleetWindowMemory RecallFleetWindow() {
  FleetWindowMemory memory;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kFleetWindowKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return memory;
  memory.listFile = ReadText(key, L"ListFile");
  memory.scanRange = ReadText(key, L"ScanRange");
  memory.jobs = ReadText(key, L"Jobs");
  memory.canary = ReadText(key, L"Canary");
  memory.haltAfter = ReadText(key, L"HaltAfter");
  memory.waitBack = ReadText(key, L"WaitBack");
  WINDOWPLACEMENT placement{};
  DWORD type = 0;
  DWORD size = sizeof(placement);
  if (RegQueryValueExW(key, L"Placement", nullptr, &type, reinterpret_cast<BYTE*>(&placement), &size) ==
          ERROR_SUCCESS &&
      type == REG_BINARY && size == sizeof(placement) && placement.length == sizeof(placement)) {
    memory.placement = placement;
  }
  RegCloseKey(key);
  return memory;
}

void RememberFleetWindow(const FleetWindowMemory& memory) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kFleetWindowKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  WriteText(key, L"ListFile", memory.listFile);
  WriteText(key, L"ScanRange", memory.scanRange);
  WriteText(key, L"Jobs", memory.jobs);
  WriteText(key, L"Canary", memory.canary);
  WriteText(key, L"HaltAfter", memory.haltAfter);
  WriteText(key, L"WaitBack", memory.waitBack);
  if (memory.placement) {
    RegSetValueExW(key, L"Placement", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&*memory.placement),
                   sizeof(*memory.placement));
  }
  RegCloseKey(key);
}

}  // namespace app
