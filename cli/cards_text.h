// What `halvanectl cards` prints: the plan before anything is sent, the question, the table per terminal and
// the failures after.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "card_plan.h"
#include "card_run.h"

namespace cli {

// Per terminal its adds and deletes (the first few card numbers of each), with the totals first:
//   plan: add 3 cards and delete 1 on 2 of 3 terminals; 4 unchanged
//     127.61.0.1  单元门口机  add 2: 1001 1002  delete 1: 9009
std::string CardPlanText(const CardPlan& plan);

// The question before the plan is sent; true for y or yes. Nothing answered (end of input) is no.
bool AskToSend(const CardPlan& plan, std::istream& in, std::ostream& err);

// One line per terminal: ip, status, added, deleted, failed, not sent, unchanged, type, message.
std::string CardResultTable(const CardRunResult& run);
// "failed: 127.61.0.3 add 1003: <words>", one line per exchange that was not confirmed; empty for none.
std::string CardFailuresText(const CardRunResult& run);

// Every terminal succeeded and the ledger took every line.
bool AllCardDoorsSucceeded(const CardRunResult& run);

}  // namespace cli
