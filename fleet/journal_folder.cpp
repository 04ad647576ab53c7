// Naming journals by their job and the local time, and finding (or making) the journal folder.
#include "journal_folder.h"

#include <filesystem>

#include <fmt/format.h>

#include "journal_file.h"
#include "utc_text.h"

using protocol::Expected;
using protocol::Failure;

std::string DefaultJournalName(Operation operation, std::chrono::system_clock::time_point now) {
  return DefaultJournalName(TextsOf(operation).name, now);
}

std::string DefaultJournalName(std::string_view job, std::chrono::system_clock::time_point now) {
  // The local time through the platform's own helper, which shares no buffer between threads (the window
  // names its journals on its workers): "2024-05-01T08:30:12.345+08:00" becomes "20240501-083012".
  const std::string local = FormatWithOffset(now, LocalUtcOffset(now), OffsetStyle::Iso);
  std::string stamp;
  for (const char c : local.substr(0, std::string_view("2024-05-01T08:30:12").size())) {
    if (c == 'T') stamp += '-';
    if (c >= '0' && c <= '9') stamp += c;
  }
  std::string name(job);
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return fmt::format("halvanectl-{}-{}.journal", name, stamp);
}

Expected<std::string> DefaultJournalFolder() {
  const std::filesystem::path folder = PlatformJournalFolder();
  if (folder.empty()) {
    return Failure{"no folder for journals: this user has no home folder; give --journal FILE or set "
                   "HALVANE_JOURNAL_DIR"};
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    return Failure{"the journal folder " + folder.u8string() + " cannot be made (" +
                   (error ? error.message() : std::string("not a folder")) + ")"};
  }
  return folder.u8string();
}
