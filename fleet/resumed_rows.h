// The fleet window's list for a job resumed from its journal, without a window: the job's own targets, each
// row showing what an earlier run finished, and the counts the question before the resume tells.
#pragma once

#include <cstddef>
#include <vector>

#include "journal.h"
#include "list_rows.h"

struct ResumedRows {
  std::vector<FleetRow> rows;   // one per target of the job, in its order
  std::size_t left = 0;         // terminals with work left: the resume sends to them
  std::size_t doneEarlier = 0;  // finished by an earlier run: sent nothing now
  std::size_t held = 0;         // in doubt since an earlier run was cut off: not sent again
};

// The rows of a single operation's job or of a commission alike. A single operation's row holds its earlier
// success (or its doubt) as its result. A commission's row holds its plan with the steps done earlier; a
// terminal that finished its whole plan is done (成功, 已完成（之前）), any other is still to do and shows the
// last step it finished. Refused targets are shown as such and counted nowhere: nothing is ever sent to them.
ResumedRows ResumedRowsOf(const ResumedJob& job);
