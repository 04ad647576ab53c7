// The platform's file dialogs: one request, filled the same way for opening and for saving.
#include "winkit/file_dialogs.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace winkit {
namespace {

using FileDialogFunction = BOOL(WINAPI*)(OPENFILENAMEW*);

// Fills one request for whichever dialog function show points to. path and the chosen filter are
// written only after a confirmed choice; when show returns FALSE, both keep their old values.
bool PickFile(FileDialogFunction show, DWORD flags, HWND owner, const wchar_t* filter,
              const wchar_t* defaultExtension, std::wstring& path, const PickerStart& start = {}) {
  const std::wstring& suggested = start.suggested;
  // Room for long paths as well; the picker fails rather than cut a name that does not fit.
  std::vector<wchar_t> file(4096, L'\0');
  // The strict comparison leaves at least one zero behind the name as its terminator: 4095
  // characters are copied, while 4096 are not and the picker starts without a name.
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
  // FALSE stands for a cancelled picker as well as a failed one, and callers cannot tell the two
  // apart.
  if (!show(&request)) return false;
  path.assign(file.data());
  if (start.chosenFilter != nullptr) *start.chosenFilter = static_cast<int>(request.nFilterIndex);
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
  // Without OFN_FILEMUSTEXIST the picker also accepts the name of a file that does not exist, so a
  // caller that sets mayBeNew must be ready for such a path.
  const DWORD mustExist = start.mayBeNew ? 0 : OFN_FILEMUSTEXIST;
  return PickFile(&GetOpenFileNameW, OFN_NOCHANGEDIR | mustExist, owner, filter, defaultExtension, path, start);
}

bool PickFileToSave(HWND owner, const wchar_t* filter, const wchar_t* defaultExtension, const PickerStart& start,
                    std::wstring& path) {
  // mayBeNew is not consulted for saving; the flags are the same either way.
  return PickFile(&GetSaveFileNameW, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR, owner, filter,
                  defaultExtension, path, start);
}

}  // namespace winkit
