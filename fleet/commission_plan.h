// The steps of commissioning a terminal and the plan a job runs: which steps, always in one fixed order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"
#include "operations.h"

// In the order every plan runs them: the software push, which restarts the terminal, is the last exchange,
// and the wait for the terminals to come back follows the pushes.
enum class Step { Verify, SetAddress, SyncTime, Door, Ftp, Network, Software, WaitBack };

inline constexpr Step kAllSteps[] = {Step::Verify, Step::SetAddress, Step::SyncTime, Step::Door,
                                     Step::Ftp,    Step::Network,    Step::Software, Step::WaitBack};
inline constexpr std::size_t kStepCount = sizeof kAllSteps / sizeof kAllSteps[0];

// halvanectl's name of a step: "verify", "set-address", "sync-time", "door", "ftp", "network", "software",
// "wait-back".
std::string_view StepName(Step step);
// The fleet window's label of a step: its operation's button label ("设置房号"), or "等待回连".
std::string_view StepLabel(Step step);
std::optional<Step> StepNamed(std::string_view name);

// The operation a step performs; Door reads with DoorGet and writes with DoorSet; nothing for WaitBack.
std::optional<Operation> OperationOf(Step step);
// Steps that send a file: their start is journaled before the upload begins.
bool StepSendsFile(Step step);

struct Plan {
  std::vector<Step> steps;  // in the fixed order, each once; WaitBack exactly when a push is in it
  bool Has(Step step) const;
  // Where step stands in steps; nothing when the plan lacks it.
  std::optional<std::size_t> PositionOf(Step step) const;
};

// What the plan's steps take beyond each target, together.
NeededInputs InputsNeededBy(const Plan& plan);

// Whether the plan changes anything on a terminal (more than its verification and the wait): the window asks
// before such a job, as before a single operation that does.
bool ChangesTerminals(const Plan& plan);

// The plan of the chosen steps, put in the fixed order, each once, with WaitBack added when it pushes
// software or a network table (and taken out when it pushes neither).
Plan MakePlan(const std::vector<Step>& chosen);

// "verify,set-address,door" or "all" (every step): the plan, or why the list names none (an unknown or
// empty name, nothing at all).
protocol::Expected<Plan> ParseSteps(std::string_view list);

// "verify,set-address,door,wait-back": the plan's steps in halvanectl's words, as ParseSteps reads them.
std::string StepList(const Plan& plan);
