// The command line: subcommands, options on either side of them, the dialog's checks of door values.
#include <gtest/gtest.h>

#include "cli_options.h"
#include "operation_inputs.h"

using cli::ParseCommandLine;
using cli::ParsedCommandLine;

namespace {

// Puts a program name in front, since the parser expects a full argument vector and the cases list
// just what a user types after it. The vector is taken by value, so the insertion never touches a
// table's own copy. An empty list still reaches the parser as one element.
ParsedCommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "halvanectl");
  return ParseCommandLine(args);
}

// Each row is a line that must parse, so it carries the operands its subcommand demands: a file
// for the upgrades, a card number, all four values for door set. The named files are not looked
// for at this stage; a missing one is reported by PrepareInput, as the PrepareInput test below
// shows.
TEST(ParseCommandLine, MapsEverySubcommandToItsOperation) {
  const std::pair<std::vector<std::string>, Operation> cases[] = {
      {{"verify"}, Operation::Verify},
      {{"set-address"}, Operation::SetAddress},
      {{"sync-time"}, Operation::SyncTime},
      {{"enable-ftp"}, Operation::EnableFtp},
      {{"reset"}, Operation::Reset},
      {{"reboot"}, Operation::Reboot},
      {{"upgrade-software", "image.dd"}, Operation::UpgradeSoftware},
      {{"upgrade-network", "netcfg.dat"}, Operation::UpgradeNetwork},
      {{"door", "get"}, Operation::DoorGet},
      {{"door", "set", "--unlock-level", "1", "--unlock-delay", "10", "--sensor-mode", "0", "--sensor-delay", "5"},
       Operation::DoorSet},
      {{"unlock"}, Operation::Unlock},
      {{"add-card", "12345678"}, Operation::AddCard},
      {{"delete-card", "12345678"}, Operation::DeleteCard},
      {{"scan", "127.0.0.0/24"}, Operation::Scan},
  };
  for (const auto& [args, operation] : cases) {
    const ParsedCommandLine parsed = Parse(args);
    // ASSERT rather than EXPECT, because the next line dereferences options. A failure here ends
    // the whole test, so the rows after it don't run.
    ASSERT_TRUE(parsed.options) << args.front() << ": " << parsed.err;
    EXPECT_EQ(parsed.options->operation, operation) << args.front();
  }
}

TEST(ParseCommandLine, TakesProgramOptionsBeforeOrAfterTheSubcommand) {
  // A repeated --ip adds to the list instead of replacing it, even when the subcommand stands
  // between the two. The order typed is kept: the address before reboot comes first.
  const ParsedCommandLine before = Parse({"--ip", "127.0.0.1", "--jobs", "8", "reboot", "--ip", "127.0.0.2"});
  ASSERT_TRUE(before.options) << before.err;
  EXPECT_EQ(before.options->ips, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  EXPECT_EQ(before.options->jobs, 8u);

  // Giving one member of a group leaves its neighbours at their defaults: --room 0502 keeps area
  // "01", and --command-port 40000 keeps the message port at 34945. The room stays text, so its
  // leading zero survives.
  const ParsedCommandLine after = Parse({"set-address", "--ip", "127.0.0.1", "--room", "0502", "--type", "别墅机",
                                         "--command-port", "40000", "--canary", "2", "--json", "--report", "r.csv"});
  ASSERT_TRUE(after.options) << after.err;
  EXPECT_EQ(after.options->address.room, "0502");
  EXPECT_EQ(after.options->address.area, "01");
  EXPECT_EQ(after.options->type, "别墅机");
  EXPECT_EQ(after.options->commandPort, 40000);
  EXPECT_EQ(after.options->messagePort, 34945);
  EXPECT_EQ(after.options->canary, 2u);
  EXPECT_TRUE(after.options->json);
  EXPECT_EQ(after.options->reportFile, "r.csv");

  // Pins the values a bare subcommand runs with. The resume test below relies on 64 being the
  // default for --jobs.
  const ParsedCommandLine defaults = Parse({"verify"});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->jobs, 64u);
  EXPECT_EQ(defaults.options->type, "2");
  EXPECT_EQ(defaults.options->commandPort, 34918);
}

// A refusal has three marks: no options, status 2 and some text in err. The rows cover a missing
// or unknown subcommand, numbers that are out of range or no numbers at all (70000 is above the
// highest port, 65535), missing operands, and a value outside an option's fixed choices.
TEST(ParseCommandLine, RefusesBadUsageWithStatusTwoAndHelpsWithStatusZero) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"verify", "--jobs", "0"},
      {"verify", "--jobs", "many"},
      {"verify", "--command-port", "70000"},
      {"upgrade-software"},
      {"door"},
      {"door", "set", "--unlock-level", "1"},
      {"add-card"},
      {"verify", "--report-format", "xml"},
  };
  for (const auto& args : bad) {
    const ParsedCommandLine parsed = Parse(args);
    // The first row is an empty list, on which front() would be undefined behaviour, so it gets a
    // label of its own.
    EXPECT_FALSE(parsed.options) << (args.empty() ? "(nothing)" : args.front());
    EXPECT_EQ(parsed.exitCode, 2);
    EXPECT_NE(parsed.err, "");
  }
  // Help also comes back without options, so a caller has to tell it from a refusal by the exit
  // code. Its text is in out, whereas a refusal's is in err.
  const ParsedCommandLine help = Parse({"--help"});
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("upgrade-software"), std::string::npos);
}

// Runs the same address and door arguments through the subcommands that take them, so that an
// option can't come to mean one thing under set-address or door set and another under commission.
TEST(ParseCommandLine, TheAddressAndDoorOptionsReadAlikeWhereverGiven) {
  const std::vector<std::string> address = {"--area", "02", "--building", "03", "--unit", "04",
                                            "--room", "0505", "--device-number", "06"};
  const std::vector<std::string> door = {"--unlock-level", "1", "--unlock-delay", "20", "--sensor-mode", "0",
                                         "--sensor-delay", "9"};
  struct Case {
    std::vector<std::string> command;
    bool takesAddress;
    bool takesDoor;
  };
  const Case cases[] = {
      {{"set-address"}, true, false},
      {{"door", "set"}, false, true},
      {{"commission", "--steps", "set-address,door"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front());
    std::vector<std::string> args = c.command;
    if (c.takesAddress) args.insert(args.end(), address.begin(), address.end());
    if (c.takesDoor) args.insert(args.end(), door.begin(), door.end());
    const ParsedCommandLine parsed = Parse(args);
    ASSERT_TRUE(parsed.options) << parsed.err;
    const AddressParts& parts = parsed.options->address;
    // Comparing the parts as one vector shows all five in a failure message. A command that takes
    // no address still carries the default parts 01, 01, 01, 0101 and 01.
    EXPECT_EQ(std::vector<std::string>({parts.area, parts.building, parts.unit, parts.room, parts.deviceNumber}),
              c.takesAddress ? std::vector<std::string>({"02", "03", "04", "0505", "06"})
                             : std::vector<std::string>({"01", "01", "01", "0101", "01"}));
    // Unlike the address, door values have no defaults here: a value not given is an empty text.
    const InputTexts& texts = parsed.options->inputs;
    EXPECT_EQ(std::vector<std::string>({texts.unlockLevel, texts.unlockDelay, texts.sensorMode, texts.sensorDelay}),
              c.takesDoor ? std::vector<std::string>({"1", "20", "0", "9"}) : std::vector<std::string>(4, ""));
  }
}

// The cards subcommands: what each takes, and what each needs beyond the parse (the building list or a ledger).
TEST(ParseCommandLine, CardsSubcommandsTakeTheirOptionsAndNeedTheBuildingOrItsLedger) {
  struct Case {
    std::vector<std::string> args;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {{"cards", "sync", "--targets", "b.csv", "--roster", "r.csv", "--yes", "--go-on-without-bad-rows"}, nullptr},
      {{"cards", "sync", "--roster", "r.csv"}, "name the building list with --targets"},
      {{"cards", "sync", "--targets", "b.csv"}, "--roster"},
      {{"cards", "sync", "--targets", "b.csv", "--roster", "r.csv", "--ip", "127.0.0.1"}, "give --targets, not --ip"},
      {{"cards", "sync", "--targets", "b.csv", "--roster", "r.csv", "--report-kind", "rows"}, "--report-kind"},
      {{"cards", "revoke", "1001", "1002", "--targets", "b.csv", "--every-door"}, nullptr},
      {{"cards", "revoke", "--targets", "b.csv"}, "CARD"},
      {{"cards", "show", "--ledger", "b.ledger", "--card", "1001"}, nullptr},
      {{"cards", "show"}, "give --ledger FILE or the building's --targets"},
      {{"cards", "show", "--targets", "b.csv", "--card", "1", "--door", "127.0.0.1"}, "--card or --door, not both"},
      {{"cards", "forget", "127.0.0.1", "--ledger", "b.ledger"}, nullptr},
      {{"cards", "forget", "127.0.0.1"}, "give --ledger FILE or the building's --targets"},
      {{"cards"}, "subcommand"},
  };
  for (const Case& c : cases) {
    // The row holding just "cards" has no second argument, so the size is checked before args[1]
    // is read.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] + " " + (c.refusal ? c.refusal : "accepted") : "cards");
    const ParsedCommandLine parsed = Parse(c.args);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(parsed.options) << parsed.err;
      EXPECT_TRUE(parsed.options->cards.has_value());
      continue;
    }
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitCode, 2);
    // The refusal is matched as a part of err, so the wording around it may change without
    // breaking the row.
    EXPECT_NE(parsed.err.find(c.refusal), std::string::npos) << parsed.err;
  }
  // Card numbers are collected in the order typed up to the first option and kept as they are,
  // non-ASCII characters and the ampersand included. --ledger may stand beside --targets. Options
  // left out give the report kind "terminals" and everyDoor false.
  const ParsedCommandLine revoke = Parse({"cards", "revoke", "1001", "门&7", "--targets", "b.csv", "--ledger", "x.ledger"});
  ASSERT_TRUE(revoke.options) << revoke.err;
  EXPECT_EQ(revoke.options->cards->action, cli::CardsAction::Revoke);
  EXPECT_EQ(revoke.options->cards->cards, (std::vector<std::string>{"1001", "门&7"}));
  EXPECT_EQ(revoke.options->cards->ledger, "x.ledger");
  EXPECT_EQ(revoke.options->cards->reportKind, "terminals");
  EXPECT_FALSE(revoke.options->cards->everyDoor);
}

// door set writes the values given, so each is required; commission's are defaults for rows without their own.
TEST(ParseCommandLine, DoorSetDemandsEveryDoorValueAndCommissionNone) {
  struct Case {
    std::vector<std::string> args;
    const char* refusal;  // nullptr: accepted
  };
  // Each of the first four rows leaves out exactly one door option and expects the refusal to name
  // that one. The commission rows leave out all or most of them and must still parse.
  const Case cases[] = {
      {{"door", "set", "--unlock-delay", "20", "--sensor-mode", "0", "--sensor-delay", "9"}, "--unlock-level"},
      {{"door", "set", "--unlock-level", "1", "--sensor-mode", "0", "--sensor-delay", "9"}, "--unlock-delay"},
      {{"door", "set", "--unlock-level", "1", "--unlock-delay", "20", "--sensor-delay", "9"}, "--sensor-mode"},
      {{"door", "set", "--unlock-level", "1", "--unlock-delay", "20", "--sensor-mode", "0"}, "--sensor-delay"},
      {{"commission", "--steps", "door"}, nullptr},
      {{"commission", "--steps", "door", "--unlock-delay", "20"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal ? c.refusal : c.args.back());
    const ParsedCommandLine parsed = Parse(c.args);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(parsed.options) << parsed.err;
      continue;
    }
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitCode, 2);
    // rfind with position 0 is a prefix test: err must begin with the option's name, for example
    // "--unlock-delay is required".
    EXPECT_EQ(parsed.err.rfind(std::string(c.refusal) + " is required", 0), 0u) << parsed.err;
  }
  // These pin the help's layout down to the spaces. A description starts 28 characters after the
  // start of its option. "--sensor-mode TEXT REQUIRED" takes 27, leaving room for one space, but
  // "--unlock-delay TEXT REQUIRED" fills all 28, so its description moves to the next line.
  // Renaming an option or changing its default shifts the padding expected here.
  const std::pair<std::vector<std::string>, const char*> helps[] = {
      {{"door", "set", "--help"}, "--unlock-delay TEXT REQUIRED\n                              开锁延时 (1-150)\n"},
      {{"door", "set", "--help"}, "--sensor-mode TEXT REQUIRED 门磁控制: 0 禁用 or 1 启用\n"},
      {{"commission", "--help"}, "--unlock-delay TEXT         开锁延时 for rows without their own (1-150)\n"},
      {{"commission", "--help"}, "--sensor-mode TEXT          门磁控制 for rows without their own: 0 禁用 or 1 启用\n"},
      {{"set-address", "--help"}, "--device-number TEXT=01     设备编号\n"},
      {{"commission", "--help"}, "--device-number TEXT=01     设备编号\n"},
  };
  for (const auto& [args, line] : helps) {
    // Help wins over the missing required values: door set --help ends with status 0 though no
    // door option is given.
    const ParsedCommandLine help = Parse(args);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find(line), std::string::npos) << help.out;
  }
}

TEST(PrepareInput, ChecksDoorValuesCardNumbersAndFilesBeforeAnythingIsSent) {
  // Takes a command line through both stages and returns the error text with the input filled in;
  // an empty text means accepted. A line that fails to parse gets the "not parsed: " prefix, so it
  // can't pass for success or for one of PrepareInput's own messages.
  auto prepare = [](std::vector<std::string> args) {
    const ParsedCommandLine parsed = Parse(std::move(args));
    OperationInput input;
    std::vector<std::uint8_t> file;
    if (!parsed.options) return std::make_pair("not parsed: " + parsed.err, input);
    // make_pair takes input by reference and copies it after both arguments are evaluated, so the
    // copy holds what PrepareInput wrote.
    return std::make_pair(PrepareInput(parsed.options->operation, parsed.options->inputs, input, file).error(), input);
  };
  auto doorSet = [&](const char* level, const char* unlockDelay, const char* mode, const char* sensorDelay) {
    return prepare({"door", "set", "--unlock-level", level, "--unlock-delay", unlockDelay, "--sensor-mode", mode,
                    "--sensor-delay", sensorDelay});
  };
  // A level and a mode may be given by their labels as well as by digits: 高电平 becomes 1 and 禁用
  // becomes 0. 150 and 99 are the highest delays accepted.
  const auto [accepted, input] = doorSet("高电平", "150", "禁用", "99");
  EXPECT_EQ(accepted, "");
  EXPECT_EQ(input.door.unlockLevel, 1);
  EXPECT_EQ(input.door.unlockDelay, 150);
  EXPECT_EQ(input.door.sensorMode, 0);
  EXPECT_EQ(input.door.sensorDelay, 99);

  // Each pair spoils one delay and keeps the other good: 151 and 0 lie just outside 1-150, and 100
  // is one above the sensor delay's limit. The empty sensor delay gets through the parse and is
  // refused by PrepareInput, or the message would start with "not parsed: ".
  const std::vector<std::pair<const char*, const char*>> badDelays = {{"151", "5"}, {"0", "5"}, {"10", "100"},
                                                                      {"10", "-5"}, {"abc", "5"}, {"10", ""}};
  for (const auto& [unlockDelay, sensorDelay] : badDelays) {
    EXPECT_EQ(doorSet("1", unlockDelay, "0", sensorDelay).first.rfind("参数错误!", 0), 0u) << unlockDelay;
  }
  EXPECT_NE(doorSet("2", "10", "0", "5").first.find("--unlock-level"), std::string::npos);

  // An empty card number counts as given for the parser, so it is PrepareInput that has to refuse
  // it.
  EXPECT_EQ(prepare({"add-card", ""}).first, "卡号为空,请输入卡号!");
  // The longest card number depends on the operation: 420 characters pass for add-card and 421
  // fail, while delete-card takes 447 and refuses 448.
  EXPECT_EQ(prepare({"add-card", std::string(420, '9')}).first, "");
  EXPECT_NE(prepare({"add-card", std::string(421, '9')}).first.find("too long"), std::string::npos);
  EXPECT_EQ(prepare({"delete-card", std::string(447, '9')}).first, "");
  EXPECT_NE(prepare({"delete-card", std::string(448, '9')}).first.find("too long"), std::string::npos);
  // The accepted number is held as UTF-16 text, not as an integer.
  EXPECT_EQ(prepare({"add-card", "12345678"}).second.cardNumber, u"12345678");

  EXPECT_EQ(prepare({"upgrade-software", "/nonexistent/image.dd"}).first, "升级文件不存在!/nonexistent/image.dd");
  EXPECT_EQ(prepare({"upgrade-network", "/nonexistent/netcfg.dat"}).first, "网络配置表不存在!/nonexistent/netcfg.dat");
}

// Options that would change the job itself, such as --wait-back or another --journal, are refused
// with status 2. jobsGiven records that --jobs was typed, which the value can't show when it
// equals the default.
TEST(ParseCommandLine, ResumeTakesOnlyHowToRunAndWhereResultsGo) {
  struct {
    std::vector<std::string> args;
    bool accepted;
    bool jobsGiven;
  } cases[] = {
      {{"resume", "a.journal"}, true, false},
      {{"resume", "a.journal", "--jobs", "64"}, true, true},  // the default, but given: it counts
      {{"resume", "a.journal", "--exchange-timeout", "0.5", "--json"}, true, false},
      {{"resume", "a.journal", "--wait-back", "10"}, false, false},
      {{"resume", "a.journal", "--journal", "b.journal"}, false, false},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    SCOPED_TRACE(c.args.back());
    // Checks acceptance in both directions, and stops the test on a mismatch because the lines
    // below read options.
    ASSERT_EQ(static_cast<bool>(parsed.options), c.accepted) << parsed.err;
    if (!parsed.options) {
      EXPECT_EQ(parsed.exitCode, 2);
      continue;
    }
    EXPECT_EQ(parsed.options->resumeFile, "a.journal");
    EXPECT_EQ(parsed.options->jobsGiven, c.jobsGiven);
  }
  const ParsedCommandLine bounded = Parse({"resume", "a.journal", "--exchange-timeout", "0.5"});
  ASSERT_TRUE(bounded.options);
  // 0.5 has an exact binary form, so comparing for equality holds; a value such as 0.1 would
  // depend on how it is converted.
  EXPECT_EQ(bounded.options->exchangeTimeoutSeconds, 0.5);

  const ParsedCommandLine jobs = Parse({"jobs"});
  ASSERT_TRUE(jobs.options) << jobs.err;
  EXPECT_TRUE(jobs.options->listJobs);
  EXPECT_FALSE(Parse({"verify"}).options->listJobs);
}

// One --dismiss with two journals and two with one each give the same list, in the order typed.
// The option without a journal is an error, not a request to dismiss everything.
TEST(ParseCommandLine, JobsDismissTakesOneJournalOrMore) {
  struct {
    std::vector<std::string> args;
    bool accepted;
    std::vector<std::string> dismissed;
  } cases[] = {
      {{"jobs"}, true, {}},
      {{"jobs", "--dismiss", "a.journal"}, true, {"a.journal"}},
      {{"jobs", "--dismiss", "a.journal", "b.journal"}, true, {"a.journal", "b.journal"}},
      {{"jobs", "--dismiss", "a.journal", "--dismiss", "b.journal"}, true, {"a.journal", "b.journal"}},
      {{"jobs", "--dismiss"}, false, {}},
      {{"verify", "--dismiss", "a.journal"}, false, {}},  // only jobs has it
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    SCOPED_TRACE(c.args.back());
    ASSERT_EQ(static_cast<bool>(parsed.options), c.accepted) << parsed.err;
    if (!parsed.options) {
      EXPECT_EQ(parsed.exitCode, 2);
      continue;
    }
    // listJobs is set with --dismiss too, so it doesn't tell listing from dismissing;
    // dismissJournals being empty or not does.
    EXPECT_TRUE(parsed.options->listJobs);
    EXPECT_EQ(parsed.options->dismissJournals, c.dismissed);
  }
}

}  // namespace

namespace {

// The plan's order comes from the program and not from the user: "door,verify" becomes
// "verify,door". "all" expands to eight steps, and its row names both the software and the network
// file. An empty step list is an error, not an empty plan.
TEST(ParseCommandLine, CommissionReadsItsStepsIntoTheFixedOrder) {
  struct Case {
    std::vector<std::string> args;
    const char* plan;   // StepList of the plan; empty: refused with status 2
    const char* error;  // part of the refusal
  };
  const Case cases[] = {
      {{"commission", "--steps", "door,verify", "--ip", "127.0.0.1"}, "verify,door", ""},
      {{"commission", "--ip", "127.0.0.1", "--steps", "all", "--software", "a.dd", "--network", "n.dat"},
       "verify,set-address,sync-time,door,ftp,network,software,wait-back", ""},
      {{"commission", "--steps", "verify,upgrade", "--ip", "127.0.0.1"}, "", "unknown step 'upgrade'"},
      {{"commission", "--steps", "", "--ip", "127.0.0.1"}, "", "an empty step name"},
      {{"commission", "--ip", "127.0.0.1"}, "", "--steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "(no steps)");
    const ParsedCommandLine parsed = Parse(c.args);
    // An empty plan text marks a row that must be refused; its error text is then looked for in
    // err.
    if (*c.plan == '\0') {
      EXPECT_FALSE(parsed.options);
      EXPECT_EQ(parsed.exitCode, 2);
      EXPECT_NE(parsed.err.find(c.error), std::string::npos) << parsed.err;
      continue;
    }
    ASSERT_TRUE(parsed.options) << parsed.err;
    // plan is an optional of its own inside options, so it is checked before being dereferenced.
    ASSERT_TRUE(parsed.options->plan);
    EXPECT_EQ(StepList(*parsed.options->plan), c.plan);
  }
  // A door value is accepted and kept although the plan has no door step. The --software file
  // lands in inputs.file, and waitBackGiven stays false because --wait-back wasn't typed.
  const ParsedCommandLine software =
      Parse({"commission", "--steps", "software", "--software", "image.dd", "--unlock-delay", "30", "--ip", "127.0.0.1"});
  ASSERT_TRUE(software.options) << software.err;
  EXPECT_EQ(software.options->inputs.file, "image.dd");
  EXPECT_EQ(software.options->inputs.unlockDelay, "30");
  EXPECT_FALSE(software.options->waitBackGiven);
}

}  // namespace
