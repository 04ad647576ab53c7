// The journal's file as the system holds it: made with an exclusive create or opened to append, locked for
// as long as it is open, and written one line per system call. The only journal code that knows the OS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "expected.h"

class JournalFile {
 public:
  enum class Refusal {
    None,
    Exists,  // Create: the name is taken
    InUse,   // another open journal (another job, running now) holds the lock
    Failed,  // the system said no: reason says why
  };
  struct Opened {
    std::unique_ptr<JournalFile> file;  // set when refusal is None
    Refusal refusal = Refusal::None;
    std::string reason;  // the system's words for Failed
  };

  // A new file, never one that exists (two jobs naming one file at once cannot both make it), locked at once.
  static Opened Create(const std::filesystem::path& path);
  // An existing file, locked, to read and append to.
  static Opened OpenExisting(const std::filesystem::path& path);
  // Whether a running job holds path open as its journal now. Never blocks.
  static bool InUse(const std::filesystem::path& path);

  ~JournalFile();  // closes the file, and with it the lock
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Everything in the file now.
  protocol::Expected<std::string> ReadAll();
  // bytes at the end in one write. When not all of them went out (disk full), the file is cut back to where
  // it was, so that no part of a line remains to be glued to the next; the reason is the system's.
  protocol::Expected<void> Append(const std::string& bytes);
  // Hands everything written so far to the disk itself, so that it survives a power cut, not only a kill.
  protocol::Expected<void> Sync();
  // Cuts the file to its first size bytes.
  protocol::Expected<void> CutTo(std::uint64_t size);

 private:
#ifdef _WIN32
  using Handle = void*;
#else
  using Handle = int;
#endif
  explicit JournalFile(Handle handle) : handle_(handle) {}
  static Opened Locked(Handle handle);
  Handle handle_;
};

// The folder that holds journals when the job names none: HALVANE_JOURNAL_DIR when set (tests and scripts),
// else $XDG_STATE_HOME/halvanectl/journals (or ~/.local/state/halvanectl/journals) on POSIX and
// %LOCALAPPDATA%\Halvane\journals on Windows. Empty when the environment names no home.
std::filesystem::path PlatformJournalFolder();

// This process's id, which keeps the names of journals begun in the same second by two programs apart.
unsigned long CurrentProcessId();
