// The real program started with a closed standard stream, and under a low open-file limit: its journal never
// becomes standard output or error, and uploads wait for a free socket instead of failing on this computer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

#include "journal.h"
#include "scratch_folder.h"
#include "terminal_group.h"

#ifndef _WIN32
#include <sys/wait.h>

namespace clitest {
namespace {

int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

using testfiles::ScratchFolder;

std::string Program() { return (std::filesystem::current_path() / "halvanectl").string(); }

TEST(ClosedStandardStreams, TheJournalHoldsOnlyTheJournal) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.62.1.1", {}, {}}, {"127.62.1.2", {}, {}}}));
  const struct {
    const char* name;
    bool namedJournal;  // else the default name, which is announced on standard error
    const char* redirections;
  } cases[] = {
      {"standard output closed", true, ">&- 2>/dev/null"},
      {"standard error closed", false, ">/dev/null 2>&-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    // The default journal goes to the journal folder: this scratch folder, so that it is the only file there.
    std::string command = "cd '" + folder.Path().string() + "' && HALVANE_JOURNAL_DIR='" + folder.Path().string() +
                          "' '" + Program() + "' verify --ip 127.62.1.1 --ip 127.62.1.2 --json";
    for (const std::string& arg : group.PortArgs()) command += " " + arg;
    if (c.namedJournal) command += " --journal run.journal";
    command += std::string(" ") + c.redirections;
    EXPECT_EQ(StatusOf(std::system(command.c_str())), 0);

    std::vector<std::filesystem::path> journals;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) journals.push_back(entry.path());
    ASSERT_EQ(journals.size(), 1u);
    const std::string path = journals.front().string();
    const std::string text = ReadText(path);
    EXPECT_EQ(text.find("\"summary\""), std::string::npos) << "the results went into the journal:\n" << text;
    EXPECT_EQ(text.find("halvanectl resume"), std::string::npos) << "a notice went into the journal:\n" << text;
    const protocol::Expected<JournalContents> read = ReadJournal(path);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->done.size(), 2u);
    EXPECT_TRUE(read->done[0] && read->done[1]) << "both terminals are journaled as done";
  }
}

TEST(OpenFileLimit, UploadsWaitForASocketInsteadOfFailingOnThisComputer) {
  // Eighty terminals that each take half a second: at --jobs 100 all would be in flight at once, more
  // sockets than a limit of 64 open files allows.
  std::vector<TerminalSetup> setups;
  std::string list = "ip\n";
  for (int host = 1; host <= 80; ++host) {
    const std::string ip = "127.62.2." + std::to_string(host);
    setups.push_back({ip, sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 500), {}});
    list += ip + "\n";
  }
  TerminalGroup group;
  ASSERT_TRUE(group.Start(setups));
  const TempFile targets("limit.csv", list);
  const TempFile image("limit.dd", std::string(4096, 'x'));
  const ScratchFolder folder;
  const std::filesystem::path out = folder.Path() / "out.json";
  const std::filesystem::path err = folder.Path() / "err.txt";
  std::string command = "ulimit -n 64 && '" + Program() + "' upgrade-software '" + image.Path() + "' --targets '" +
                        targets.Path() + "' --jobs 100 --json --journal '" +
                        (folder.Path() / "limit.journal").string() + "'";
  for (const std::string& arg : group.PortArgs()) command += " " + arg;
  command += " > '" + out.string() + "' 2> '" + err.string() + "'";
  EXPECT_EQ(StatusOf(std::system(command.c_str())), 0) << ReadText(err.string());
  const std::string output = ReadText(out.string());
  EXPECT_EQ(output.find("local error"), std::string::npos) << output;
  const nlohmann::json document = nlohmann::json::parse(output, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << output;
  EXPECT_EQ(document.at("summary").at("succeeded"), 80);
}

}  // namespace
}  // namespace clitest
#endif
