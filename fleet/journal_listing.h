// The journals of a folder that still hold work, each with its counts and whether a job runs it now:
// what `halvanectl jobs` prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct JournalListing {
  std::string path;
  std::string operation;  // empty when the journal cannot be read
  std::size_t done = 0;   // need nothing more: succeeded, and came back when the job waited for that
  std::size_t open = 0;   // failed, not run, refused, or not seen back
  std::size_t total = 0;
  std::chrono::seconds age{0};  // since its last line was written
  bool running = false;         // a job holds it now
  std::string problem;          // why it cannot be resumed, when it cannot
};

// Whether the listing counts file as a journal: a regular file named *.journal.
bool CountsAsJournal(const std::filesystem::path& file);

// Every *.journal of folder itself (never of its subfolders) that a resume would still do something for, that
// a job is running, or that cannot be read; in the order of their names (which begin with the operation and
// the time).
std::vector<JournalListing> ListUnfinishedJournals(const std::string& folder);

// "/…/halvanectl-reboot-20240501-083012-4242.journal  reboot  3 done / 2 not done / 5 total  12 min ago  running"
std::string DescribeListing(const JournalListing& listing);
