// A journal folder of a test's own (HALVANE_JOURNAL_DIR), so that the runs of halvanectl a test makes never
// write journals into the user's home.
#pragma once

#include <string>
#include <vector>

namespace clitest {

// A fresh, empty journal folder for the runs of this process and the programs it starts
// (HALVANE_JOURNAL_DIR), removed with its journals when the object goes; the folder before comes back.
class ScopedJournalFolder {
 public:
  ScopedJournalFolder();
  ~ScopedJournalFolder();
  ScopedJournalFolder(const ScopedJournalFolder&) = delete;
  ScopedJournalFolder& operator=(const ScopedJournalFolder&) = delete;
  const std::string& Path() const { return path_; }
  // The journals in it now, sorted.
  std::vector<std::string> Journals() const;

 private:
  std::string path_;
  std::string before_;
  bool hadBefore_ = false;
};

}  // namespace clitest
