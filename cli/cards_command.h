// `halvanectl cards`: the building's access cards synced to its door terminals, revoked, shown and forgotten,
// with the card ledger as the record of what each terminal holds.
#pragma once

#include <ostream>

#include "cli_options.h"
#include "halvanectl.h"
#include "stop_request.h"

namespace cli {

// options.cards is set. Returns the exit status: 0 only when every terminal succeeded.
int RunCards(const CliOptions& options, std::ostream& out, std::ostream& err, const ConsoleFacts& console,
             const StopRequest* stop);

// cards show (cards_show.cpp): what the ledger holds, read without taking it.
int ShowCards(const CliOptions& options, std::ostream& out, std::ostream& err);

// The ledger a cards command uses: --ledger, else the building list's own.
std::string CardLedgerPath(const CliOptions& options);

}  // namespace cli
