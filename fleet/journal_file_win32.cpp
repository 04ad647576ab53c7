// The journal's file on Windows: CreateFileW with CREATE_NEW or OPEN_EXISTING, LockFileEx (released by the
// system when the process ends), WriteFile at the end of the file and SetEndOfFile.
#include "journal_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

using protocol::Expected;
using protocol::Failure;

namespace {

// The lock covers one byte far beyond any journal's end: Windows locks are mandatory, and a lock on the
// text itself would keep other programs (and halvanectl jobs listing journals) from reading it.
constexpr DWORD kLockOffsetHigh = 0x40000000;

std::string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L'.')) words.pop_back();
  if (words.empty()) return "system error " + std::to_string(error);
  return std::filesystem::path(words).u8string();
}

bool TakeLock(HANDLE handle, DWORD flags) {
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != FALSE;
}

HANDLE OpenShared(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Takes the lock on a file just opened, or closes it: an open journal is always a locked one.
JournalFile::Opened JournalFile::Locked(HANDLE handle) {
  Opened opened;
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    opened.refusal = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Refusal::Exists : Refusal::Failed;
    opened.reason = SystemReason(error);
    return opened;
  }
  std::unique_ptr<JournalFile> file(new JournalFile(handle));
  if (!TakeLock(handle, LOCKFILE_EXCLUSIVE_LOCK)) {
    const DWORD error = ::GetLastError();
    opened.refusal = error == ERROR_LOCK_VIOLATION ? Refusal::InUse : Refusal::Failed;
    opened.reason = SystemReason(error);
    return opened;  // file closes the handle
  }
  opened.file = std::move(file);
  return opened;
}

JournalFile::Opened JournalFile::Create(const std::filesystem::path& path) {
  return Locked(OpenShared(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
}

JournalFile::Opened JournalFile::OpenExisting(const std::filesystem::path& path) {
  return Locked(OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING));
}

bool JournalFile::InUse(const std::filesystem::path& path) {
  const HANDLE handle = OpenShared(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool held = !TakeLock(handle, 0) && ::GetLastError() == ERROR_LOCK_VIOLATION;
  ::CloseHandle(handle);  // releases the shared lock, when it was granted
  return held;
}

JournalFile::~JournalFile() {
  if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
}

Expected<std::string> JournalFile::ReadAll() {
  std::string text;
  char buffer[65536];
  for (ULONGLONG at = 0;;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer, sizeof buffer, &got, &where)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) return text;
      return Failure{SystemReason(error)};
    }
    if (got == 0) return text;
    text.append(buffer, got);
    at += got;
  }
}

Expected<void> JournalFile::Append(const std::string& bytes) {
  LARGE_INTEGER before{};
  if (!::GetFileSizeEx(handle_, &before)) return Failure{SystemReason(::GetLastError())};
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Offsets of all ones: at the end of the file, as a handle opened for appending writes.
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    const bool written = ::WriteFile(handle_, bytes.data() + done, chunk, &wrote, &atEnd) != FALSE;
    if (written && wrote > 0) {
      done += wrote;
      continue;
    }
    const std::string reason = written ? "nothing could be written" : SystemReason(::GetLastError());
    if (done > 0) {
      LARGE_INTEGER back = before;
      if (!::SetFilePointerEx(handle_, back, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_)) {
        return Failure{reason + "; the part written could not be taken back: " + SystemReason(::GetLastError())};
      }
    }
    return Failure{reason};
  }
  return {};
}

Expected<void> JournalFile::Sync() {
  if (!::FlushFileBuffers(handle_)) return Failure{SystemReason(::GetLastError())};
  return {};
}

Expected<void> JournalFile::CutTo(std::uint64_t size) {
  LARGE_INTEGER where{};
  where.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(handle_, where, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_)) {
    return Failure{SystemReason(::GetLastError())};
  }
  return {};
}

std::filesystem::path PlatformJournalFolder() {
  // The wide environment: a user name beyond the ANSI code page stays whole.
  if (const wchar_t* chosen = ::_wgetenv(L"HALVANE_JOURNAL_DIR"); chosen != nullptr && chosen[0] != L'\0') {
    return chosen;
  }
  if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local != nullptr && local[0] != L'\0') {
    return std::filesystem::path(local) / L"Halvane" / L"journals";
  }
  return {};
}

unsigned long CurrentProcessId() { return ::GetCurrentProcessId(); }
