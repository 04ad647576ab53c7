// The journal's file on POSIX: open with O_EXCL or O_APPEND, flock (dropped by the system when the process
// ends, however it ends), write and ftruncate.
#include "journal_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using protocol::Expected;
using protocol::Failure;

namespace {

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

// Takes the lock on a file just opened, or closes it: an open journal is always a locked one.
JournalFile::Opened JournalFile::Locked(int fd) {
  Opened opened;
  if (fd < 0) {
    opened.refusal = errno == EEXIST ? Refusal::Exists : Refusal::Failed;
    opened.reason = SystemReason(errno);
    return opened;
  }
  std::unique_ptr<JournalFile> file(new JournalFile(fd));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    opened.refusal = errno == EWOULDBLOCK ? Refusal::InUse : Refusal::Failed;
    opened.reason = SystemReason(errno);
    return opened;  // file closes the descriptor
  }
  opened.file = std::move(file);
  return opened;
}

JournalFile::Opened JournalFile::Create(const std::filesystem::path& path) {
  return Locked(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

JournalFile::Opened JournalFile::OpenExisting(const std::filesystem::path& path) {
  return Locked(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
}

bool JournalFile::InUse(const std::filesystem::path& path) {
  // flock belongs to the open file, not the process: a second open sees this process's own journals too.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // drops the shared lock, when it was granted
  return held;
}

JournalFile::~JournalFile() {
  if (handle_ >= 0) ::close(handle_);
}

Expected<std::string> JournalFile::ReadAll() {
  std::string text;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(handle_, buffer, sizeof buffer, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure{SystemReason(errno)};
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

Expected<void> JournalFile::Append(const std::string& bytes) {
  // Normally one write takes the whole line; a short one (the disk filling up) is followed by another, which
  // names the reason or takes the rest. The length before the line is asked for only then: every appending
  // write leaves the offset at the end, so it is the offset less what went out (no call per line for it).
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(handle_, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    const std::string reason = wrote < 0 ? SystemReason(errno) : "nothing could be written";
    if (done > 0) {
      const off_t end = ::lseek(handle_, 0, SEEK_CUR);
      if (end < 0 || ::ftruncate(handle_, end - static_cast<off_t>(done)) != 0) {
        return Failure{reason + "; the part written could not be taken back: " + SystemReason(errno)};
      }
    }
    return Failure{reason};
  }
  return {};
}

Expected<void> JournalFile::Sync() {
  // The data and the file's length; its times need not survive.
  if (::fdatasync(handle_) != 0) return Failure{SystemReason(errno)};
  return {};
}

Expected<void> JournalFile::CutTo(std::uint64_t size) {
  if (::ftruncate(handle_, static_cast<off_t>(size)) != 0) return Failure{SystemReason(errno)};
  return {};
}

std::filesystem::path PlatformJournalFolder() {
  if (const char* chosen = std::getenv("HALVANE_JOURNAL_DIR"); chosen != nullptr && chosen[0] != '\0') return chosen;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::filesystem::path(state) / "halvanectl" / "journals";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".local" / "state" / "halvanectl" / "journals";
  }
  return {};
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }
