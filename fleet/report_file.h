// A file replaced whole (the as-built report): its new text goes into a file of its own beside it, made under
// a name no one can guess and never through a link someone planted there, then renamed over it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "expected.h"

class ReplacementFile {
 public:
  // Made beside target (so the rename stays within one file system): created exclusively under a random
  // name, never an existing file or link. It takes the permissions the target has (or a new file's, when
  // there is none yet), so that replacing a private report does not open it to others.
  static protocol::Expected<ReplacementFile> Create(const std::string& target);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Closes and removes it unless it has replaced the target.
  ~ReplacementFile();

  const std::string& Path() const { return path_; }
  protocol::Expected<void> Write(std::string_view bytes);
  // Flushed to the disk, closed and renamed over the target; on failure it is removed and the target left as
  // it was.
  protocol::Expected<void> ReplaceTarget();
  // Closed and removed; the target is left as it was.
  void Discard();

 private:
  ReplacementFile(std::string target, std::string path, std::intptr_t handle);

  std::string target_;
  std::string path_;
  std::intptr_t handle_;  // a file descriptor on POSIX, a HANDLE on Windows; kNoHandle once closed
};

// What the platform does for ReplacementFile: one file for POSIX, one for Windows, the same calls. Messages
// are the system's words for why a call failed.
namespace replacement_os {

inline constexpr std::intptr_t kNoHandle = -1;

enum class Created { Yes, NameTaken, Failed };
// The new file at path, refused when anything at all (a file, a link) has that name. It gets target's
// permissions where the platform keeps them on the file itself (POSIX).
Created CreateExclusive(const std::string& path, const std::string& target, std::intptr_t& handle,
                        std::string& why);
bool WriteAll(std::intptr_t handle, std::string_view bytes, std::string& why);
// Written through to the disk and closed; the handle is closed whatever the outcome.
bool FlushAndClose(std::intptr_t handle, std::string& why);
void Close(std::intptr_t handle);
// Renamed over target, keeping target's permissions where the platform keeps them apart (Windows' ACLs).
bool Replace(const std::string& path, const std::string& target, std::string& why);
void Remove(const std::string& path);

}  // namespace replacement_os
