// The platform's file dialogs: one request, filled the same way for opening and for saving.
#include "winkit/file_dialogs.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace winkit {
namespace {

using FileDialogFunction = BOOL(WINAPI*)(OPENFILENAMEW*);

bool PickFile(FileDialogFunction show, DWORD flags, HWND owner, const wchar_t* filter,
              const wchar_t* defaultExtension, std::wstring& path, const std::wstring& suggested = {}) {
  // Room for long paths as well; the picker fails rather than cut a name that does not fit.
  std::vector<wchar_t> file(4096, L'\0');
  if (suggested.size() < file.size()) std::copy(suggested.begin(), suggested.end(), file.begin());
  OPENFILENAMEW request = {};
  request.lStructSize = sizeof(request);
  request.hwndOwner = owner;
  request.lpstrFilter = filter;
  request.nFilterIndex = 1;
  request.lpstrFile = file.data();
  request.nMaxFile = static_cast<DWORD>(file.size());
  request.lpstrDefExt = defaultExtension;
  request.Flags = flags;
  if (!show(&request)) return false;
  path.assign(file.data());
  return true;
}

}  // namespace

bool PickFileToOpen(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, std::wstring& path) {
  return PickFile(&GetOpenFileNameW, 0, owner, filter, defaultExtension, path);
}

bool PickFileToSave(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, std::wstring& path) {
  return PickFile(&GetSaveFileNameW, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR, owner, filter,
                  defaultExtension, path);
}

bool PickFileToOpen(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, const PickerStart& start,
                    std::wstring& path) {
  return PickFile(&GetOpenFileNameW, OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST, owner, filter, defaultExtension, path,
                  start.suggested);
}

bool PickFileToSave(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, const PickerStart& start,
                    std::wstring& path) {
  return PickFile(&GetSaveFileNameW, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR, owner, filter,
                  defaultExtension, path, start.suggested);
}

}  // namespace winkit
