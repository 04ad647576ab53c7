// The job journal as the truth about a job, with the real program and in-process runs against simulated
// terminals: one job or resume per journal at a time, journals of their own for jobs that name none, a last
// line cut short, a journal that cannot be written, the wait for terminals taken up by a resume, uploads cut
// short, the job's own pace, and the list of unfinished jobs with the dismissing of some.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "command_header.h"
#include "journal.h"
#include "journal_records.h"
#include "scoped_journal_folder.h"
#include "terminal_group.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

using protocol::CMD_REBOOT;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CMD_VERIFY;

namespace clitest {
namespace {

using sim::Fault;
using Clock = std::chrono::steady_clock;

// n terminals at prefix.1 … prefix.n, each with the same command fault.
std::vector<TerminalSetup> Terminals(const std::string& prefix, int n, const sim::FaultPlan& fault = {}) {
  std::vector<TerminalSetup> setups;
  for (int i = 1; i <= n; ++i) setups.push_back({prefix + "." + std::to_string(i), fault, {}});
  return setups;
}

// args, then "--ip" for each terminal of the group, then its ports.
std::vector<std::string> OnAll(std::vector<std::string> args, const TerminalGroup& group, const std::string& prefix) {
  for (std::size_t i = 1; i <= group.Size(); ++i) args.insert(args.end(), {"--ip", prefix + "." + std::to_string(i)});
  const std::vector<std::string> ports = group.PortArgs();
  args.insert(args.end(), ports.begin(), ports.end());
  return args;
}

void SetAllFaults(TerminalGroup& group, const sim::FaultPlan& plan) {
  for (std::size_t i = 0; i < group.Size(); ++i) ASSERT_TRUE(group.At(i).SetCommandFault(plan));
}

std::size_t ExchangesOf(TerminalGroup& group, std::size_t index, std::uint32_t code) {
  std::size_t count = 0;
  for (const sim::Exchange& exchange : group.At(index).Exchanges()) count += exchange.code == code ? 1 : 0;
  return count;
}

// A journal's path in the temporary folder, not made yet: the run makes it.
struct FreshJournal {
  explicit FreshJournal(const std::string& name) : file(name, "") { std::filesystem::remove(file.Path()); }
  const std::string& Path() const { return file.Path(); }
  TempFile file;
};

TEST(JournalRun, ACutLastLineIsResumedTwiceRepeatingNothingAndEarlierRowsKeepTheirTime) {
  const std::string prefix = "127.63.13";
  TerminalGroup group;
  ASSERT_TRUE(group.Start(Terminals(prefix, 4)));
  ASSERT_TRUE(group.At(2).SetCommandFault(sim::MakeFaultPlan(Fault::Refuse)));
  ASSERT_TRUE(group.At(3).SetCommandFault(sim::MakeFaultPlan(Fault::Refuse)));
  const FreshJournal journal("cut.journal");
  EXPECT_EQ(RunInProcess(OnAll({"reboot", "--jobs", "1", "--journal", journal.Path()}, group, prefix)).status, 1);
  // Killed while writing a line: only its beginning reached the file.
  std::ofstream(journal.Path(), std::ios::binary | std::ios::app) << R"({"source":"--ip #3","ip":"127.63.13.3","ty)";

  const CliRun first = RunInProcess({"resume", journal.Path(), "--json"});
  EXPECT_EQ(first.status, 1) << first.err;
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(group.At(i).State().reboots, i < 2 ? 1 : 0) << i;

  SetAllFaults(group, sim::MakeFaultPlan(Fault::None));
  const TempFile report("cut-report.json", "");
  const CliRun second = RunInProcess({"resume", journal.Path(), "--json", "--report", report.Path()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err.find("no JSON"), std::string::npos) << second.err;
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(group.At(i).State().reboots, 1) << i;

  // The rows done by the first run show the time they were done then, as the journal has it.
  const std::vector<nlohmann::json> lines = JournalRecords(journal.Path());
  const nlohmann::json records = nlohmann::json::parse(ReadText(report.Path())).at("records");
  for (std::size_t row = 0; row < 2; ++row) {
    std::string journaled;
    for (const nlohmann::json& line : lines) {
      if (line.is_object() && line.value("index", 99u) == row && line.value("status", "") == "ok") {
        journaled = line.at("time");
      }
    }
    EXPECT_EQ(records[row].at("time"), journaled) << "row " << row;
  }
}

TEST(JournalRun, ResumeVerifiesTerminalsNotSeenBackAndNeverRebootsThemAgain) {
  const std::string prefix = "127.63.15";
  TerminalGroup group;
  ASSERT_TRUE(group.Start(Terminals(prefix, 3)));
  // The reboot is acknowledged; afterwards the terminals stay down.
  for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(group.At(i).SetCommandFault(CMD_VERIFY, sim::MakeFaultPlan(Fault::Refuse)));
  const FreshJournal journal("back.journal");
  const CliRun run = RunInProcess(
      OnAll({"reboot", "--wait-back", "1", "--back-delay", "0", "--json", "--journal", journal.Path()}, group, prefix));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.Json().at("summary").at("missing"), 3);

  struct Step {
    const char* name;
    Fault verifyFault;
    int status;
    const char* back;  // every row's
    bool verified;     // the terminals see verifications
  };
  const Step steps[] = {
      {"still down", Fault::Refuse, 1, "missing", true},
      {"up again", Fault::None, 0, "back", true},
      // Down again, unknown to the job: a terminal journaled back is not verified again, so stays back.
      {"seen back already", Fault::Refuse, 0, "back", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(group.At(i).SetCommandFault(CMD_VERIFY, sim::MakeFaultPlan(step.verifyFault)));
      group.At(i).ClearExchanges();
    }
    const CliRun resumed = RunInProcess({"resume", journal.Path(), "--json"});
    EXPECT_EQ(resumed.status, step.status) << resumed.err;
    const nlohmann::json document = resumed.Json();
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("terminal " + std::to_string(i + 1));
      const nlohmann::json& row = document.at("results").at(i);
      EXPECT_EQ(row.at("status"), "ok");
      EXPECT_EQ(row.value("earlier", false), true);
      EXPECT_EQ(row.at("back"), step.back);
      EXPECT_EQ(group.At(i).State().reboots, 1);
      EXPECT_EQ(ExchangesOf(group, i, CMD_REBOOT), 0u);
      if (step.verified) {
        EXPECT_GT(ExchangesOf(group, i, CMD_VERIFY), 0u);
      }
    }
    EXPECT_EQ(document.at("summary").at(step.back), 3);
  }
}

TEST(JournalRun, ResumeKeepsTheJobsPaceUnlessToldAndTakesANewExchangeBound) {
  const std::string prefix = "127.63.16";
  TerminalGroup group;
  ASSERT_TRUE(group.Start(Terminals(prefix, 4, sim::MakeFaultPlan(Fault::Refuse))));
  const FreshJournal journal("pace.journal");
  EXPECT_EQ(RunInProcess(OnAll({"reboot", "--jobs", "1", "--journal", journal.Path()}, group, prefix)).status, 1);
  SetAllFaults(group, sim::MakeFaultPlan(Fault::Delay, 0, 0, 500));

  // One at a time, as the job ran, each cut off after 0.3 s: at least 1.2 s in all.
  auto begun = Clock::now();
  const CliRun bounded = RunInProcess({"resume", journal.Path(), "--exchange-timeout", "0.3", "--json"});
  const double boundedSeconds = std::chrono::duration<double>(Clock::now() - begun).count();
  ASSERT_EQ(bounded.status, 1) << bounded.err;
  const nlohmann::json boundedRows = bounded.Json().at("results");  // the document lives as long as the loop
  for (const nlohmann::json& row : boundedRows) {
    EXPECT_EQ(row.at("message"), "重启失败! (exchange deadline of 0.3 s reached)");
  }
  EXPECT_GE(boundedSeconds, 1.1);

  // Four at once when told: the four half-second answers overlap.
  begun = Clock::now();
  const CliRun wide = RunInProcess({"resume", journal.Path(), "--jobs", "4", "--json"});
  const double wideSeconds = std::chrono::duration<double>(Clock::now() - begun).count();
  EXPECT_EQ(wide.status, 0) << wide.err;
  EXPECT_LT(wideSeconds, 1.5);
}

#ifndef _WIN32

int ExitStatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The indexes journaled "ok".
std::vector<std::size_t> JournaledOk(const std::string& path) {
  std::vector<std::size_t> ok;
  for (const nlohmann::json& line : JournalRecords(path)) {
    if (line.is_object() && line.value("status", "") == "ok") ok.push_back(line.at("index").get<std::size_t>());
  }
  return ok;
}

TEST(JournalRun, TwoResumesAtOnceRunTheJobOnce) {
  const std::string prefix = "127.63.10";
  TerminalGroup group;
  ASSERT_TRUE(group.Start(Terminals(prefix, 4, sim::MakeFaultPlan(Fault::Refuse))));
  const FreshJournal journal("twice.journal");
  EXPECT_EQ(RunHalvanectlProgram(OnAll({"reboot", "--jobs", "1", "--journal", journal.Path()}, group, prefix)).status, 1);
  SetAllFaults(group, sim::MakeFaultPlan(Fault::Delay, 0, 0, 300));

  BackgroundProgram one({"resume", journal.Path()});
  BackgroundProgram other({"resume", journal.Path()});
  ASSERT_TRUE(one.Started() && other.Started());
  const ChildRun runs[] = {one.Wait(20000), other.Wait(20000)};
  const std::string refusal = journal.Path() + ": in use by another running job; nothing was sent";
  const bool firstRan = runs[0].status == 0;
  const ChildRun& ran = runs[firstRan ? 0 : 1];
  const ChildRun& refused = runs[firstRan ? 1 : 0];
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find(refusal), std::string::npos) << refused.err;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(group.At(i).State().reboots, 1) << "terminal " << i + 1;
    EXPECT_EQ(ExchangesOf(group, i, CMD_REBOOT), 1u) << "terminal " << i + 1;
  }
}

TEST(JournalRun, JobsThatNameNoJournalEachGetTheirOwnInTheJournalFolder) {
  const std::string prefix = "127.63.11";
  TerminalGroup group;
  ASSERT_TRUE(group.Start(Terminals(prefix, 2)));
  const ScopedJournalFolder folder;
  // Two at once, then two one after the other: four jobs within a second or two.
  BackgroundProgram one(OnAll({"verify"}, group, prefix));
  BackgroundProgram other(OnAll({"verify"}, group, prefix));
  std::vector<ChildRun> runs = {one.Wait(20000), other.Wait(20000)};
  for (int i = 0; i < 2; ++i) {
    BackgroundProgram next(OnAll({"verify"}, group, prefix));
    runs.push_back(next.Wait(20000));
  }
  for (const ChildRun& run : runs) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("journal: " + folder.Path(), 0), 0u) << run.err;
  }
  EXPECT_EQ(folder.Journals().size(), 4u);
}

TEST(JournalRun, TwoJobsNamingOneJournalAtOnceRunOnce) {
  const std::string prefix = "127.63.12";
  TerminalGroup group;
  ASSERT_TRUE(group.Start(Terminals(prefix, 3, sim::MakeFaultPlan(Fault::Delay, 0, 0, 300))));
  const FreshJournal journal("shared.journal");
  const std::vector<std::string> args = OnAll({"reboot", "--jobs", "1", "--journal", journal.Path()}, group, prefix);
  BackgroundProgram one(args);
  BackgroundProgram other(args);
  const ChildRun runs[] = {one.Wait(20000), other.Wait(20000)};
  const bool firstRan = runs[0].status == 0;
  const ChildRun& refused = runs[firstRan ? 1 : 0];
  EXPECT_EQ(runs[firstRan ? 0 : 1].status, 0);
  EXPECT_EQ(refused.status, 2) << refused.err;
  // Not "exists already (resume it with …)": a resume now would run the job a second time.
  EXPECT_NE(refused.err.find(journal.Path() + ": in use by another running job; nothing was sent"), std::string::npos)
      << refused.err;
  const protocol::Expected<JournalContents> read = ReadJournal(journal.Path());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->job.targets.size(), 3u);
  // The header, then each terminal's start and end, then the run's end: one job's lines, not two.
  EXPECT_EQ(read->linesRead, 8u) << ReadText(journal.Path());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(group.At(i).State().reboots, 1) << "terminal " << i + 1;
}

TEST(JournalRun, AJournalThatCannotBeWrittenStopsTheJobAtOnce) {
  const std::string prefix = "127.63.14";
  constexpr std::size_t kCount = 10;
  TerminalGroup group;
  ASSERT_TRUE(group.Start(Terminals(prefix, kCount, sim::MakeFaultPlan(Fault::Delay, 0, 0, 50))));
  const FreshJournal journal("full.journal");
  const TempFile out("full.out", "");
  const TempFile err("full.err", "");
  // Files of this run may grow to 2 KiB (4 blocks of 512 bytes): the header and a few lines. The signal
  // of a file grown too big is ignored, so the write fails as on a full disk.
  std::string command = "ulimit -f 4; trap '' XFSZ; exec ./halvanectl";
  for (const std::string& arg : OnAll({"reboot", "--jobs", "1", "--journal", journal.Path()}, group, prefix)) {
    command += " " + arg;
  }
  command += " > " + out.Path() + " 2> " + err.Path();
  const int status = ExitStatusOf(std::system(command.c_str()));
  const std::string errText = ReadText(err.Path());
  EXPECT_EQ(status, 1) << errText;
  EXPECT_NE(errText.find("halvanectl: " + journal.Path() + ": writing failed (File too large); no new exchange starts"),
            std::string::npos)
      << errText;
  EXPECT_NE(ReadText(out.Path()).find("skipped: the journal could not be written"), std::string::npos);

  // None after the terminal whose line failed was rebooted. That one was, if its start was written and its
  // end was not; if its start could not be written, it was not sent at all.
  const std::vector<std::size_t> journaled = JournaledOk(journal.Path());
  ASSERT_GE(journaled.size(), 1u);
  ASSERT_LT(journaled.size(), kCount - 1);
  const bool inDoubt = group.At(journaled.size()).State().reboots == 1;
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(group.At(i).State().reboots, i < journaled.size() || (i == journaled.size() && inDoubt) ? 1 : 0)
        << "terminal " << i + 1;
  }

  // The journal is whole: a resume does the rest and repeats none it holds, nor the one whose end is missing,
  // which stays in doubt.
  const ChildRun resumed = RunHalvanectlProgram({"resume", journal.Path()});
  EXPECT_EQ(resumed.status, inDoubt ? 1 : 0) << resumed.err;
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(group.At(i).State().reboots, 1) << "terminal " << i + 1;
}

TEST(JournalRun, AnUploadCutShortIsSentAgainAndSaidSo) {
  const std::string prefix = "127.63.17";
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{prefix + ".1", {}, {}}, {prefix + ".2", sim::MakeFaultPlan(Fault::Delay, 0, 0, 5000), {}}}));
  const TempFile image("cut.dd", std::string(4096, '\x5a'));
  const FreshJournal journal("upload.journal");
  BackgroundProgram program(
      OnAll({"upgrade-software", image.Path(), "--jobs", "1", "--journal", journal.Path()}, group, prefix));
  // Killed while the second terminal's upload is under way (it answers only after 5 s).
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!Contains(ReadText(journal.Path()), "\"index\":1,\"ip\":\"" + prefix + ".2\"") && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  program.Signal(SIGKILL);
  program.Wait(10000);

  ASSERT_TRUE(group.At(1).SetCommandFault(sim::MakeFaultPlan(Fault::None)));
  const ChildRun resumed = RunHalvanectlProgram({"resume", journal.Path(), "--json"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find(prefix + ".2: its upload was cut short when the earlier run ended; it is sent again"),
            std::string::npos)
      << resumed.err;
  EXPECT_EQ(resumed.err.find(prefix + ".1:"), std::string::npos) << resumed.err;
  EXPECT_EQ(ExchangesOf(group, 0, CMD_UPGRADE_SOFTWARE), 1u);
  EXPECT_EQ(ExchangesOf(group, 1, CMD_UPGRADE_SOFTWARE), 2u);
}

TEST(JournalRun, JobsListsTheUnfinishedMarksARunningOneAndDismissesOnlyWhatNoJobHolds) {
  const std::string prefix = "127.63.18";
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{prefix + ".1", {}, {}}, {prefix + ".2", sim::MakeFaultPlan(Fault::Refuse), {}}}));
  const ScopedJournalFolder folder;
  std::vector<std::string> ports = group.PortArgs();
  std::vector<std::string> unfinished = {"reboot", "--ip", prefix + ".1", "--ip", prefix + ".2"};
  unfinished.insert(unfinished.end(), ports.begin(), ports.end());
  BackgroundProgram first(unfinished);
  EXPECT_EQ(first.Wait(20000).status, 1);
  std::vector<std::string> refused = {"verify", "--ip", prefix + ".2"};
  refused.insert(refused.end(), ports.begin(), ports.end());
  BackgroundProgram second(refused);
  EXPECT_EQ(second.Wait(20000).status, 1);
  ASSERT_EQ(folder.Journals().size(), 2u);
  // The verify's journal held as a running job holds it (a resume of it in progress), for as long as the
  // test needs: the lock is what marks a job running, whatever the job's pace.
  protocol::Expected<std::unique_ptr<JournalWriter>> running = JournalWriter::Append(folder.Journals()[1]);
  ASSERT_TRUE(running) << running.error();

  const ChildRun listed = RunHalvanectlProgram({"jobs"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(listed.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 2u) << listed.out;
  const std::vector<std::string> journals = folder.Journals();
  ASSERT_EQ(journals.size(), 2u);
  // Named by operation first: the reboot, then the verify.
  EXPECT_EQ(lines[0], journals[0] + "  reboot  1 done / 1 not done / 2 total  under a minute ago");
  EXPECT_EQ(lines[1], journals[1] + "  verify  0 done / 1 not done / 1 total  under a minute ago  running");

  const std::string missing = folder.Path() + "/gone.journal";
  const std::string dismissed =
      folder.Path() + "/dismissed/" + std::filesystem::u8path(journals[0]).filename().u8string();
  const ChildRun dismissal = RunHalvanectlProgram({"jobs", "--dismiss", journals[0], journals[1], missing});
  EXPECT_EQ(dismissal.status, 1);
  EXPECT_EQ(dismissal.out, journals[0] + ": dismissed, kept as " + dismissed + "\n");
  EXPECT_EQ(dismissal.err, journals[1] + ": a running job holds it; nothing dismissed\n" + missing +
                               ": no such file; nothing dismissed\n");
  const ChildRun after = RunHalvanectlProgram({"jobs"});
  EXPECT_EQ(after.out, journals[1] + "  verify  0 done / 1 not done / 1 total  under a minute ago  running\n");
  running->reset();

  // Dismissed, not lost: resumed by its path, it sends the reboot only to the terminal that refused it.
  ASSERT_TRUE(group.At(1).SetCommandFault(sim::MakeFaultPlan(Fault::None)));
  const ChildRun resumed = RunHalvanectlProgram({"resume", dismissed});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(group.At(0).State().reboots, 1);
  EXPECT_EQ(group.At(1).State().reboots, 1);
}

#endif

}  // namespace
}  // namespace clitest
