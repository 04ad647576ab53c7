// What the fleet window remembers for the user between openings: its list file, scan range, roll-out
// settings and placement, under the tool's own key in HKEY_CURRENT_USER. Never a terminal's data or results.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace app {

// The key, below HKEY_CURRENT_USER; tests remove it to start from the defaults.
inline constexpr wchar_t kFleetWindowKey[] = L"Software\\Halvane\\HalvaneConfig\\FleetWindow";

struct FleetWindowMemory {
  std::wstring listFile;   // the list last imported (empty: none)
  std::wstring scanRange;  // the 网段 field's text
  std::wstring jobs, canary, haltAfter, waitBack;  // the roll-out fields' texts (empty: the window's default)
  std::optional<WINDOWPLACEMENT> placement;
};

// Whatever is stored and readable; a value missing or damaged is left empty.
FleetWindowMemory RecallFleetWindow();
// Best effort: a registry that cannot be written costs the user only the defaults next time.
void RememberFleetWindow(const FleetWindowMemory& memory);

}  // namespace app
