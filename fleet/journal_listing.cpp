// Listing a journal folder: each journal's counts (from the end record that closes it, or counted as a resume
// would read it), and its lock tried, never taken.
#include "journal_listing.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "journal_job.h"
#include "journal_reader.h"
#include "journal_file.h"

namespace {

JournalListing ListingOf(const std::filesystem::path& file) {
  JournalListing listing;
  listing.path = file.u8string();
  listing.running = JournalFile::InUse(file);
  std::error_code error;
  const auto written = std::filesystem::last_write_time(file, error);
  if (!error) {
    const auto age = std::filesystem::file_time_type::clock::now() - written;
    // A file time ahead of the clock would give a negative age, so it is held at 0; an unreadable
    // time leaves 0 as well.
    listing.age = std::max(std::chrono::seconds(0), std::chrono::duration_cast<std::chrono::seconds>(age));
  }
  const protocol::Expected<JournalSummary> summary = SummarizeJournal(listing.path);
  if (!summary) {
    // The path leads the line already.
    const std::string& why = summary.error();
    // Taken off only at the very start: "x.journal: cannot be read" becomes "cannot be read",
    // while a path further inside the message stays.
    const std::string named = listing.path + ": ";
    listing.problem = why.rfind(named, 0) == 0 ? why.substr(named.size()) : why;
    return listing;
  }
  listing.operation = JobName(summary->job);
  // The counts are still filled in below, but they cover only the records above the damage.
  if (summary->damagedLine) listing.problem = DamageText(*summary->damagedLine) + "; resume refused";
  // With 5 targets, 3 done and 2 refused, open becomes 0; had one of the 2 failed instead, open
  // would be 2.
  const JobCounts& counts = summary->counts;
  listing.total = counts.total;
  listing.done = counts.done;
  // What is left is the refused alone, which no resume can do: nothing to list, unless a job runs it now.
  listing.open = counts.Finished() && !listing.running ? 0 : counts.notDone;
  return listing;
}

std::string AgeText(std::chrono::seconds age) {
  const long long seconds = age.count();
  // Whole units, rounded down: 7199 seconds give "1 h ago".
  if (seconds < 60) return "under a minute ago";
  if (seconds < 3600) return fmt::format("{} min ago", seconds / 60);
  if (seconds < 86400) return fmt::format("{} h ago", seconds / 3600);
  return fmt::format("{} days ago", seconds / 86400);
}

}  // namespace

bool CountsAsJournal(const std::filesystem::path& file) {
  std::error_code error;
  // With an error code, a file that vanishes or cannot be examined counts as no journal instead of
  // throwing.
  return file.extension() == ".journal" && std::filesystem::is_regular_file(file, error);
}

std::vector<JournalListing> ListUnfinishedJournals(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // A folder that cannot be opened gives an empty list, and an error midway ends the walk with the
  // files found so far.
  for (std::filesystem::directory_iterator it(std::filesystem::u8path(folder), error), end; !error && it != end;
       it.increment(error)) {
    if (CountsAsJournal(it->path())) files.push_back(it->path());
  }
  // Directory order is unspecified, so sorting keeps the listing stable.
  std::sort(files.begin(), files.end());
  std::vector<JournalListing> listings;
  for (const std::filesystem::path& file : files) {
    JournalListing listing = ListingOf(file);
    // A problem alone is enough: an unreadable journal has open at 0 and would otherwise vanish
    // from the list.
    if (listing.open > 0 || listing.running || !listing.problem.empty()) listings.push_back(std::move(listing));
  }
  return listings;
}

std::string DescribeListing(const JournalListing& listing) {
  std::string line = listing.path + "  ";
  // The problem replaces the counts, which are zero or partial then; age and running still follow.
  if (!listing.problem.empty()) {
    line += listing.problem;
  } else {
    line += fmt::format("{}  {} done / {} not done / {} total", listing.operation, listing.done, listing.open,
                        listing.total);
  }
  line += "  " + AgeText(listing.age);
  if (listing.running) line += "  running";
  return line;
}
