// Setting HALVANE_JOURNAL_DIR for this process and the programs it starts, and putting it back.
#include "scoped_journal_folder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace clitest {

namespace {

constexpr const char* kJournalFolderVariable = "HALVANE_JOURNAL_DIR";

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  ::_putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

// On Windows, giving `_putenv_s` an empty value removes the variable, so both branches leave it
// unset rather than empty.
void UnsetVariable(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace

ScopedJournalFolder::ScopedJournalFolder() {
  static std::atomic<int> serial{0};
  // The random number keeps concurrent test processes apart, and the serial separates folders made
  // within one process.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("halvanectl-journals-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++serial));
  std::filesystem::create_directories(folder);
  path_ = folder.u8string();
  // The old value is copied before the variable is overwritten, since setting it may invalidate
  // the pointer from `getenv`. The flag tells a variable that was unset from one that was empty.
  if (const char* before = std::getenv(kJournalFolderVariable)) {
    hadBefore_ = true;
    before_ = before;
  }
  SetVariable(kJournalFolderVariable, path_);
}

// Overlapping objects must be destroyed in reverse order of creation, because each restores the
// value it found.
ScopedJournalFolder::~ScopedJournalFolder() {
  if (hadBefore_) {
    SetVariable(kJournalFolderVariable, before_);
  } else {
    UnsetVariable(kJournalFolderVariable);
  }
  // With an error code, a failed removal doesn't throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
}

std::vector<std::string> ScopedJournalFolder::Journals() const {
  std::vector<std::string> journals;
  std::error_code error;
  // An unreadable or missing folder yields an empty list, and an error midway keeps the journals
  // found so far.
  for (std::filesystem::directory_iterator it(std::filesystem::u8path(path_), error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".journal") journals.push_back(it->path().u8string());
  }
  std::sort(journals.begin(), journals.end());
  return journals;
}

}  // namespace clitest
