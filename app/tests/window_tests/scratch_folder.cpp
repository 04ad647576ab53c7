// Scratch folders of the window tests.
#include "scratch_folder.h"

#include <windows.h>

#include <atomic>

namespace {

// Creates a directory of its own in the temp folder, writes and deletes files there, and removes
// it on destruction. The process id in the name tells concurrent programs apart, and this counter
// tells apart the folders of one program.
std::atomic<int> folderCounter{0};

}  // namespace

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  std::wstring base(temp, length);
  // The separator that GetTempPathW leaves at the end is dropped, since the folder name brings its
  // own.
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  path_ = base + L"\\halvane-window-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++folderCounter);
  CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  // The tool's redirected output and the upgrade files alike.
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // Directories are skipped, among them the "." and ".." entries that the search returns.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW(FilePath(found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    // An open search would keep the directory from being removed.
    FindClose(search);
  }
  RemoveDirectoryW(path_.c_str());
}

bool ScratchFolder::WriteFile(const std::wstring& name, const std::vector<std::uint8_t>& bytes) {
  HANDLE file =
      CreateFileW(FilePath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD writtenBytes = 0;
  // An empty file needs no write, as CREATE_ALWAYS has already created or truncated it. Otherwise
  // the count must match too, so a short write gives false.
  const bool ok =
      bytes.empty() || (::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &writtenBytes, nullptr) &&
                        writtenBytes == bytes.size());
  CloseHandle(file);
  return ok;
}

void ScratchFolder::RemoveFile(const std::wstring& name) { DeleteFileW(FilePath(name).c_str()); }
