// The platform's save-file dialog, for files the tool writes (reports).
#pragma once

#include <windows.h>

#include <string>

namespace winkit {

// filter as for PickFileToOpen. Asks before an existing file is replaced. True with the chosen full path.
bool PickFileToSave(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, std::wstring& path);

}  // namespace winkit
