// Dismissing journals: off the list of unfinished jobs and still whole, or refused with nothing changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "journal.h"
#include "journal_dismissal.h"
#include "journal_listing.h"
#include "scratch_folder.h"

using protocol::Expected;

namespace {

namespace fs = std::filesystem;
using testfiles::ReadWhole;
using testfiles::ScratchFolder;
using testfiles::WriteWhole;

// A verify of two terminals with nothing done yet: a journal the listing shows as unfinished.
JobRecord VerifyOfTwo() {
  JobRecord job;
  job.operation = Operation::Verify;
  for (const char* ip : {"127.0.4.1", "127.0.4.2"}) {
    Target target;
    target.source = "--ip";
    target.ip = ip;
    target.typeCode = "2";
    job.targets.push_back(target);
  }
  return job;
}

// Keeps the listing's own order, so the comparisons below check the order as well as the names.
std::vector<std::string> ListedNames(const ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const JournalListing& listing : ListUnfinishedJournals(folder.Path().u8string())) {
    names.push_back(fs::u8path(listing.path).filename().u8string());
  }
  return names;
}

TEST(JournalDismissal, MovesAJournalOffTheListWholeAndRefusesAnythingElseLeavingItAsItWas) {
  const ScratchFolder folder;
  // The journal put here is a sound one; only its place is wrong, which keeps that refusal apart
  // from the one for files that are not journals.
  const ScratchFolder elsewhere;
  const fs::path dismissed = folder.Path() / "dismissed";
  const auto Dismissed = [&dismissed](const char* name) { return (dismissed / name).u8string(); };
  const JobRecord job = VerifyOfTwo();
  for (const std::string& path : {folder.File("a-unfinished.journal"), folder.File("f-twice.journal"),
                                  elsewhere.File("h-elsewhere.journal")}) {
    ASSERT_TRUE(JournalWriter::Create(path, job));  // and closed at once: the job ended
  }
  // Held in a variable until the test ends: the open writer is what makes this journal count as
  // running, so it has to outlive the loop below.
  const Expected<std::unique_ptr<JournalWriter>> running = JournalWriter::Create(folder.File("b-running.journal"), job);
  ASSERT_TRUE(running) << running.error();
  WriteWhole(folder.File("c-broken.journal"), "not a journal\n");
  // The same content as c-broken.journal under another extension. That one is listed and this one
  // is not, so the name decides what counts as a journal file.
  WriteWhole(folder.File("d-notes.txt"), "not a journal\n");
  // The right extension on a directory, to show that the name alone is not enough.
  fs::create_directory(folder.Path() / "e-folder.journal");
  fs::create_directory(dismissed);
  // Takes the name that f-twice.journal would need in the dismissed folder. Its text differs from
  // a journal's, so an overwrite would show at the end.
  WriteWhole(Dismissed("f-twice.journal"), "dismissed earlier\n");
  ASSERT_EQ(ListedNames(folder),
            (std::vector<std::string>{"a-unfinished.journal", "b-running.journal", "c-broken.journal",
                                      "f-twice.journal"}));

  // The common ending of the refusals, except for a file that lies in the dismissed folder
  // already.
  const std::string nothing = "; nothing dismissed";
  struct Case {
    std::string given;
    std::string movedTo;  // empty: refused
    std::string refusal;
  } cases[] = {
      {folder.File("a-unfinished.journal"), Dismissed("a-unfinished.journal"), ""},
      // Listed with its problem, so it may be put away as well.
      {folder.File("c-broken.journal"), Dismissed("c-broken.journal"), ""},
      {folder.File("b-running.journal"), "", folder.File("b-running.journal") + ": a running job holds it" + nothing},
      {folder.File("g-missing.journal"), "", folder.File("g-missing.journal") + ": no such file" + nothing},
      {folder.File("d-notes.txt"), "", folder.File("d-notes.txt") + ": not a journal file (*.journal)" + nothing},
      {folder.File("e-folder.journal"), "",
       folder.File("e-folder.journal") + ": not a journal file (*.journal)" + nothing},
      {elsewhere.File("h-elsewhere.journal"), "",
       elsewhere.File("h-elsewhere.journal") + ": not in the journal folder " + folder.Path().u8string() +
           ", the one halvanectl jobs lists" + nothing},
      {folder.File("f-twice.journal"), "",
       folder.File("f-twice.journal") + ": " + Dismissed("f-twice.journal") + " exists already" + nothing},
      {Dismissed("f-twice.journal"), "", Dismissed("f-twice.journal") + ": dismissed already"},
  };
  // The cases share one folder and run in order, each seeing what earlier ones moved. No file is
  // given twice, so they do not disturb each other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Has to be read before the call, because a successful dismissal moves the file away from this
    // path.
    const std::string before = ReadWhole(c.given);
    const Expected<std::string> result = DismissJournal(folder.Path().u8string(), c.given);
    if (c.movedTo.empty()) {
      // Ends the test if a refusal was expected but the file was moved, since error() is read
      // next.
      ASSERT_FALSE(result) << *result;
      EXPECT_EQ(result.error(), c.refusal);
      EXPECT_EQ(ReadWhole(c.given), before) << "a refused file stays as it was";
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.movedTo);
      EXPECT_FALSE(fs::exists(fs::u8path(c.given)));
      EXPECT_EQ(ReadWhole(c.movedTo), before) << "every line is kept";
    }
  }

  // Of the four listed at the start, the two dismissed are gone and the two refused remain. The
  // broken one left the list just as the sound one did.
  EXPECT_EQ(ListedNames(folder), (std::vector<std::string>{"b-running.journal", "f-twice.journal"}));
  EXPECT_EQ(ReadWhole(Dismissed("f-twice.journal")), "dismissed earlier\n");
  // A dismissed journal is still one to read and resume by its path.
  const Expected<JournalContents> read = ReadJournal(Dismissed("a-unfinished.journal"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->job.targets.size(), 2u);
  EXPECT_TRUE(JournalWriter::Append(Dismissed("a-unfinished.journal")));
}

}  // namespace
