// Dismissing a journal: checked to be one of the journal folder's, locked as a job would lock it, then moved.
#include "journal_dismissal.h"

#include <filesystem>

#include "journal_file.h"
#include "journal_listing.h"

using protocol::Expected;
using protocol::Failure;

namespace fs = std::filesystem;

Expected<std::string> DismissJournal(const std::string& folder, const std::string& path) {
  const fs::path file = fs::u8path(path);
  const std::string nothing = "; nothing dismissed";
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (status.type() == fs::file_type::not_found) return Failure{path + ": no such file" + nothing};
  if (error) return Failure{path + ": cannot be looked at (" + error.message() + ")" + nothing};
  if (!CountsAsJournal(file)) return Failure{path + ": not a journal file (*.journal)" + nothing};

  const fs::path journals = fs::u8path(folder);
  const fs::path dismissed = journals / kDismissedFolderName;
  // Compared as files, not as texts: a relative path, another spelling or a link may name the same folder.
  const fs::path holder = fs::absolute(file, error).parent_path();
  if (fs::equivalent(holder, dismissed, error)) return Failure{path + ": dismissed already"};
  if (!fs::equivalent(holder, journals, error)) {
    return Failure{path + ": not in the journal folder " + folder + ", the one halvanectl jobs lists" + nothing};
  }

  // Held while it moves, as a job holds it: a job or resume that would take it up meanwhile is refused
  // rather than left writing to a journal no list shows.
  const JournalFile::Opened held = JournalFile::OpenExisting(file);
  if (held.refusal == JournalFile::Refusal::InUse) return Failure{path + ": a running job holds it" + nothing};
  if (!held.file) return Failure{path + ": cannot be opened (" + held.reason + ")" + nothing};
  fs::create_directories(dismissed, error);
  if (error) {
    return Failure{path + ": " + dismissed.u8string() + " cannot be made (" + error.message() + ")" + nothing};
  }
  const fs::path destination = dismissed / file.filename();
  // A rename would replace a journal of that name dismissed earlier: that one is kept instead.
  const fs::file_type taken = fs::symlink_status(destination, error).type();
  if (taken == fs::file_type::none) {
    return Failure{path + ": " + destination.u8string() + " cannot be looked at (" + error.message() + ")" + nothing};
  }
  if (taken != fs::file_type::not_found) {
    return Failure{path + ": " + destination.u8string() + " exists already" + nothing};
  }
  fs::rename(file, destination, error);
  if (error) {
    return Failure{path + ": cannot be moved to " + dismissed.u8string() + " (" + error.message() + ")" + nothing};
  }
  return destination.u8string();
}
