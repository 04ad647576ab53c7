// The platform's save-file dialog, for files the tool writes (reports).
#include "winkit/save_file_dialog.h"

#include <commdlg.h>

#include <vector>

namespace winkit {

// Runs the system's save dialog over a 4096-character buffer and copies the chosen name out; on
// cancel or error it returns false and leaves path untouched.
bool PickFileToSave(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, std::wstring& path) {
  // The leading zero opens the dialog with no suggested name.
  std::vector<wchar_t> file(4096, L'\0');
  OPENFILENAMEW request = {};
  request.lStructSize = sizeof(request);
  request.hwndOwner = owner;
  request.lpstrFilter = filter;
  request.nFilterIndex = 1;
  request.lpstrFile = file.data();
  request.nMaxFile = static_cast<DWORD>(file.size());
  request.lpstrDefExt = defaultExtension;
  request.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&request)) return false;
  path.assign(file.data());
  return true;
}

}  // namespace winkit
