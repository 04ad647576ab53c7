// The initial-data block of a dialog template (resource type 240): combo items added when it opens.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winkit {

inline constexpr WORD kDialogInitDataType = 240;
// The message code with which the block asks for a combo-box item to be added.
inline constexpr WORD kInitAddComboString = 0x0403;

struct DialogInitEntry {
  WORD controlId = 0;
  WORD message = 0;
  std::string bytes;  // 8-bit text in code page 936, without its terminator
};

// Entries up to the terminating zero word. A truncated entry at the end is dropped, never read past.
std::vector<DialogInitEntry> ParseDialogInitData(const std::uint8_t* data, std::size_t size);

// Code page 936 text to UTF-16, independent of the system's ANSI code page.
std::wstring DecodeInitText(const std::string& bytes);

// Adds the combo items of the block with the template's id to the dialog's controls, in order.
// A template without such a block adds nothing.
void AddInitialComboItems(HWND dialog, HINSTANCE instance, UINT templateId);

}  // namespace winkit
