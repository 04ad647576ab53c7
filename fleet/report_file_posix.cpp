// Replacing a file whole on POSIX: open(O_CREAT|O_EXCL|O_NOFOLLOW), fchmod to the old file's mode, fsync, rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "report_file.h"

namespace replacement_os {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

}  // namespace

Created CreateExclusive(const std::string& path, const std::string& target, std::intptr_t& handle,
                        std::string& why) {
  struct stat old {};
  const bool replacing = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // A new report is made as any new file here (0666 less the umask). One that replaces a report starts
  // private and then takes the old report's mode exactly, whatever the umask: the set-id and sticky bits
  // aside, which a record of results has no use for.
  const mode_t createMode = replacing ? S_IRUSR | S_IWUSR : 0666;
  // O_EXCL refuses any name that exists, a link included (dangling or not); O_NOFOLLOW says so twice.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
  if (fd < 0) {
    if (errno == EEXIST) return Created::NameTaken;
    why = Reason(errno);
    return Created::Failed;
  }
  if (replacing && ::fchmod(fd, old.st_mode & 0777) != 0) {
    why = Reason(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return Created::Failed;
  }
  handle = fd;
  return Created::Yes;
}

bool WriteAll(std::intptr_t handle, std::string_view bytes, std::string& why) {
  const int fd = static_cast<int>(handle);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      why = Reason(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool FlushAndClose(std::intptr_t handle, std::string& why) {
  const int fd = static_cast<int>(handle);
  // Whole or absent even when the PC loses power right after the rename.
  bool ok = ::fsync(fd) == 0;
  if (!ok) why = Reason(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = Reason(errno);
  }
  return ok;
}

void Close(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

bool Replace(const std::string& path, const std::string& target, std::string& why) {
  // rename replaces whatever has the target's name, a link included, and never writes through it.
  if (::rename(path.c_str(), target.c_str()) == 0) return true;
  why = Reason(errno);
  return false;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace replacement_os
