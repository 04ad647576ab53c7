// The platform's open-file dialog, as the tool's file pickers use it.
#include "winkit/open_file_dialog.h"

#include <commdlg.h>

#include <vector>

namespace winkit {

bool PickFileToOpen(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, std::wstring& path) {
  // Room for long paths as well; the picker fails rather than cut a name that does not fit.
  std::vector<wchar_t> file(4096, L'\0');
  OPENFILENAMEW request = {};
  request.lStructSize = sizeof(request);
  request.hwndOwner = owner;
  request.lpstrFilter = filter;
  request.nFilterIndex = 1;
  request.lpstrFile = file.data();
  request.nMaxFile = static_cast<DWORD>(file.size());
  request.lpstrDefExt = defaultExtension;
  request.Flags = 0;
  if (!GetOpenFileNameW(&request)) return false;
  path.assign(file.data());
  return true;
}

}  // namespace winkit
