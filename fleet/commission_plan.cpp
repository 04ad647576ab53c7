// Names of the commissioning steps and the reading of a plan from halvanectl's --steps.
#include "commission_plan.h"

#include <algorithm>
#include <iterator>

using protocol::Expected;
using protocol::Failure;

namespace {

// One row per step, in the enum's order: halvanectl's name of it and the operation it performs (its label,
// its inputs and whether it sends a file are the operation's own). The wait performs none.
struct StepRow {
  Step step;
  std::string_view name;
  // Empty for a step that performs no operation; callers must test it before use.
  std::optional<Operation> operation;
};
// StepName and OperationOf index this table with the enum's value, so a row in the wrong place
// would give a step another's name and operation. The two static_asserts below stop the build in
// that case.
constexpr StepRow kSteps[] = {
    {Step::Verify, "verify", Operation::Verify},
    {Step::SetAddress, "set-address", Operation::SetAddress},
    {Step::SyncTime, "sync-time", Operation::SyncTime},
    {Step::Door, "door", Operation::DoorSet},  // read first, written only where the parameters differ
    {Step::Ftp, "ftp", Operation::EnableFtp},
    {Step::Network, "network", Operation::UpgradeNetwork},
    {Step::Software, "software", Operation::UpgradeSoftware},
    {Step::WaitBack, "wait-back", std::nullopt},
};
static_assert(std::size(kSteps) == kStepCount, "one row per Step");

// Runs at compile time and compares each row's step with the entry of kAllSteps at the same place.
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < kStepCount; ++i) {
    if (kSteps[i].step != kAllSteps[i]) return false;
  }
  return true;
}
static_assert(InEnumOrder(), "kSteps rows in the order of kAllSteps");

// The wait has no operation to take a label from, so it brings its own.
constexpr std::string_view kWaitBackLabel = "等待回连";

// Strips spaces and tabs at both ends only. For " door " first is 1 and last is 4, so four
// characters are kept; a blank text comes back empty.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string_view StepName(Step step) { return kSteps[static_cast<std::size_t>(step)].name; }

std::string_view StepLabel(Step step) {
  const std::optional<Operation> operation = OperationOf(step);
  return operation ? LabelOf(*operation) : kWaitBackLabel;
}

// The match is exact, so "Door" is unknown; blanks must be trimmed beforehand, as ParseSteps does.
std::optional<Step> StepNamed(std::string_view name) {
  for (const Step step : kAllSteps) {
    if (StepName(step) == name) return step;
  }
  return std::nullopt;
}

std::optional<Operation> OperationOf(Step step) { return kSteps[static_cast<std::size_t>(step)].operation; }

// False for the wait, which has no operation.
bool StepSendsFile(Step step) {
  const std::optional<Operation> operation = OperationOf(step);
  return operation && SendsFile(*operation);
}

// The union of what the steps' operations need; the wait adds nothing.
NeededInputs InputsNeededBy(const Plan& plan) {
  NeededInputs needed;
  for (const Step step : plan.steps) {
    if (const std::optional<Operation> operation = OperationOf(step)) needed |= InputsNeededBy(*operation);
  }
  return needed;
}

bool ChangesTerminals(const Plan& plan) {
  return std::any_of(plan.steps.begin(), plan.steps.end(), [](Step step) {
    const std::optional<Operation> operation = OperationOf(step);
    return operation && ChangesTerminals(*operation);
  });
}

bool Plan::Has(Step step) const { return std::find(steps.begin(), steps.end(), step) != steps.end(); }

std::optional<std::size_t> Plan::PositionOf(Step step) const {
  const auto found = std::find(steps.begin(), steps.end(), step);
  if (found == steps.end()) return std::nullopt;
  return static_cast<std::size_t>(found - steps.begin());
}

// Walks kAllSteps and not the chosen list, so the order given and any repeats don't matter:
// software, verify, verify becomes verify, software, wait-back.
Plan MakePlan(const std::vector<Step>& chosen) {
  auto chose = [&chosen](Step step) { return std::find(chosen.begin(), chosen.end(), step) != chosen.end(); };
  const bool pushes = chose(Step::Network) || chose(Step::Software);
  Plan plan;
  for (const Step step : kAllSteps) {
    // The wait follows from the pushes alone: it is added after network or software even when not
    // chosen, and dropped when chosen without them.
    if (step == Step::WaitBack ? pushes : chose(step)) plan.steps.push_back(step);
  }
  return plan;
}

Expected<Plan> ParseSteps(std::string_view list) {
  // "all" is understood only as the whole list; in "verify,all" it is an unknown step.
  if (Trimmed(list) == "all") return MakePlan(std::vector<Step>(std::begin(kAllSteps), std::end(kAllSteps)));
  std::vector<Step> chosen;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = list.find(',', at);
    const std::string name = Trimmed(list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    // Catches an empty list, a doubled comma and a trailing one: after "verify," the search starts
    // at the end of the text and yields an empty name.
    if (name.empty()) return Failure{"--steps '" + std::string(list) + "': an empty step name"};
    const std::optional<Step> step = StepNamed(name);
    if (!step) {
      return Failure{"--steps: unknown step '" + name +
                     "' (steps: verify, set-address, sync-time, door, ftp, network, software, wait-back, or all)"};
    }
    chosen.push_back(*step);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  Plan plan = MakePlan(chosen);
  // At least one valid name was read by now, so the plan can be empty only when wait-back was the
  // sole step named.
  if (plan.steps.empty()) {
    return Failure{"--steps '" + std::string(list) + "': wait-back alone waits for nothing; add network or software"};
  }
  return plan;
}

// Writes the names as ParseSteps reads them, the wait included, so the list of a non-empty plan
// from MakePlan reads back as the same plan.
std::string StepList(const Plan& plan) {
  std::string list;
  for (const Step step : plan.steps) {
    if (!list.empty()) list += ',';
    list += StepName(step);
  }
  return list;
}
