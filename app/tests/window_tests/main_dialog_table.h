// What the main dialog must hold: its 64 controls in template order with id, kind, text and place.
#pragma once

#include <string>
#include <vector>

enum class ControlKind { Label, Edit, DigitsEdit, Button, GroupBox, FlatGroupBox, Combo, Picture };

struct ExpectedControl {
  int id;  // -1 for labels, group boxes and the picture
  ControlKind kind;
  const wchar_t* text;      // shown right after start-up; nullptr: free (the maker's detail lines, the paths)
  int x, y, width, height;  // dialog units
};

const std::vector<ExpectedControl>& MainDialogControls();

// Combo items in list order.
const std::vector<std::wstring>& DeviceTypeItems();
const std::vector<std::wstring>& UnlockLevelItems();
const std::vector<std::wstring>& SensorModeItems();
const std::vector<std::wstring>& SerialPortItems();
