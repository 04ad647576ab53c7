// Replacing a file whole on Windows: CreateFileW(CREATE_NEW), FlushFileBuffers, then ReplaceFileW, which keeps
// the replaced file's security descriptor and attributes (MoveFileExW when there is none yet).
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "report_file.h"

namespace replacement_os {
namespace {

std::string Reason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// Paths are UTF-8 throughout the tool; Windows takes them as UTF-16.
std::wstring Wide(const std::string& path) { return std::filesystem::u8path(path).wstring(); }

HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Writes of at most this many bytes each: WriteFile takes a DWORD count.
constexpr std::size_t kMaxWrite = 1u << 30;

}  // namespace

Created CreateExclusive(const std::string& path, const std::string&, std::intptr_t& handle, std::string& why) {
  // CREATE_NEW fails on any existing name, a link included; FILE_FLAG_OPEN_REPARSE_POINT keeps even that
  // refusal from looking through one. Not shared while it is being written.
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Created::NameTaken;
    why = Reason(error);
    return Created::Failed;
  }
  handle = reinterpret_cast<std::intptr_t>(file);
  return Created::Yes;
}

bool WriteAll(std::intptr_t handle, std::string_view bytes, std::string& why) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(bytes.size() < kMaxWrite ? bytes.size() : kMaxWrite);
    DWORD written = 0;
    if (!::WriteFile(HandleOf(handle), bytes.data(), chunk, &written, nullptr)) {
      why = Reason(::GetLastError());
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool FlushAndClose(std::intptr_t handle, std::string& why) {
  bool ok = ::FlushFileBuffers(HandleOf(handle)) != 0;
  if (!ok) why = Reason(::GetLastError());
  if (!::CloseHandle(HandleOf(handle)) && ok) {
    ok = false;
    why = Reason(::GetLastError());
  }
  return ok;
}

void Close(std::intptr_t handle) { ::CloseHandle(HandleOf(handle)); }

bool Replace(const std::string& path, const std::string& target, std::string& why) {
  const std::wstring from = Wide(path);
  const std::wstring to = Wide(target);
  if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  // No report there yet (or it went in the meantime): a plain rename.
  if (error != ERROR_FILE_NOT_FOUND) {
    why = Reason(error);
    return false;
  }
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  why = Reason(::GetLastError());
  return false;
}

void Remove(const std::string& path) { ::DeleteFileW(Wide(path).c_str()); }

}  // namespace replacement_os
