// Where journals live and what they are called: the journal folder, and a job's default journal name.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "expected.h"
#include "operations.h"

// "halvanectl-reboot-20240501-083012.journal": the name's stem, from the operation and the local time.
std::string DefaultJournalName(Operation operation, std::chrono::system_clock::time_point now);
// The same for a job named otherwise ("commission").
std::string DefaultJournalName(std::string_view job, std::chrono::system_clock::time_point now);

// The folder of the journals of jobs that name none, made when missing: HALVANE_JOURNAL_DIR when set, else
// the user's own (~/.local/state/halvanectl/journals, %LOCALAPPDATA%\Halvane\journals). halvanectl and the
// fleet window both keep their journals there, and `halvanectl jobs` lists it.
protocol::Expected<std::string> DefaultJournalFolder();
