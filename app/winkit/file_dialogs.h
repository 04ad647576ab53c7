// The platform's open-file and save-file dialogs, as the tool's file pickers use them.
#pragma once

#include <windows.h>

#include <string>

namespace winkit {

// filter: pairs of description and pattern, each NUL-terminated, the list ended by a second NUL.
// No initial file or folder and no option flags. True with the chosen full path when confirmed.
bool PickFileToOpen(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, std::wstring& path);

// For files the tool writes (reports): filter as above; asks before an existing file is replaced.
bool PickFileToSave(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, std::wstring& path);

// What a picker of a window other than the main dialog may add: the working folder stays where it is (the
// dialog's pickers move it, as they always have), and a file name (with or without a folder) to start from.
struct PickerStart {
  std::wstring suggested;  // empty: none
  bool mayBeNew = false;   // opening: a file that is not there yet is taken too (one the tool will make)
  int* chosenFilter = nullptr;  // when given: set to the filter the user left chosen (1 for the first)
};
bool PickFileToOpen(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, const PickerStart& start,
                    std::wstring& path);
bool PickFileToSave(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, const PickerStart& start,
                    std::wstring& path);

}  // namespace winkit
